/*
 * Takes a document from a start request to a queued copy job, or to an end without one. Requests
 * are queued while IsCopyIdle is false or another start is under way; otherwise DoStart runs its
 * steps in a fixed order: mount and find both folders, check them, scan, preview, test the safety
 * limits, queue the job. A StartState on DoStart's stack owns the scan's arrays until the job
 * takes them, and its destructor undoes what the start changed. Parts of the program above this
 * layer are reached through the hooks in gStartServices. PreparePreview stands apart and fills the
 * preview's rows under the same progress display as the scan.
 */
#include "StartPath.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AfterRun.h"
#include "CommandRunner.h"
#include "CopyJobs.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DiskMount.h"
#include "DocDefaults.h"
#include "DocResources.h"
#include "DocWinInfo.h"
#include "DocWindows.h"
#include "EngineGlobals.h"
#include "FilesToCopy2.h"
#include "FilesToCopyArrays.h"
#include "FilesToCopyWindow.h"
#include "FolderPath.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "MainWindow.h"
#include "MultipleItemsFiles.h"
#include "PreRunChecks.h"
#include "RemoteScan.h"
#include "RunControl.h"
#include "ScanTotals.h"
#include "ScanWindowHooks.h"
#include "StatusWindow.h"
#include "SyncDB.h"
#include "TextUtils.h"
#include "Utility.h"
#include "VolumeID.h"
#include "VolumeInfo.h"
#include "WakeOnLan.h"

// True from TryStartDocument until DoStart returns. A second start arriving meanwhile is queued,
// so two scans never overlap by that path.
Boolean gStartInProgress = false;
// While true, DoStart gives up when CheckVolumeClock refuses a server volume.
Boolean gCheckServerClocks = false;

namespace {

// The members are null until InstallStartPathServices fills them, so a caller must test a member
// before calling it.
StartPathServices gStartServices{};

// The first four bits are the document's settings, in pairs for A and B. The two "Now" bits are
// results that WaitForVolume works out for a single run, and DoStart clears them before each run.
constexpr SInt16 kEjectAfterRunA = 0x01;
constexpr SInt16 kEjectAfterRunB = 0x02;
constexpr SInt16 kEjectOnlyMountedA = 0x04;
constexpr SInt16 kEjectOnlyMountedB = 0x08;
constexpr SInt16 kEjectNowA = 0x10;
constexpr SInt16 kEjectNowB = 0x20;
// Counted in UniChars, not bytes: 4096 units are a handle of 8192 bytes.
constexpr size_t kMaxMountNameUnits = 4096;
constexpr UInt32 kForgetArraySizes = 0x100;  // pNewDocumentFlags: scans start from the default array sizes

UInt32 Now() {
  UInt32 now = 0;
  GetDateTime(&now);
  return now;
}

// Sets the unattended deadline of the next message when nobody watches.
void DeadlineUnlessInteractive(bool interactive, UInt32 ticks) {
  // The deadline is an absolute tick count, not a duration: 600 ticks asked for at tick 10000 give
  // 10600, and 0 means no deadline. It is global, so a caller sets it back to 0 after its message,
  // or the next dialog would inherit it.
  gModalDefaultDeadline = interactive ? 0 : TickCount() + ticks;
}

void EnableStart(DocWinInfo* doc, Boolean on) {
  if (doc != nullptr) EnableDocStartButton(doc, on);
}

// What one start owns until it queues a job or ends.
struct StartState {
  DocWinInfo* doc = nullptr;
  bool interactive = false;
  // Both arrays are filled by CheckFolders. DoStart sets them to null once QueueCopyJob has them;
  // otherwise the destructor would dispose of arrays the job is using.
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  bool closed = false;  // the after-run action closed the document
  // Set once the job is queued, which leaves the Start button disabled when the start ends.
  bool queued = false;
  // Taken just before the scan. It becomes the document's last sync time and is also passed to the
  // job.
  UInt32 startTime = 0;

  // Runs on every return from DoStart after the state is made, so those returns need no clean-up
  // of their own. A closed document must not be touched any more, which is why the button is
  // enabled only when closed is false.
  ~StartState() {
    if (folders != nullptr) DisposeFolderArray(&folders);
    if (files != nullptr) DisposeFileArray(&files);
    gModalDefaultDeadline = 0;
    if (!closed && !queued) EnableStart(doc, true);
    gStartInProgress = false;
  }
};

// Copies of the after-run file's alias and name, owned by the start.
struct AfterRunFile {
  // A copy of its own, because the document and its handles may be gone by the time Open runs.
  Handle alias = nullptr;
  HFSUniStr255 name{};
  UInt8 option = 0;
  ~AfterRunFile() {
    if (alias != nullptr) DisposeHandle(alias);
  }
  // Reads the document, so it must be called before anything that can close it. When no file is to
  // be opened, alias stays null and Open does nothing.
  void Take(const DocWinInfo* doc) {
    if (doc->openFileAfterRun == 0 || doc->openFileAlias == nullptr) return;
    alias = doc->openFileAlias;
    // HandToHand replaces the handle in the variable with a copy. If it fails, the variable would
    // still hold the document's handle, and the destructor would dispose of that, so it is set to
    // null.
    if (HandToHand(&alias) != noErr) alias = nullptr;
    name = doc->openFileName;
    option = doc->completionByte3;
  }
  // The parameter hides the field of the same name, so callers pass afterRun.option themselves.
  void Open(Boolean option) const {
    if (alias != nullptr) OpenFileByAlias(alias, &name, option);
  }
};

// True only when the service reports that it closed the document. The caller keeps the result in
// StartState::closed and must not use the document afterwards.
Boolean CloseDocIfNotQueued(DocWinInfo* doc) {
  if (DocumentIsQueued(doc->uniqueID) >= 0) return false;
  return gStartServices.closeDocIfNotQueued != nullptr && gStartServices.closeDocIfNotQueued(doc);
}

// Whether any file or folder filter (either set), the folder lists or the
// two scan switches are in use: the in-sync message then names them.
bool FiltersInUse(const DocWinInfo* doc) {
  // A folder list counts only when its handle holds data; an empty handle is the same as none.
  return doc->fileFilterCopy.AnyChecked != 0 || doc->fileFilterDontCopy.AnyChecked != 0 ||
         (doc->copyFolders != nullptr && GetHandleSize(doc->copyFolders) > 0) ||
         (doc->dontCopyFolders != nullptr && GetHandleSize(doc->dontCopyFolders) > 0) || doc->scanOption5 != 0 ||
         doc->compareByte7 != 0;
}

// Resolves a side: the stored reference, its volume ID and creation date.
bool FindFolder(DocWinInfo* doc, bool a, UInt32* dirID, FSVolumeRefNum* vRef, FSRef* ref) {
  // Without a stored reference the result is false at once and the outputs keep the caller's
  // values.
  Handle path = a ? doc->folderPathA : doc->folderPathB;
  return path != nullptr && FindUniDirectory(path, a ? doc->volumeIDA : doc->volumeIDB,
                                             a ? doc->volCreateDateA : doc->volCreateDateB, dirID, vRef, ref);
}

// Used both when the lookup fails and when a Unix path names something other than a folder. The
// path shown comes from the stored reference in either case.
void FolderNotFound(DocWinInfo* doc, bool a, bool interactive) {
  LogMessage(kLogClassError, a ? "MainWindow:DoStart: Couldn't find folder A." : "MainWindow:DoStart: Couldn't find folder B.");
  HFSUniStr255 path{};
  MakeShortUniPathFromFolderPath(a ? doc->folderPathA : doc->folderPathB, &path);
  LogMessageByNumber(18, 0, 0, &path, nullptr, nullptr);
  DeadlineUnlessInteractive(interactive, kFolderMissingTimeoutTicks);
  ErrorDlog_w_UniParams(kStartErrorsList, 1, &path, nullptr, nullptr, nullptr);
  gModalDefaultDeadline = 0;
}

// Describes one side of the document to AskVolume in a temporary record, then uses the record's
// found field to decide whether that side is to be ejected after the run.
Boolean WaitForVolume(DocWinInfo* doc, bool a, UInt32 waitSeconds, SInt16* ejectFlags) {
  VolumeRecord record{};
  record.name = a ? doc->volumeUniNameA : doc->volumeUniNameB;
  record.createDate = a ? doc->volCreateDateA : doc->volCreateDateB;
  record.volumeID = a ? doc->volumeIDA : doc->volumeIDB;
  const Handle mountInfo = a ? doc->serverMountInfoA : doc->serverMountInfoB;
  if (mountInfo != nullptr) {
    record.mountInfo = mountInfo;
    // The record gets its own copy of the mount information, so disposing of the record below does
    // not involve the document's handle. A failed copy leaves the record without mount
    // information.
    if (HandToHand(&record.mountInfo) != noErr) record.mountInfo = nullptr;
  }
  const Str31& account = a ? doc->serverUserA : doc->serverUserB;
  std::memcpy(record.account, account, size_t(std::min<UInt8>(account[0], 31)) + 1);
  const UInt8* password = a ? doc->serverPasswordA : doc->serverPasswordB;
  // Byte 0 of a Pascal string is its length. It is capped at 31, so at most 32 bytes are copied,
  // and the length in the record is then rewritten to match: a length byte of 40 becomes 31.
  const UInt8 passwordLength = std::min<UInt8>(password[0], 31);
  std::memcpy(record.password, password, size_t(passwordLength) + 1);
  record.password[0] = passwordLength;
  const UInt8 server = a ? doc->serverVolumeA : doc->serverVolumeB;
  record.isServerVolume = server;
  // Mounting without the user needs both a server volume and the side's auto-connect setting.
  record.autoMount = server != 0 && (a ? doc->autoConnectA : doc->autoConnectB) != 0 ? 1 : 0;
  // Preset to 1 and read back after AskVolume: a value still nonzero is taken to mean that the
  // volume was available already.
  record.found = 1;
  const Boolean there = AskVolume(&record, waitSeconds, SInt16(doc->syncKind));
  const bool wasAvailable = record.found != 0;
  if (!there) LogMessageByNumber(17, 0, 0, &record.name, nullptr, nullptr);
  const SInt16 after = a ? kEjectAfterRunA : kEjectAfterRunB;
  const SInt16 onlyMounted = a ? kEjectOnlyMountedA : kEjectOnlyMountedB;
  // For side A, flags 0x05 ask for an eject only if this run mounted the disk. If it was available
  // already they stay 0x05; if not, they become 0x15. With 0x01 alone the result is 0x11 either
  // way.
  if ((*ejectFlags & after) != 0 && !((*ejectFlags & onlyMounted) != 0 && wasAvailable))
    *ejectFlags = SInt16(*ejectFlags | (a ? kEjectNowA : kEjectNowB));
  DisposeVolumeRecord(&record);
  return there;
}

// The Unix path of a side chooses its folder anew: the stored reference,
// volume ID and creation date are rebuilt from the folder the path names
// before it is used, so the scan sees that folder; the sync database stays.
Boolean FindFolderByUnixPath(DocWinInfo* doc, bool a) {
  // False is returned only when the path names something that is not a folder. Other failures are
  // logged and return true, and the start goes on with the stored reference. The variable is a
  // reference to the document's field, so clearing it at the end clears the document's path.
  Handle& unixPath = a ? doc->unixPathA : doc->unixPathB;
  if (unixPath == nullptr) return true;
  const Size size = GetHandleSize(unixPath);
  std::string path(reinterpret_cast<const char*>(*unixPath), size_t(size));
  // The handle may hold a terminating zero, or more bytes after it; the string is cut at the first
  // zero. Twelve bytes that start with "/Vol/a" and a zero become six characters.
  path.resize(std::strlen(path.c_str()));
  const char* side = a ? "Folder A" : "Folder B";
  char resolved[PATH_MAX];
  // Resolves symbolic links and relative parts, so the reference is made from the real location.
  // It fails when a part of the path does not exist.
  if (realpath(path.c_str(), resolved) == nullptr) {
    LogCStrings(path.c_str(), resolved, nullptr);
    LogMessage(kLogClassError,
               a ? "MainWindow: FindFolderAByUnixPath: 'realpath' error ^1 for path = '^v1', bad element = '^v2'."
                 : "MainWindow: FindFolderBByUnixPath: 'realpath' error ^1 for path = '^v1', bad element = '^v2'.",
               errno);
    return true;
  }
  FSRef ref{};
  Boolean isFolder = false;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(resolved), &ref, &isFolder);
  LogCStrings(resolved, side, nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               a ? "MainWindow: FindFolderAByUnixPath: Can't find 'Folder A', err = ^1, path = '^v1'."
                 : "MainWindow: FindFolderBByUnixPath: Can't find 'Folder B', err = ^1, path = '^v1'.",
               err);
    return true;
  }
  if (!isFolder) {
    // A file is never taken for the folder: the stored reference stays.
    LogMessage(kLogClassError, a ? "MainWindow: FindFolderAByUnixPath: ERROR - 'Folder A' is not a folder, path = '^v1'."
                                 : "MainWindow: FindFolderBByUnixPath: ERROR - 'Folder B' is not a folder, path = '^v1'.");
    return false;
  }
  FSCatalogInfo info{};
  err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
  // The new reference is complete before the old one is disposed of, so an error up to this point
  // leaves the document's folder as it was.
  FolderPathHandle stored = nullptr;
  if (err == noErr) err = MakeFolderPathFSRef(&stored, &ref);
  if (err != noErr) {
    LogMessage(kLogClassError,
               a ? "MainWindow: FindFolderAByUnixPath: Can't get dirID & vRef for 'Folder A', err = ^1, path = '^v1'."
                 : "MainWindow: FindFolderBByUnixPath: Can't get dirID & vRef for 'Folder B', err = ^1, path = '^v1'.",
               err);
    return true;
  }
  Handle& folderPath = a ? doc->folderPathA : doc->folderPathB;
  if (folderPath != nullptr) DisposeHandle(folderPath);
  folderPath = stored;
  (a ? doc->volumeIDA : doc->volumeIDB) = MakeVolumeID(info.volume);
  FSVolumeInfo volume{};
  // The volume's date comes in UTC while the document keeps local time, so it is converted before
  // it is stored. FindFolder compares volumes with this date; if either call fails, the old value
  // stays.
  if (FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoCreateDate, &volume, nullptr, nullptr) == noErr) {
    UInt32 local = 0;
    if (ConvertUTCToLocalTime(volume.createDate.lowSeconds, &local) == noErr)
      (a ? doc->volCreateDateA : doc->volCreateDateB) = local;
  }
  (a ? doc->vRefNumA : doc->vRefNumB) = info.volume;
  GetFolderPathNames(stored, a ? &doc->volumeUniNameA : &doc->volumeUniNameB,
                     a ? &doc->folderUniNameA : &doc->folderUniNameB);
  (a ? doc->folderAIsVolume : doc->folderBIsVolume) = info.nodeID == fsRtDirID;
  // The path is used up once it has been applied: later starts find null here and use the
  // reference just stored.
  DisposeHandle(unixPath);
  unixPath = nullptr;
  doc->docModified = 0;
  return true;
}

// The in-sync and attribute messages of a scan with nothing to do; true
// when the run goes on anyway (attribute messages answered OK, or Option).
bool NothingToDo(StartState& s, const ScanCounts& counts, bool* inSync) {
  DocWinInfo* doc = s.doc;
  const bool perms = CountPermissionDifferences(&counts);
  const bool attrs = counts.extAttrsToCopy != 0;
  const bool acls = counts.aclsToCopy != 0;
  const bool labels = counts.labelsToCopy != 0;
  // A scan that finds nothing to copy still counts as a sync, dated from its start.
  SetLastSyncTime(doc, s.startTime);
  SInt16 message = 0;
  bool timeout = false;
  // The first match wins. Permissions and attributes together have their own message; ACL
  // differences are named only when neither of those is present, and labels only when nothing else
  // is. If no case applies, message stays 0, which means in sync.
  if (perms && attrs) message = kPermsAndAttrsDiffDLOG;
  else if (perms) message = kPermissionsDiffDLOG;
  else if (attrs) message = kAttrsDiffDLOG;
  else if (acls) message = kACLsDiffDLOG;
  else if (labels) message = kLabelsDiffDLOG;
  *inSync = message == 0;
  if (*inSync) {
    // Only the in-sync message closes by itself when nobody watches. The messages about
    // differences are not shown at all in that case.
    timeout = !s.interactive;
    if (timeout) gModalDefaultDeadline = TickCount() + kInSyncTimeoutTicks;
    // The plain message needs a masterSide of 0 and no filters. In all other cases
    // directionReversed chooses between the two remaining messages.
    message = doc->masterSide == 0 && !FiltersInUse(doc) ? kInSyncDLOG
              : doc->directionReversed != 0                ? kInSyncMoveDLOG
                                                           : kInSyncFilteredDLOG;
    HFSUniStr255 title{};
    GetWindowTitleUni(static_cast<WindowRef>(doc->docWindow), &title);
    LogMessageByNumber(5, 0, 0, &title, nullptr, nullptr);
    // Written only when the folders are in sync; when differences remain, the new state is not
    // saved here.
    WriteFastScanState(doc, doc->newFastScanInfoH);
  }
  const PrefsRecord* prefs = GetPrefsRecord();
  if (!perms && !attrs && !labels && prefs != nullptr && prefs->pPlayEndSound != 0 && gStartServices.playSound != nullptr)
    gStartServices.playSound(prefs->pEndSoundName);
  const bool suppressed = *inSync && prefs != nullptr && prefs->pNoInSyncMessage != 0;
  // A message that is not shown counts as answered with OK. An unattended run that finds only
  // permission differences therefore goes on without asking.
  SInt16 answer = 1;
  if ((s.interactive || timeout) && !suppressed) answer = ModalDlogWPosition(message, kInSyncDialogKey);
  gModalDefaultDeadline = 0;
  bool go = false;
  if (!*inSync) {
    go = answer == 1;
    if (go) s.interactive = false;  // the run goes on without a preview
  }
  // Option forces a run even when the folders are in sync, provided the scan delivered both
  // arrays. The preview setting is read again here because the branch above may just have turned
  // the preview off.
  if (IsOptionKeyDown() && s.folders != nullptr && s.files != nullptr) {
    go = true;
    s.interactive = doc->previewBeforeCopy != 0;
  }
  return go;
}

}  // namespace

// Replaces the whole set, so a member left null switches that service off.
void InstallStartPathServices(const StartPathServices& services) { gStartServices = services; }

void UpdateWarningsCheckboxOfPrefs() {
  if (gStartServices.updatePrefsWarningsCheckbox != nullptr) gStartServices.updatePrefsWarningsCheckbox();
}

// ---- the Start button and the gate ------------------------------------------------------

void DoStartButton(Boolean suppressPreview, Boolean automaticStart) {
  DoStartButtonFor(gCurrentDoc, suppressPreview, automaticStart);
}

// Ignores a document that is already queued. With Option held, a document of kind
// kSyncKindNoMaster is not started at all: after a confirmation its sync database is deleted
// instead.
void DoStartButtonFor(DocWinInfo* doc, UInt8 suppressPreview, UInt8 automaticStart) {
  if (doc == nullptr || DocumentIsQueued(doc->uniqueID) >= 0) return;
  if (IsOptionKeyDown() && doc->syncKind == kSyncKindNoMaster) {
    if (ConfirmResetSyncDB()) (void)DeleteSyncDBResources(doc);
    return;
  }
  // When a copy is running the request waits in the queue with both of its switches, so it later
  // starts the way it was asked for.
  if (IsCopyIdle()) TryStartDocument(doc, suppressPreview, automaticStart);
  else QueueDocument(doc->uniqueID, suppressPreview, automaticStart);
}

void TryStartDocument(DocWinInfo* doc, Boolean suppressPreview, Boolean automaticStart) {
  if (doc == nullptr) return;
  // The scan gives the event loop its turn, so a second start can arrive while DoStart is still
  // running.
  if (gStartInProgress) {
    QueueDocument(doc->uniqueID, suppressPreview, automaticStart);
    return;
  }
  gStartInProgress = true;
  DoStart(doc, suppressPreview, automaticStart);
  gStartInProgress = false;
}

Boolean ConfirmResetSyncDB() { return YesNoDlogWPosition(kStartErrorsList, 23, FourCC("cntr")) == 1; }

void GetWindowTitleUni(WindowRef window, HFSUniStr255* title) {
  // The length is set first, so every failure leaves an empty title and callers need no error
  // test.
  title->length = 0;
  CFStringRef text = nullptr;
  if (window == nullptr || CopyWindowTitleAsCFString(window, &text) != noErr || text == nullptr) return;
  // 255 UniChars are all an HFSUniStr255 can hold; a longer title is cut there.
  const CFIndex n = std::min<CFIndex>(CFStringGetLength(text), 255);
  CFStringGetCharacters(text, CFRange{0, n}, title->unicode);
  title->length = UInt16(n);
  // The string came from a Copy call, so it must be released here.
  CFRelease(text);
}

void LogBackupStartTime() {
  DateTimeRec d{};
  SecondsToDate(Now(), &d);
  char text[64];
  // Month first, with a two-digit year and a 24-hour clock; minute 7 is written as 07.
  std::snprintf(text, sizeof text, "%d/%d/%02d  %d:%02d", d.month, d.day, d.year % 100, d.hour, d.minute);
  LogCStrings(text, nullptr, nullptr);
  LogMessage(kLogClassProgress, "MainWindow:DoStart: Backup start time is ^v1.");
}

void MountLocalDisk(UInt32 volumeID, Handle localMountH) {
  FSVolumeRefNum vRef = 0;
  // A disk that is already there needs no mounting. A volumeID of 0 cannot be looked up, so the
  // mount is tried regardless.
  if (volumeID != 0 && FindVolumeByID(volumeID, &vRef)) return;
  if (localMountH == nullptr) {
    LogMessage(kLogClassError, "MainWindow:MountLocalDisk: 'localMountH' is NULL, can't mount the local disk!");
    return;
  }
  // The handle's size is in bytes: the name "disk2s1" takes 14 bytes, which makes 7 units.
  const size_t units = size_t(GetHandleSize(localMountH)) / sizeof(UniChar);
  if (units == 0 || units > kMaxMountNameUnits) {
    LogMessage(kLogClassError,
               "MainWindow:MountLocalDisk: Size of 'localMountH' is <= 0 or > 4096, we won't try to mount the local "
               "disk!");
    return;
  }
  std::string name;
  const auto* u = reinterpret_cast<const UniChar*>(*localMountH);
  // Stops at a zero unit. A character outside ASCII becomes '?', which the test below refuses, so
  // such a name is never mounted in a changed form.
  for (size_t i = 0; i < units && u[i] != 0; ++i) name += u[i] < 0x80 ? char(u[i]) : '?';
  // A document can come from another user: only a bare device name is
  // mounted, never a path that leaves /dev.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
      name.find('?') != std::string::npos) {
    LogCStrings(name.c_str(), nullptr, nullptr);
    LogMessage(kLogClassError, "MainWindow:MountLocalDisk: '^v1' is not a device name, we won't try to mount it!");
    return;
  }
  // This string serves the log only. RunCommand gets the program and its arguments as separate
  // strings.
  const std::string command = "diskutil mount /dev/" + name;
  LogCStrings(command.c_str(), nullptr, nullptr);
  if ((gLoggingFlags & kLogFileCopyingDetails) != 0)
    LogMessage(kLogClassError, "FileCopy:MountLocalDisk: executing system('^v1')");
  const int status = RunCommand({"diskutil", "mount", "/dev/" + name});
  // A failure is only logged, as the function has no result.
  if (status != 0) {
    LogCStrings(command.c_str(), nullptr, nullptr);
    LogMessage(kLogClassError, "FileCopy:MountLocalDisk: ERROR ^1 from system('^v1')", status);
  }
}

Boolean WaitForVolumeA(DocWinInfo* doc, UInt32 waitSeconds, SInt16* ejectFlags) {
  return WaitForVolume(doc, true, waitSeconds, ejectFlags);
}
Boolean WaitForVolumeB(DocWinInfo* doc, UInt32 waitSeconds, SInt16* ejectFlags) {
  return WaitForVolume(doc, false, waitSeconds, ejectFlags);
}
Boolean FindFolderAByUnixPath(DocWinInfo* doc) { return FindFolderByUnixPath(doc, true); }
Boolean FindFolderBByUnixPath(DocWinInfo* doc) { return FindFolderByUnixPath(doc, false); }

// ---- one start -------------------------------------------------------------------------

void DoStart(DocWinInfo* doc, Boolean suppressPreview, Boolean automaticStart) {
  // This return and the one after a refused countdown come before the StartState exists, so they
  // clear gStartInProgress themselves.
  if (doc == nullptr) {
    gStartInProgress = false;
    return;
  }
  // 1. Who watches, the logs.
  bool interactive = !suppressPreview && doc->previewBeforeCopy != 0;
  if ((gLoggingFlags & kLogEmptyDebugFileEveryRun) != 0) EmptyDebugFile();
  UniLine empty{};
  UniPutLog(&empty, kUniLineCapacity);
  // 2. The volume wait.
  const PrefsRecord* prefs = GetPrefsRecord();
  // Mode 2 with 3 minutes gives 180 seconds; a negative number of minutes counts as 0, and any
  // other mode gives 0. An unattended start raises 0 to 60 seconds.
  UInt32 waitSeconds = prefs != nullptr && prefs->pVolumeWaitMode == 2 ? UInt32(std::max<SInt16>(prefs->pVolumeWaitMinutes, 0)) * 60 : 0;
  if (!interactive && waitSeconds == 0) waitSeconds = 60;
  // 3. The countdown of an automatic start.
  if (automaticStart && !RunStartCountdown(doc)) {
    LogSyncNotConfirmed(SInt16(doc->syncKind));
    gStartInProgress = false;
    return;
  }
  // From here every way out goes through the state's end.
  StartState s;
  // From here on s.interactive is the one to read, because NothingToDo can change it after the
  // scan.
  s.doc = doc;
  s.interactive = interactive;
  // 4, 5. Start disabled; both folders chosen.
  EnableStart(doc, false);
  // An empty volume name marks a side for which no folder has been chosen yet.
  if (doc->volumeUniNameA.length == 0) {
    (void)ErrorDlog(kStartErrorsList, 2);
    return;
  }
  if (doc->volumeUniNameB.length == 0) {
    (void)ErrorDlog(kStartErrorsList, 3);
    return;
  }
  // 6. The run's first lines.
  HFSUniStr255 title{};
  GetWindowTitleUni(static_cast<WindowRef>(doc->docWindow), &title);
  const SInt16 kind = SInt16(doc->syncKind);
  LogMessageByNumber(kind == 5 ? 52 : (kind == 2 || kind == 4) ? 42 : 1, 0, 0, &title, nullptr, nullptr);
  LogUniStrings(&title, nullptr, nullptr);
  LogMessage(kLogClassProgress,
             "MainWindow:DoStart: Starting backup for '^v1', MasterFolder = ^1, MasterNotChecked = ^2, RunAsRoot = ^3.",
             doc->masterSide, doc->noMaster, doc->runAsRoot);
  SetStatusWindowIdle();
  LogBackupStartTime();
  // 7, 8. Wake the disks' computers; the file to open first.
  SendWOLPacket(doc->wakeupA, false);
  SendWOLPacket(doc->wakeupB, false);
  if (doc->openFileBeforeStart != 0 && doc->beforeStartAlias != nullptr) {
    HFSUniStr255 none{};
    OpenFileByAlias(doc->beforeStartAlias, &none, false);
  }
  // 9, 10. The run's eject flags; duplicate volume IDs.
  SInt16 ejectFlags = SInt16(doc->completionFlags & ~(kEjectNowA | kEjectNowB));
  if (!gFindVolumesByName && !CheckDuplicateVolumeIDs(doc)) return;
  // 11. Mounting.
  InitVolumeMountList();
  // Both disks are queued first and then mounted by a single MountVolumes call.
  bool mountNow = false;
  if (doc->mountVolumeA != 0) {
    LogMessage(kLogFindingADisk, "MainWindow:DoStart: Queueing auto-mount of disk A using DiskArb.");
    QueueDiskToMount(doc->DiskADiskArbMountH);
    mountNow = true;
  }
  if (doc->mountVolumeB != 0) {
    LogMessage(kLogFindingADisk, "MainWindow:DoStart: Queueing auto-mount of disk B using DiskArb.");
    QueueDiskToMount(doc->DiskBDiskArbMountH);
    mountNow = true;
  }
  if (mountNow) MountVolumes();
  // 12 to 14. Both volumes and both folders.
  AfterRunFile afterRun;
  // The end of a start whose volume never came: the after-run close and file opening still take
  // place. The file's details are taken before the document can close.
  auto volumeWaitEnd = [&]() {
    afterRun.Take(doc);
    if (doc->afterRunEnabled != 0 && doc->afterRunAction == kAfterRunClose) s.closed = CloseDocIfNotQueued(doc);
    afterRun.Open(afterRun.option);
  };
  UInt32 dirA = 0, dirB = 0;
  FSVolumeRefNum vRefA = 0, vRefB = 0;
  FSRef refA{}, refB{};
  if (!WaitForVolumeA(doc, waitSeconds, &ejectFlags)) {
    volumeWaitEnd();
    return;
  }
  // The order matters: the Unix path may replace the stored reference, volume ID and date that
  // FindFolder then reads.
  if (!FindFolderAByUnixPath(doc) || !FindFolder(doc, true, &dirA, &vRefA, &refA)) {
    FolderNotFound(doc, true, s.interactive);
    return;
  }
  if ((gLoggingFlags & kLogFindingADisk) != 0)
    LogMessage(kLogFindingADisk, "MainWindow:DoStart: Found folder A volume, vRef = ^1, dir ID = ^2", vRefA, dirA);
  if (!WaitForVolumeB(doc, waitSeconds, &ejectFlags)) {
    volumeWaitEnd();
    return;
  }
  if (!FindFolderBByUnixPath(doc) || !FindFolder(doc, false, &dirB, &vRefB, &refB)) {
    FolderNotFound(doc, false, s.interactive);
    return;
  }
  if ((gLoggingFlags & kLogFindingADisk) != 0)
    LogMessage(kLogFindingADisk, "MainWindow:DoStart: Found folder B volume, vRef = ^1, dir ID = ^2", vRefB, dirB);
  // 15 to 21. The checks.
  if (!CheckBackupOK(doc, vRefA, dirA, vRefB, dirB)) return;
  if (!CheckComparingFilesWarning(doc, vRefA, vRefB)) return;
  // Directory IDs are unique only within one volume, so both values must match: directory 20 on
  // two volumes is two folders.
  if (dirA == dirB && vRefA == vRefB) {
    LogMessage(kLogClassError, "MainWindow:DoStart: Identical folders: ADirID = ^1, BDirID = ^2.", dirA, dirB);
    LogMessage(kLogClassError, "MainWindow:DoStart: AVRef = ^1, BVRef = ^2", vRefA, vRefB);
    LogMessage(kLogClassError, "MainWindow:DoStart: AVolumeID = ^u1, BVolumeID = ^u2", doc->volumeIDA, doc->volumeIDB);
    (void)ErrorDlog(kStartErrorsList, 5);
    return;
  }
  // Two folders on the same volume are accepted only when the document's sameVolumeFlag is set.
  if (vRefA == vRefB && doc->sameVolumeFlag == 0) {
    (void)ErrorDlog(kStartErrorsList, 16);
    return;
  }
  if (gCheckServerClocks) {
    if (doc->serverVolumeA != 0 && !CheckVolumeClock(&refA, &doc->volumeUniNameA)) return;
    // B is left out when it shares A's volume.
    if (doc->serverVolumeB != 0 && vRefB != vRefA && !CheckVolumeClock(&refB, &doc->volumeUniNameB)) return;
  }
  if (doc->syncMultipleItems != 0 && !ResolveMultipleItemPairs(doc)) {
    // The message dialog, not a standard alert: it closes by itself when nobody watches.
    DeadlineUnlessInteractive(s.interactive, kMultipleItemsTimeoutTicks);
    ErrorDlog_w_UniParams(kStartErrorsList, 22, nullptr, nullptr, nullptr, nullptr);
    gModalDefaultDeadline = 0;
    if (gStartServices.selectLogWindow != nullptr) gStartServices.selectLogWindow();
    return;
  }
  if (!CheckArchiveFolders(doc, s.interactive)) return;
  // 22, 23. The scan.
  HideStatusWindow(gStatusWindow);
  // Taken before the scan, so a file changed while the scan runs is dated later than the recorded
  // sync time.
  s.startTime = Now();
  ReadScanEstimates(doc);
  PrepareFastScanState(doc, &refA, &refB);
  ReadArrayAllocSizes(doc);
  // Must follow ReadArrayAllocSizes, which would otherwise bring the stored sizes back.
  if (const PrefsRecord* prefs = GetPrefsRecord();
      prefs != nullptr && (prefs->pNewDocumentFlags & kForgetArraySizes) != 0)
    doc->lastFileArrayAllocSize = doc->lastFolderArrayAllocSize = 0;
  ScanCounts counts{};
  // The arrays go straight into the state, so whatever the scan has made is disposed of even if it
  // fails or is cancelled.
  Boolean ok = CheckFolders(&refA, vRefA, dirA, &refB, vRefB, dirB, &s.folders, &s.files, &counts, doc);
  EndScanProgress();
  // 24, 25. A verify run always has something to do; the cases with nothing.
  if (kind == kSyncKindVerify) counts.totalItems = 1;
  bool inSync = false;
  // NothingToDo's result replaces ok: true carries on to the limits and the job, false leads to
  // the ending without a run.
  if (ok && counts.totalItems == 0) ok = NothingToDo(s, counts, &inSync);
  // 26. The preview.
  if (ok && s.interactive && s.folders != nullptr && kind != kSyncKindVerify) {
    // Leaving the preview without a go-ahead ends the start at once; the ejecting and after-run
    // actions further down are not carried out.
    if (!ShowFilesToCopy2(doc, s.files, s.folders, &doc->folderUniNameA, &doc->volumeUniNameA, &doc->folderUniNameB,
                          &doc->volumeUniNameB, dirA == fsRtDirID, dirB == fsRtDirID, vRefA == vRefB,
                          SInt16(doc->masterSide))) {
      LogMessageByNumber(kind == 2 ? 45 : 7, 0, 0, nullptr, nullptr, nullptr);
      return;
    }
  }
  // 27. The safety limits.
  if (ok && kind != kSyncKindVerify) {
    // With the preview setting on, the totals are computed again from the file array as it stands
    // now, after any preview, instead of relying on the scan's counts.
    ScanTotals totals = counts.totals;
    if (doc->previewBeforeCopy != 0 && s.files != nullptr) ComputeScanTotals(s.files, &totals);
    // The document's fast-scan bits 0 and 2 skip the warnings, but the share
    // of deletions is checked on every start.
    ok = (doc->fastScanFlags & 0x5) == 0x5 ? CheckDeletionLimits(&totals, automaticStart)
                                           : CheckRunSafetyLimits(&totals, automaticStart);
    if (!ok) {
      LogSyncNotConfirmed(kind);
      return;
    }
  }
  // 28. The job.
  if (ok) {
    if (kind != kSyncKindVerify && s.folders != nullptr && s.files != nullptr) EstimateSpaceNeeded(s.files, s.folders);
    SetLastSyncTime(doc, s.startTime);
    StatusRecord* status = PrepareRunStatus(nullptr);
    // Stored before the document is handed to QueueCopyJob, so the job finds this run's eject bits
    // in it.
    doc->completionFlags = UInt16(ejectFlags);
    QueueCopyJob(s.folders, s.files, s.startTime, dirA, dirB, doc, status, vRefA, vRefB);
    s.folders = nullptr;  // the job's now
    s.files = nullptr;
    s.queued = true;
    ShowStatusWindow(status);
    return;
  }
  // 29. No run.
  if (gStartServices.resetRootHelperLink != nullptr) gStartServices.resetRootHelperLink();
  // Taken before the document may be closed below.
  afterRun.Take(doc);
  const bool hadFolders = s.folders != nullptr;
  if (hadFolders) {
    EjectDisks(ejectFlags, vRefA, vRefB);
    // The file information is saved only when the folders proved to be in sync; after a cancelled
    // scan or a refused message it is left alone.
    if (inSync) SaveFileInfoFromFileArray(&s.folders, s.files, doc);
  }
  if (doc->afterRunEnabled != 0 && doc->afterRunAction > 0) {
    if (doc->afterRunAction == kAfterRunClose) s.closed = CloseDocIfNotQueued(doc);
    else NoteAfterRunAction(SInt16(doc->afterRunAction));
  }
  // Holding Option keeps the after-run file closed here, though not when a start ends because a
  // volume was missing.
  if (!IsOptionKeyDown()) afterRun.Open(afterRun.option);
}

// ---- the preview's preparation -------------------------------------------------------------

void PreparePreview(DocWinInfo* doc, FilesToCopyState* st) {
  // Remembered because events handled while the progress window is up can make another document
  // current; it is made current again at the end.
  DocWinInfo* current = gCurrentDoc;
  StartScanProgress(doc != nullptr ? doc->lastEstimateSeconds : 0, 0, kScanMessagePreview);
  // All of these must hold before the skip marks and the space estimate are worked out;
  // BuildPreviewRows runs in either case.
  const bool arrays = st->folders != nullptr && ftc::FolderCount(st->folders) > 0 && st->files != nullptr &&
                      st->files->block != nullptr;
  if (arrays) InitFolderSkipMarks(st);
  BuildPreviewRows(st);
  if (arrays) EstimateSpaceNeeded(st->files, st->folders);
  EndScanProgress();
  if (doc != nullptr) {
    // The time this preparation took becomes the estimate for the next progress bar, so it is read
    // after the display has ended.
    doc->lastEstimateSeconds = GetScanElapsedTime();
    WriteScanEstimates(doc);
  }
  if (current != nullptr && current->docWindow != nullptr)
    (void)SetCurrentDocument(static_cast<WindowRef>(current->docWindow));
}
