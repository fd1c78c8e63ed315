// The Alias Manager: records that find a file or folder again after it has
// been renamed or moved, and alias files (files whose Finder flags carry
// kIsAlias and whose resource fork holds an 'alis' resource).
//
// An alias record is a Memory Manager handle in a format of our own. It is
// stored in files as it is in memory, so every number in it is big-endian:
//   0   user type (4), the caller's to set
//   4   total size of the record in bytes (2)
//   6   format signature 'tvAl' (4)
//   10  format version, 1 (2)
//   12  kind of the target (2): 0 file, 1 folder
//   14  volume creation date (8, a UTCDateTime: high 2, low 4, fraction 2)
//   22  vRefNum of the volume when the record was made (2), a hint only
//   24  node ID of the target (4)
//   28  node ID of its parent folder (4)
//   32  length (2) and bytes of the volume's name (UTF-8)
//   ..  length (2) and bytes of the target's path below the volume root
//       (UTF-8, no leading '/', empty for the root itself)
//   ..  length (2) and bytes of the path from the folder of the "from" file to
//       the target (UTF-8, '/'-separated, ".." allowed), empty when none
//   ..  length (2) and bytes of a reference hint (an FSRef; valid on this
//       machine only, checked against the node ID before it is believed)
// A record read back is checked field by field against its handle's size and
// never trusted past it; a path that climbs out of its volume ("..") or names
// an absolute place is refused.
//
// Resolution finds the volume by name and creation date (a volume that is not
// mounted gives nsvErr: servers cannot be mounted here), then the target by
// node ID, then by its path below the volume root, then by the path relative
// to the "from" file. When the target was found somewhere other than the
// record says, the record is updated in place and *wasChanged set.
// There is never any user interaction; kResolveAliasFileNoUI is accepted.
//
// All calls may be made from any thread; an alias handle is used by one
// thread at a time.
#pragma once

#include "Files.h"
#include "FilesClassic.h"
#include "MacErrors.h"
#include "MacTypes.h"

// The fixed start of every alias record; the rest is private.
struct AliasRecord {
  UInt8 hidden[6];  // user type and size, big-endian; read with GetAliasUserType / GetAliasSize
};
using AliasPtr = AliasRecord*;
using AliasHandle = AliasRecord**;

// Mount flags of the resolve calls.
enum : unsigned long {
  kResolveAliasFileNoUI = 0x00000001,       // never ask the user (always the case here)
  kResolveAliasTryFileIDFirst = 0x00000002, // look the target up by ID first (always done)
};

// The resource type and ID an alias file keeps its record under.
inline constexpr ResType kAliasResourceType = FourCC("alis");
inline constexpr SInt16 kAliasResourceID = 0;

// How many alias files FSResolveAliasFile follows before giving up.
inline constexpr int kMaxAliasChainLength = 10;

// ---- making and updating records -----------------------------------------------

// A new record of `target`; with `fromFile`, also the path from fromFile's
// folder to the target. The caller disposes of *alias (DisposeHandle).
[[nodiscard]] OSErr FSNewAlias(const FSRef* fromFile, const FSRef* target, AliasHandle* alias);
// A new record without the relative path.
[[nodiscard]] OSErr FSNewAliasMinimal(const FSRef* target, AliasHandle* alias);
// The same with FSSpecs; a target that does not exist is fnfErr.
[[nodiscard]] OSErr NewAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle* alias);
[[nodiscard]] OSErr NewAliasMinimal(const FSSpec* target, AliasHandle* alias);

// Rewrites `alias` to name `target` (keeping its user type). *wasChanged is
// true when the record's content changed.
[[nodiscard]] OSErr FSUpdateAlias(const FSRef* fromFile, const FSRef* target, AliasHandle alias,
                                  Boolean* wasChanged);
[[nodiscard]] OSErr UpdateAlias(const FSSpec* fromFile, const FSSpec* target, AliasHandle alias,
                                Boolean* wasChanged);

// ---- resolving records ------------------------------------------------------------

[[nodiscard]] OSErr FSResolveAliasWithMountFlags(const FSRef* fromFile, AliasHandle alias,
                                                 FSRef* target, Boolean* wasChanged,
                                                 unsigned long mountFlags);
[[nodiscard]] OSErr FSResolveAlias(const FSRef* fromFile, AliasHandle alias, FSRef* target,
                                   Boolean* wasChanged);
[[nodiscard]] OSErr ResolveAlias(const FSSpec* fromFile, AliasHandle alias, FSSpec* target,
                                 Boolean* wasChanged);

// ---- record header ----------------------------------------------------------------

// The record's total size (0 for a null or damaged handle).
[[nodiscard]] Size GetAliasSize(AliasHandle alias);
[[nodiscard]] OSType GetAliasUserType(AliasHandle alias);
void SetAliasUserType(AliasHandle alias, OSType userType);

// ---- alias files --------------------------------------------------------------------

// *aliasFileFlag: a file with the kIsAlias Finder flag; *folderFlag: a folder
// (never an alias file).
[[nodiscard]] OSErr FSIsAliasFile(const FSRef* fileRef, Boolean* aliasFileFlag,
                                  Boolean* folderFlag);

// When *theRef is an alias file, replaces it with its target (following
// chains of alias files when resolveAliasChains is set, at most
// kMaxAliasChainLength deep, else fnfErr). *wasAliased tells whether it was
// an alias file, *targetIsFolder whether the final item is a folder. The
// record comes from the file's 'alis' resource (ID 0, else the first): a file
// without a resource fork is resFNotFound (-193), one without an 'alis'
// resource resNotFound (-192), a damaged fork mapReadErr (-199). *theRef is
// changed only on success.
[[nodiscard]] OSErr FSResolveAliasFileWithMountFlags(FSRef* theRef, Boolean resolveAliasChains,
                                                     Boolean* targetIsFolder, Boolean* wasAliased,
                                                     unsigned long mountFlags);
[[nodiscard]] OSErr FSResolveAliasFile(FSRef* theRef, Boolean resolveAliasChains,
                                       Boolean* targetIsFolder, Boolean* wasAliased);
