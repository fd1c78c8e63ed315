// The parameters of a folder scan run in the root helper, as both programs
// name them: the ids, the document's lists in the order they travel, and the
// 112-byte result record.
#pragma once

#include <cstddef>

#include "DocWinInfo.h"
#include "MacTypes.h"

// In-memory parameters of the request.
inline constexpr UInt32 SKIP_ITERATOR_ERROR_ID = FourCC("Skip");
inline constexpr UInt32 FOLDER_SCAN_FLAGS_ID = FourCC("scnF");
inline constexpr UInt32 DOC_LAST_SYNC_TIME_ID = FourCC("DocT");
inline constexpr UInt32 CONFLICTS_FOLDER_NAME_ID = FourCC("Cfct");
// File parameters of the request.
inline constexpr UInt32 DOC_WIN_INFO_ID = FourCC("WINI");
inline constexpr UInt32 FOLDER_A_PATH_ID = FourCC("APTH");
inline constexpr UInt32 FOLDER_B_PATH_ID = FourCC("BPTH");
inline constexpr UInt32 MULT_ITEMS_ID = FourCC("MULT");
inline constexpr UInt32 MULT_ITEMS_A_ID = FourCC("MULA");  // index: the pair's index from 0
inline constexpr UInt32 MULT_ITEMS_B_ID = FourCC("MULB");
inline constexpr UInt32 FAST_SCAN_INFO_ID = FourCC("FAST");
inline constexpr UInt32 DEBUG_LOG_PATH_ID = FourCC("Path");
// Results.
inline constexpr UInt32 FOLDER_SCAN_RESULT_ID = FourCC("Rslt");
inline constexpr UInt32 SEARCH_ERROR_NAME_ID = FourCC("Errn");
inline constexpr UInt32 BAD_ITERATOR_PATH_ID = FourCC("badI");
inline constexpr UInt32 ARRAY_ALLOC_SIZES_ID = FourCC("Arry");
inline constexpr UInt32 FOLDER_ARRAY_ID = FourCC("Fdry");
inline constexpr UInt32 FILE_ARRAY_ID = FourCC("Fley");
// A question of the root helper.
inline constexpr UInt32 UI_PATH_ID = FourCC("uiPh");
inline constexpr UInt32 UI_ERROR_ID = FourCC("uiEr");

// Bits of 'scnF'.
inline constexpr UInt32 kScanFlagCopyOpenFiles = 1;
inline constexpr UInt32 kScanFlagVolumesByName = 2;

// Which switch of the document lets a list travel.
enum class ScanListSwitch { kAlways, kCopySpecific, kDontCopySpecific };

// One list of the document in a scan request: its id, the id of the
// per-entry references (0: a list of filter rules, which have none), the
// record's field and the switch it needs.
struct ScanListParam {
  UInt32 id;
  UInt32 handleId;
  Handle DocWinInfo::*field;
  ScanListSwitch when;
  const char* name;  // for the log
};

inline constexpr ScanListParam kScanListParams[] = {
    {FourCC("Cpyf"), FourCC("Cpyh"), &DocWinInfo::copyFolders, ScanListSwitch::kAlways, "COPY_FOLDERS_ID"},
    {FourCC("Ncpf"), FourCC("Ncph"), &DocWinInfo::dontCopyFolders, ScanListSwitch::kAlways,
     "DONT_COPY_FOLDERS_ID"},
    {FourCC("Cpyn"), 0, &DocWinInfo::copyFolderNames, ScanListSwitch::kAlways, "COPY_FOLDER_NAMES_ID"},
    {FourCC("Ncpn"), 0, &DocWinInfo::dontCopyFolderNames, ScanListSwitch::kAlways,
     "DONT_COPY_FOLDER_NAMES_ID"},
    {FourCC("Flst"), 0, &DocWinInfo::fileNameList, ScanListSwitch::kAlways, "FILE_NAME_LIST_ID"},
    {FourCC("Nlst"), 0, &DocWinInfo::notFileNameList, ScanListSwitch::kAlways, "NOT_FILE_NAME_LIST_ID"},
    {FourCC("Cspc"), FourCC("Hcsp"), &DocWinInfo::copySpecificFiles, ScanListSwitch::kCopySpecific,
     "COPY_SPECIFIC_FILES_ID"},
    {FourCC("Nspc"), FourCC("Hnsp"), &DocWinInfo::dontCopySpecificFiles, ScanListSwitch::kDontCopySpecific,
     "DONT_COPY_SPECIFIC_FILES_ID"},
    {FourCC("Ftyp"), 0, &DocWinInfo::typeCreatorList, ScanListSwitch::kAlways, "FILE_TYPE_CREATOR_LIST_ID"},
    {FourCC("Ntyp"), 0, &DocWinInfo::notTypeCreatorList, ScanListSwitch::kAlways,
     "NOT_TYPE_CREATOR_LIST_ID"},
    {FourCC("Arch"), 0, &DocWinInfo::archiveFolderPathA, ScanListSwitch::kAlways, "ARCHIVE_FOLDER_A_PATH_ID"},
    {FourCC("Nrch"), 0, &DocWinInfo::archiveFolderPathB, ScanListSwitch::kAlways, "ARCHIVE_FOLDER_B_PATH_ID"},
    {FourCC("Afld"), FourCC("Aflh"), &DocWinInfo::archiveFolders, ScanListSwitch::kAlways, "ARCHIVE_FOLDERS_ID"},
    {FourCC("Nfld"), FourCC("Nflh"), &DocWinInfo::dontArchiveFolders, ScanListSwitch::kAlways,
     "DONT_ARCHIVE_FOLDERS_ID"},
    {FourCC("Afnm"), 0, &DocWinInfo::archiveFolderNames, ScanListSwitch::kAlways, "ARCHIVE_FOLDER_NAMES_ID"},
    {FourCC("Nfnm"), 0, &DocWinInfo::dontArchiveFolderNames, ScanListSwitch::kAlways,
     "DONT_ARCHIVE_FOLDER_NAMES_ID"},
    {FourCC("Afl "), 0, &DocWinInfo::archiveFileNameList, ScanListSwitch::kAlways,
     "ARCHIVE_FILE_NAME_LIST_ID"},
    {FourCC("Nfl "), 0, &DocWinInfo::dontArchiveFileNameList, ScanListSwitch::kAlways,
     "DONT_ARCHIVE_FILE_NAME_LIST_ID"},
    {FourCC("Atpc"), 0, &DocWinInfo::archiveTypeCreatorList, ScanListSwitch::kAlways,
     "ARCHIVE_TYPE_CREATOR_LIST_ID"},
    {FourCC("Ntpc"), 0, &DocWinInfo::dontArchiveTypeCreatorList, ScanListSwitch::kAlways,
     "DONT_ARCHIVE_TYPE_CREATOR_LIST_ID"},
};

// Whether the document sends list `p`.
inline bool ScanListTravels(const DocWinInfo* doc, const ScanListParam& p) {
  switch (p.when) {
    case ScanListSwitch::kCopySpecific: return doc->specificFilesCopy != 0;
    case ScanListSwitch::kDontCopySpecific: return doc->specificFilesDontCopy != 0;
    case ScanListSwitch::kAlways: break;
  }
  return true;
}

// 'Rslt': the scan's counters, total, error and totals (host order).
#pragma pack(push, 4)
struct FolderScanResult {
  SInt32 counters[11];  // files to copy, to delete, the four folder counters, folder and
                        // file permissions, extended attributes, ACLs and labels to copy
  SInt32 totalItems;
  SInt16 errType;
  SInt16 errNo;
  UInt8 totals[60];     // the ScanTotals
};
#pragma pack(pop)
static_assert(sizeof(FolderScanResult) == 112);
static_assert(offsetof(FolderScanResult, totalItems) == 44);
static_assert(offsetof(FolderScanResult, errType) == 48);
static_assert(offsetof(FolderScanResult, totals) == 52);

// The size of one FolderSpec entry of a list handle.
inline constexpr UInt32 kFolderSpecEntrySize = sizeof(FolderSpec);
