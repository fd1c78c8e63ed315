// The settings records that the filter dialogs edit, the scanner applies and
// the document stores: FilterRule, FileFilterSettings, FileFilterExtras
// (FilterCriteria), FolderFilterSettings, FolderSpec and WakeupInfo.
//
// In memory every record is native (host order, 64-bit handles). Each has a
// stored form of fixed size; Pack... writes that form into a buffer of the
// stored size (zeroed by the caller) in big-endian or host order, Unpack...
// reads it back. Bytes that a stored form does not carry are written as zero
// and, where said, left unchanged in memory when read.
#pragma once

#include "MacTypes.h"

// Byte order of a stored form: files are big-endian; the root helper's
// parameters are in the host's order.
enum class StoredOrder { kBigEndian, kHost };

// --- FilterRule ---------------------------------------------------------------

// One entry of a name-rule list or a type/creator list; a list is a handle of
// entries back to back (count = handle size / sizeof(FilterRule)).
struct FilterRule {
  HFSUniStr255 Pattern;  // name pattern, or the description of a type/creator rule
  SInt32 Kind;           // name rules: 1 begins, 2 contains, 3 ends, 4 is, 0 set default; type rules: match bits
  OSType FileType;       // type of a type/creator rule; 0 for name rules
  OSType FileCreator;    // creator of a type/creator rule; 0 for name rules
};
static_assert(sizeof(FilterRule) == 524, "FilterRule keeps its stored size in memory");
constexpr size_t kFilterRuleStoredSize = 524;

// The stored form: the 256 units of Pattern (count word included, whatever the
// count) and the three 32-bit words, in `order`.
void PackFilterRule(const FilterRule& rule, UInt8* stored, StoredOrder order);
void UnpackFilterRule(const UInt8* stored, FilterRule& rule, StoredOrder order);

// --- FileFilterSettings and FileFilterExtras -----------------------------------

// The switches of one file-filter set (copy, don't-copy, spares, archive sets).
#pragma pack(push, 2)
struct FileFilterSettings {
  UInt8 AnyChecked;        // 1 when any criterion of the set is on; 0: set not applied
  UInt8 NameRulesOn;       // the name-rule list is applied
  SInt16 DefaultRuleKind;  // kind used for rules of Kind 0 (2 in a new document)
  SInt16 DateKind;         // date criterion 1..6 (3 in a new document)
  UInt8 reserved[256];     // never read or written; not stored
  UTCDateTime DateValue;   // date of date kinds 1 and 2
  UInt8 DateOn;            // the date criterion is applied
  UInt8 reserved2;         // stored and read back, otherwise unused
  UInt8 TypesOn;           // the type/creator list is applied
  UInt8 ApplicationsOn;    // files of type 'APPL' match
};
#pragma pack(pop)
static_assert(sizeof(FileFilterSettings) == 274);
constexpr size_t kFileFilterSettingsStoredSize = 274;

// Stored form: bytes 0,1, words at 2 and 4, DateValue at 262 (u16, u32, u16),
// bytes 270..273. Bytes 6..261 are written as zero; unpacking leaves the
// in-memory reserved bytes unchanged.
void PackFileFilterSettings(const FileFilterSettings& s, UInt8* stored, StoredOrder order);
void UnpackFileFilterSettings(const UInt8* stored, FileFilterSettings& s, StoredOrder order);

// The 20-byte criteria record of one file-filter set (FileFilterExtras).
struct FilterCriteria {
  UInt8 InvisibleOn;   // invisible files match
  UInt8 reserved1;     // stored, unused
  UInt8 padding[2];    // not stored
  SInt32 AgeNumber;    // N of date kinds 3 and 4
  SInt16 AgeUnit;      // unit of N: 1 minutes .. 6 years
  UInt8 CustomIconOn;  // custom-icon files match
  UInt8 reserved2;     // stored, unused
  UInt32 reserved3;    // stored, unused
  UInt32 reserved4;    // stored, unused
};
static_assert(sizeof(FilterCriteria) == 20);
using FileFilterExtras = FilterCriteria;
constexpr size_t kFilterCriteriaStoredSize = 20;

void PackFilterCriteria(const FilterCriteria& c, UInt8* stored, StoredOrder order);
void UnpackFilterCriteria(const UInt8* stored, FilterCriteria& c, StoredOrder order);

// --- FolderFilterSettings --------------------------------------------------------

// The switches of one folder-filter set.
struct FolderFilterSettings {
  UInt8 AnyChecked;        // 1 when NameRulesOn, LabelsOn, InvisibleOn or FolderListOn is set
  UInt8 NameRulesOn;       // the folder-name rule list is applied
  SInt16 DefaultRuleKind;  // rule kind for rules of kind 0 (2 in a new document)
  HFSUniStr255 reserved;   // never set by any operation; stored
  UInt8 FolderListOn;      // the folder list is applied
  UInt8 AllCriteria;       // 1: every switched-on criterion must hold; 0: one is enough
  UInt8 InvisibleOn;       // invisible folders match
  UInt8 LabelsOn;          // the Finder-label choice is on
  UInt16 LabelMask;        // bit n: Finder label n (0..7)
  UInt16 reserved2;        // stored
  UInt32 reserved3[4];     // stored
};
static_assert(sizeof(FolderFilterSettings) == 540);
constexpr size_t kFolderFilterSettingsStoredSize = 540;

// Stored form: every field; the name at 4 as its count (at most 255) and that
// many units, the rest zero.
void PackFolderFilterSettings(const FolderFilterSettings& s, UInt8* stored, StoredOrder order);
void UnpackFolderFilterSettings(const UInt8* stored, FolderFilterSettings& s, StoredOrder order);

// --- FolderSpec -------------------------------------------------------------------

// One entry of a folder list or a specific-files list. In memory a list is a
// handle of FolderSpec entries back to back (count = handle size /
// sizeof(FolderSpec)); each entry owns the FolderPathHandle in pathH.
struct FolderSpec {
  UInt32 VolumeID;          // volume ID of the item's volume; 0 for a name-only entry
  HFSUniStr255 Name;        // the item's name; empty marks a free entry
  UInt32 DirID;             // catalog node ID of the item (for files: the parent's after validation)
  Handle pathH;             // the item's stored reference (FolderPathHandle); none for a name-only entry
  UInt32 VolumeCreateDate;  // creation date of the item's volume
  SInt16 VRefNum;           // volume reference number when the entry was made
  UInt16 SpecFlags;         // 4 name-only entry, 1 parent entry; 0 once validated
  UInt16 PathLevel;         // depth below the top folder, set by a scan
  UInt8 reserved[2];        // zero in new entries; stored
};
constexpr size_t kFolderSpecStoredSize = 536;

// Stored form: VolumeID 0, Name 4 (all 256 units), DirID 516, path word 520
// written as 0, VolumeCreateDate 524, VRefNum 528, SpecFlags 530, PathLevel
// 532, bytes 534..535 copied. Unpacking sets pathH to none.
// Converts one stored entry between the host's order and big-endian in place
// (its own inverse) and clears the path word at 520.
void SwapFolderSpec(UInt8* entry);
void PackFolderSpec(const FolderSpec& spec, UInt8* stored, StoredOrder order);
void UnpackFolderSpec(const UInt8* stored, FolderSpec& spec, StoredOrder order);

// --- WakeupInfo -----------------------------------------------------------------

// The Wake-on-LAN settings of one disk.
struct WakeupInfo {
  UInt16 flags;       // bit 0 enabled, bit 1 broadcast address, bit 2 port 60000
  UInt16 reserved;    // written back as read
  UInt8 macAddr[6];   // hardware address, first byte first, never swapped
  UInt16 port;        // UDP port
  UInt32 address;     // IPv4 address, first octet in the most significant byte
};
static_assert(sizeof(WakeupInfo) == 16);
constexpr size_t kWakeupInfoStoredSize = 16;

void PackWakeupInfo(const WakeupInfo& w, UInt8* stored, StoredOrder order);
void UnpackWakeupInfo(const UInt8* stored, WakeupInfo& w, StoredOrder order);

// --- names -----------------------------------------------------------------------

// Writes an HFSUniStr255 form of 512 bytes: the count, cut to 255, and that
// many units; the rest zero.
void PackUniStr255(const HFSUniStr255& name, UInt8* stored, StoredOrder order);
// Reads the 512-byte form; a stored count above 255 reads as 255. Units past
// the count are cleared in memory.
void UnpackUniStr255(const UInt8* stored, HFSUniStr255& name, StoredOrder order);
// All 256 words of the name as stored, whatever its count (the list forms).
void PackUniStr255AllWords(const HFSUniStr255& name, UInt8* stored, StoredOrder order);
void UnpackUniStr255AllWords(const UInt8* stored, HFSUniStr255& name, StoredOrder order);
