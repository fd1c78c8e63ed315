// The sync database of a run: where the pair keeps it, reading it for the
// edit-conflict check, and replacing it with the run's after the copy.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "CheckFoldersRH.h"
#include "DebugLog.h"
#include "EditConflict.h"
#include "FileArray.h"
#include "FileImage.h"
#include "Folders.h"
#include "HFSUniUtils.h"
#include "MacErrors.h"
#include "SyncDB.h"
#include "SyncRunSteps.h"
#include "SysCalls.h"
#include "TextUtils.h"

namespace {

// The folder of the user's Application Support folder that holds the
// databases of pairs run without a database path.
constexpr const char* kDatabaseFolderName = "Talvane";
constexpr const char* kDatabaseFilePrefix = "Sync DB ";

OSErr PathOfRef(const FSRef* ref, std::string* path) {
  UInt8 buffer[4096];
  OSErr err = FSRefMakePath(ref, buffer, sizeof buffer);
  if (err == noErr) *path = reinterpret_cast<const char*>(buffer);
  return err;
}

// `path` as a folder of its own: made (private to the user) when missing;
// anything else of that name, a link included, is refused.
OSErr MakePrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? OSErr(noErr) : OSErr(dupFNErr);
  if (errno != ENOENT) return MacErrorFromErrno(errno);
  if (gSysCalls.mkdirat(AT_FDCWD, path.c_str(), 0700) != 0 && errno != EEXIST)
    return MacErrorFromErrno(errno);
  return noErr;
}

// The SHA-256 of `text` in lower-case hexadecimal.
bool HexDigest(const std::string& text, std::string* hex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return false;
  hex->clear();
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    *hex += two;
  }
  return true;
}

OSErr PairDatabasePath(const FSRef* topA, const FSRef* topB, std::string* path) {
  std::string a, b;
  OSErr err = PathOfRef(topA, &a);
  if (err == noErr) err = PathOfRef(topB, &b);
  FSRef support;
  if (err == noErr) err = FSFindFolder(kUserDomain, kApplicationSupportFolderType, kCreateFolder, &support);
  std::string folder;
  if (err == noErr) err = PathOfRef(&support, &folder);
  if (err != noErr) return err;
  folder += std::string("/") + kDatabaseFolderName;
  if ((err = MakePrivateFolder(folder)) != noErr) return err;
  std::string hex;
  // The zero byte keeps ("/x", "y/z") and ("/x/y", "z") apart.
  if (!HexDigest(a + std::string(1, '\0') + b, &hex)) return memFullErr;
  *path = folder + "/" + kDatabaseFilePrefix + hex;
  return noErr;
}

// A database path the caller named: its folder must exist, and the path
// must name a file or nothing yet.
OSErr CheckGivenDatabasePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return paramErr;
  return noErr;
}

// The check's counts and each edit conflict's winning copy, for the plan.
// Before the queue is built: the side-A names are still the file array's.
void NoteConflicts(RunState* run, SyncPlan* plan) {
  FileArray* files = run->scan->files;
  const FileArrayHeader* h = FileHeader(files);
  plan->editConflicts = h->editConflictCount;
  plan->typeConflicts = h->typeConflictCount;
  if (plan->editConflicts <= 0) return;
  for (SInt32 i = 0; i < h->filledFileEntries; ++i) {
    const FileRecord* r = GetFileRecord(files, i, 0);
    if (r == nullptr || !(r->flags & kFileEditConflict)) continue;
    plan->conflicts.push_back(RunFolderText(run->scan->folders, 0, r->folder) + "/" +
                              RunItemHostName(GetFileName(files, r)));
  }
}

}  // namespace

OSErr DefaultSyncDatabasePath(const std::string& folderA, const std::string& folderB,
                              std::string* path) {
  FSRef tops[2];
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(folderA.c_str()), &tops[0], nullptr);
  if (err == noErr) err = FSPathMakeRef(reinterpret_cast<const UInt8*>(folderB.c_str()), &tops[1], nullptr);
  if (err == noErr) err = PairDatabasePath(&tops[0], &tops[1], path);
  return err;
}

OSErr FindRunDatabase(const SyncRunOptions& options, RunState* run, SyncPlan* plan) {
  if (!run->job->keepSyncInfo) return noErr;
  OSErr err = noErr;
  if (options.syncDatabasePath.empty()) {
    err = PairDatabasePath(&run->tops[0], &run->tops[1], &run->databasePath);
  } else {
    err = CheckGivenDatabasePath(options.syncDatabasePath);
    if (err == noErr) run->databasePath = options.syncDatabasePath;
  }
  if (err != noErr) {
    LogMessage(kLogClassError, "SyncRun:FindRunDatabase: ERROR ^1 finding the sync database's place.", err);
    run->databasePath.clear();
    return err;
  }
  plan->syncDatabase = run->databasePath;
  return noErr;
}

OSErr CheckRunConflicts(RunState* run, SyncPlan* plan) {
  FolderScanContext* scan = run->scan.get();
  DocWinInfo* doc = run->doc.get();
  // A damaged or missing file reads as no database (the reader logs it).
  // One that is there but cannot be read stops the run before anything is
  // changed: read as none, the check would find no edit conflict, and the
  // newer of two edits would replace the other without keeping it aside.
  if (!run->databasePath.empty()) {
    OSErr readErr = noErr;
    plan->syncDatabaseRead = ReadSyncInfoDataFile(run->databasePath.c_str(), doc, &readErr);
    if (readErr != noErr && readErr != fnfErr && readErr != kFileTooLargeErr) {
      LogMessage(kLogClassError,
                 "SyncRun:CheckRunConflicts: ERROR ^1 reading the sync database; the run stops.",
                 readErr);
      return readErr;
    }
  }
  // As the scan front end calls it: a scan with items to do, of a document
  // without a master side that checks conflicts or syncs deleted files.
  const bool check = doc->masterSide == 0 && scan->totalItems != 0 && doc->directionReversed == 0 &&
                     (doc->dontCheckConflicts == 0 || doc->syncDeletedFiles != 0);
  OSErr err = noErr;
  if (check) {
    if (CheckConflicts(scan->folders, scan->files, doc, run->topInfo[0].nodeID,
                       run->topInfo[1].nodeID)) {
      RecountScanResults(scan);
      NoteConflicts(run, plan);
    } else {
      err = userCanceledErr;
    }
  }
  // The document has no file, so the check leaves the arrays held.
  ReleaseSyncDBResources(doc);
  return err;
}

void SaveRunDatabase(RunState* run, SyncResult* result) {
  if (run->databasePath.empty() || !run->scan || run->syncInfo == nullptr) return;
  // Only a run that did all it planned leaves dates the next run may trust.
  // An entry of a copy that failed or never ran would record both sides as
  // in step: a later edit of the older copy would then replace the newer one
  // without a conflict, and after a conflict move the newer one would even
  // count as deleted on the other side.
  if (!result->finished || result->stopped || !result->issues.empty() || result->err != noErr) return;
  const OSErr err =
      WriteSyncInfoDataFile(run->databasePath.c_str(), run->scan->folders, run->syncInfo);
  result->syncDatabaseErr = err;
  result->syncDatabaseSaved = err == noErr;
  if (err != noErr) {
    LogMessage(kLogClassError,
               "SyncRun:SaveRunDatabase: ERROR ^1 writing the sync database; the previous one stays.",
               err);
  }
}
