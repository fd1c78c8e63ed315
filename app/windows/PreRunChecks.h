// The checks the Start path runs between a request to start a document and
// its queued copy job. Each answers true (go on) or false (stop this start)
// and talks to the user itself: the countdown of an automatic start, the
// duplicate volume-ID check, the destination checks of a bootable copy and
// of a one-way copy with owners, the comparing-files warning, the archive
// folders, the server clock, the fast-scan state and the safety limits.
// What they store: the preference bits behind their don't-show-again boxes
// and, in two cases, a document setting the user switched on from a warning.
//
// Main thread only, inside DoStart.
#pragma once

#include "Files.h"
#include "MacTypes.h"
#include "FolderScanContext.h"

struct DocWinInfo;
struct ScanCounts;

// Dialogs, string lists and position keys of the checks.
constexpr SInt16 kCountdownDLOG = 148;
constexpr SInt16 kClockDifferenceDLOG = 200;
constexpr SInt16 kOwnershipOffDLOG = 213;
constexpr SInt16 kSafetyLimitDLOG = 2006;
constexpr SInt16 kStartErrorsList = 2000;
constexpr SInt16 kSafetyTextsList = 1005;
constexpr SInt16 kCaseSensitiveList = 806;
constexpr SInt16 kPartitionList = 807;
constexpr SInt16 kTimeUnitsList = 620;
constexpr SInt16 kClockFileList = 622;
constexpr SInt16 kDiskVolumeErrorSTR = 2161;
constexpr SInt16 kDiskVolumeExplanationSTR = 2162;
constexpr OSType kSafetyDialogKey = FourCC("Warn");

// Don't-show-again bits of the preferences (offset 396).
constexpr UInt32 kDontShowComparingFiles = 0x2;
constexpr UInt32 kDontShowCaseSensitive = 0x4;
constexpr UInt32 kDontShowPartition = 0x8;

// The countdown before an automatic start: true to start now.
[[nodiscard]] Boolean RunStartCountdown(DocWinInfo* doc);
// The seconds the countdown of a setting lasts (0: none).
[[nodiscard]] SInt32 CountdownSeconds(UInt16 setting);

// Volume IDs carried by more than one mounted volume.
[[nodiscard]] Boolean CheckDuplicateVolumeIDs(DocWinInfo* doc);
void ShowDiskVolumeIDError(const HFSUniStr255* volumeName, const HFSUniStr255* folderName);

// The destination checks.
[[nodiscard]] Boolean CheckBackupOK(DocWinInfo* doc, FSVolumeRefNum vRefA, UInt32 dirA, FSVolumeRefNum vRefB,
                                    UInt32 dirB);
[[nodiscard]] Boolean CheckIgnorePermissions(FSVolumeRefNum source, FSVolumeRefNum destination);
[[nodiscard]] Boolean IsVolumeCaseSensitive(FSVolumeRefNum vRef);
[[nodiscard]] Boolean WarnCaseSensitiveVolume();        // true = stop
[[nodiscard]] Boolean PartitionIsNotGUIDType(FSVolumeRefNum vRef);  // true = stop

// The warning for volumes that keep coarse modification dates.
[[nodiscard]] Boolean CheckComparingFilesWarning(DocWinInfo* doc, FSVolumeRefNum vRefA, FSVolumeRefNum vRefB);
[[nodiscard]] Boolean ShowComparingFilesWarning(DocWinInfo* doc);

// The archive folders of the document can be found.
[[nodiscard]] Boolean CheckArchiveFolders(DocWinInfo* doc, Boolean interactive);

// The server's clock against this computer's.
[[nodiscard]] Boolean CheckVolumeClock(const FSRef* folderRef, const HFSUniStr255* volumeName);
// The difference of two times as text: at most three parts, largest first.
void FormatDateDifference(UInt32 time1, UInt32 time2, ConstStr255Param separator, Str255 out);
// Unit word of a value from string list 620 (item base for 1, base + 1 otherwise).
void GetTimeUnitText(SInt32 value, SInt16 base, Str255 out);

// The fast-scan state of this run.
void PrepareFastScanState(DocWinInfo* doc, const FSRef* refA, const FSRef* refB);
// Whether the scan found folder or file permissions to copy (sets ^1 and ^2).
[[nodiscard]] Boolean CountPermissionDifferences(const ScanCounts* counts);

// The safety limits of the preferences against what the run would do.
[[nodiscard]] Boolean CheckRunSafetyLimits(const ScanTotals* totals, Boolean automaticStart);
// Only the share-of-deletions limits (bytes and files deleted): what every
// start checks, attended or not, whatever else is skipped.
[[nodiscard]] Boolean CheckDeletionLimits(const ScanTotals* totals, Boolean automaticStart);
[[nodiscard]] Boolean ShowOlderReplacesNewerWarning(SInt16 listID, SInt16 index, SInt32 count,
                                                    Boolean automaticStart);
[[nodiscard]] Boolean ShowSafetyLimitDialog(SInt16 listID, SInt16 index, UInt64 part, UInt64 whole, SInt16 limit,
                                            Boolean automaticStart);
