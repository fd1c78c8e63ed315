// The pairing of a two-sided scan: every folder and file of side A and side B
// gets its counterpart on the other side (a placeholder record where the other
// side lacks the item), and each pair or lone item gets the marks that say
// what the run does: copy, delete, rename, copy the extended attributes or
// the ACL only. Nothing on disk is touched.
//
// Safety rules kept by every pass here:
// - nothing at or below a folder the walk could not read completely
//   (kFolder2NotFullyRead), nor at or below its counterpart, is marked for
//   deletion or replaced;
// - two names of one folder that are equal under the HFS+ comparison but not
//   exactly (possible on Linux file systems) clash: every item of that name,
//   in that folder and in its counterpart on the other side, is left alone
//   with everything below it (never paired, copied, replaced, renamed or
//   deleted, and given no attribute copy), and the clash is written to the
//   sync log;
// - a pair whose names differ only in letter case is paired, so the run
//   renames (or leaves it alone) and never deletes one to copy the other.
//
// Everything here runs on the scanning thread; the date slack is the one
// process-wide value, set by the scan driver before the walks.
#pragma once

#include <atomic>
#include <unordered_map>
#include <vector>

#include "FolderScanContext.h"
#include "MacTypes.h"

// The process-wide date slack in seconds (0: dates must be equal). Set by the
// scan driver; read by CompareModDates, the edit-conflict check and the
// finishing of a copied file.
extern std::atomic<UInt32> gDateSlackSeconds;

// The document switches the pairing reads, derived once per scan.
struct PairingSwitches {
  SInt16 direction;              // syncDirection: 0 both ways, 1 A is master, 2 B is master
  Boolean master;                // masterNotChecked is clear
  Boolean twoWay;                // direction 0, or a verify document
  Boolean deleteOnDestination;   // deleteExtras, a direction and the master
  Boolean compareEAs;            // extended attributes are compared
  Boolean compareACLs;           // ACLs are compared
  Boolean copyOpenFiles;         // files with an open fork may be copied
  Boolean addOnly;               // existing files are never replaced
  Boolean directionReversed;     // move items (no equal-date shortcut, no renames)
  Boolean existingItemsOnly;     // lone files are neither copied nor deleted
  Boolean keepDestinationFolders;  // extra destination folders are kept
  Boolean checkAccess;           // test the scanning user's access
  Boolean ignoreWholeHours;      // whole-hour date differences count as equal
  Boolean multipleItems;         // syncMultipleItems
  Boolean skipResourceForks;     // the copy leaves resource forks out (pcCompat2)
  UInt16 syncKind;               // the document's sync kind
  SInt32 sysVersion;             // running system, 0x10M0
};

[[nodiscard]] PairingSwitches DerivePairingSwitches(const FolderScanContext* context);

// Winner of a file pair under the decision table. kWinnerUndecided: the two
// files differ (fork sizes, file against link, link text) although their
// dates count as equal, and nothing says which side is the newer (a two-way
// run): neither replaces the other.
enum PairWinner : SInt16 { kWinnerNone = 0, kWinnerA = 1, kWinnerB = 2, kWinnerUndecided = 3 };

// True when two modification dates count as equal (fractions ignored), under
// the process-wide date slack and the document's whole-hour switch.
[[nodiscard]] Boolean CompareModDates(const UTCDateTime* a, const UTCDateTime* b,
                                      const DocWinInfo* document);
// The same with the whole-hour switch given (the document's compareByte2).
[[nodiscard]] Boolean CompareModDatesWith(const UTCDateTime* a, const UTCDateTime* b,
                                          UInt32 slack, Boolean ignoreWholeHours);

// The access test of the scanning user: S readable, and D (may be NULL)
// writable, by the POSIX class rule on the modes kept in the records.
[[nodiscard]] Boolean UserCanCopy(const FileRecord* source, const FileRecord* destination,
                                  UInt32 uid, UInt32 gid);

// True when two present files are different items whatever their dates say:
// a fork of another size (the resource fork not when the copy leaves it out,
// nor between two aliases, whose copies the run rewrites), a file against a
// symbolic link, or two links whose texts differ.
[[nodiscard]] Boolean PairItemsDiffer(const PairingSwitches& sw, const FileRecord* a,
                                      const FileRecord* b);

// The decision table for a pair (either may be a placeholder). Equal dates
// decide nothing for a pair of different items (PairItemsDiffer): a one-way
// run copies its source side's file, a two-way run leaves both.
[[nodiscard]] PairWinner DecideFilePair(const PairingSwitches& sw, const FileRecord* a,
                                        const FileRecord* b, Boolean aDeleteMarked,
                                        Boolean bDeleteMarked);

// --- the passes, in the order the scan driver runs them -------------------------------

void PairTopFolders(FolderScanContext* context, const PairingSwitches& sw);
// errType 2 or 4 when one top folder lies inside the other side's tree.
[[nodiscard]] Boolean CheckTopFolderOverlap(FolderScanContext* context);
// The folder passes of side A and side B (errTypes 5 and 6).
[[nodiscard]] Boolean PairFolders(FolderScanContext* context, const PairingSwitches& sw);
void MarkPackages(FolderScanContext* context);
void MarkExtraFoldersForDeletion(FolderScanContext* context, const PairingSwitches& sw);
void PruneFolderEAMarks(FolderScanContext* context, const PairingSwitches& sw);
void PruneFolderACLMarks(FolderScanContext* context, const PairingSwitches& sw);
// The file passes of side A and side B (errTypes 7 and 8).
[[nodiscard]] Boolean PairFiles(FolderScanContext* context, const PairingSwitches& sw);
// The verify pairing (errType 8).
[[nodiscard]] Boolean PairFilesForVerify(FolderScanContext* context, const PairingSwitches& sw);
// False when both files carry a 'ckid' resource and the two differ (or a
// file cannot be reached, so that it is copied).
[[nodiscard]] Boolean ckidEqual(FolderArray* folders, FileArray* files, SInt32 x, SInt32 y);
// The 'ckid' pass over the master side's files (compareCkid and master on).
void CompareCkids(FolderScanContext* context, const PairingSwitches& sw);
void MarkExtraFilesForDeletion(FolderScanContext* context, const PairingSwitches& sw);
void KeepFoldersWithRemainingFiles(FolderScanContext* context, SInt16 side);
void UnmarkParentFolders(FolderArray* folders, SInt32 index, SInt32* foldersToDelete);

// Runs steps from the top folders to the deletions of a copy run, or the
// verify pairing of a verify run. False with errType set on a stop.
[[nodiscard]] Boolean PairScannedItems(FolderScanContext* context, const PairingSwitches& sw);

// --- protection of folders not fully read ---------------------------------------------

// One entry per folder: true when the folder, an ancestor, or the counterpart
// of either was not read completely. Computed after the folder passes.
[[nodiscard]] std::vector<bool> ProtectedFolders(FolderArray* folders);

// --- names that clash -------------------------------------------------------------------
//
// Two items of one folder clash when the HFS+ comparison (CompareUniStr)
// holds their names equal but they differ unit for unit: "x.txt" and "X.txt",
// or two names that differ only in units the comparison ignores. A Linux
// folder holds both, while the pairing and the file lookups know one item of
// such a name per folder. A file and a folder can clash too. A precomposed
// letter and its decomposed form compare unequal: they are two names, not a
// clash.
//
// A clash on either side leaves every item of that name alone, in that folder
// and in its counterpart on the other side. A folder left alone has its skip
// byte and kFolder2NotFullyRead set and no counterpart, so that nothing at or
// below it is paired, created, replaced or deleted; a file left alone gets
// kFileExcluded and no counterpart.

// An item of a folder whose name clashes with a sibling's.
struct NameClashItem {
  SInt32 index;   // file index, or folder index when `folder`
  Boolean folder;  // a subfolder (else a file)
};

// One name that clashes in one folder: its items (two or more), in catalog order.
struct NameClashGroup {
  SInt32 folder;                     // the folder holding them
  std::vector<NameClashItem> items;  // the items of that name
};

// The clashes of both sides, found from the walks' records alone.
struct NameClashes {
  std::vector<bool> folders;  // per folder record: its name clashes with a sibling's
  std::vector<bool> files;    // per file record: the same
  std::vector<NameClashGroup> groups;  // every clash
  std::unordered_map<SInt32, std::vector<size_t>> groupsIn;  // folder -> its groups
};

// Finds the clashes among the present files and existing subfolders of every
// folder. The walk lists a folder's items in catalog order, where names the
// HFS+ comparison holds equal are neighbours; other orders are sorted first.
[[nodiscard]] NameClashes FindNameClashes(FolderArray* folders, FileArray* files);
// True when `folder` (-1: none) holds a clashing item whose name the HFS+
// comparison holds equal to `name`.
[[nodiscard]] Boolean NameClashesIn(const NameClashes& clashes, FolderArray* folders,
                                    FileArray* files, SInt32 folder, const HFSUniStr255* name);
// One sync-log line (and one debug-log line) per clash: the first item's name,
// each other's, and the folder's path.
void LogNameClashes(const NameClashes& clashes, FolderArray* folders, FileArray* files);
// A folder left alone for a clash, and the mark that makes it one.
[[nodiscard]] Boolean FolderLeftAlone(const FolderRecord* folder);
void LeaveFolderAlone(FolderRecord* folder);
// One entry per folder: true at or below a folder left alone.
[[nodiscard]] std::vector<bool> FoldersLeftAlone(FolderArray* folders);
// One entry per file: true when the file is left alone for a clash: its name
// clashes in its folder, or equals a clashing name in the counterpart of its
// folder. Computed after the folder passes (it reads the folders' counterparts).
[[nodiscard]] std::vector<bool> NameClashFiles(FolderArray* folders, FileArray* files);
