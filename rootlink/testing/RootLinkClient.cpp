// talvane_rootlink_client: the application's side of the root-helper link as
// a program of its own, for tests that run it as an unprivileged user against
// a set-user-ID root helper in a sandbox root. It runs the steps named on its
// command line in order and prints one line per step ("<step> <result> ...").
//
//   --machine-root=<folder>   the sandbox root (first)
//   alias        makes "Talvane alias.app" in the preferences folder, pointing
//                at the bundle this program lies in
//   connect      ConnectToRootHelper
//   show         the block's identity, ready, user words and the file's facts
//   claim        ownerUid := this user, as the application does before a request
//   running      IsRootHelperRunning
//   disconnect   DisconnectFromRootHelper(block, disconnect)
//   quit         QuitRootHelper
//   open=<path>  OpenSharedMemFile
//   odoc=<path>  SendODoc
//   odoc2=<a>,<b> one 'odoc' naming two block files
//   pidfile      ReadRootHelperPidFile
//   wait=<ms>    sleeps
//   authority=deny|cancel   answers every request for rights so from now on
//   verify       VerifyRootHelperPerms(false); verifyask: VerifyRootHelperPerms(true)
//   ensuretemp   EnsureTempFolder
//   daemon=on    the preferences allow the privileged helper daemon
//   uninstall    UninstallTorvik
//   scan=<A>,<B>[,<answer>[,aliases]]  CheckFoldersRemote of a new mirror document of host
//                folders A and B with runAsRoot on; the helper's questions are
//                answered <answer> (default: the default answerer) and listed;
//                with "aliases" the scan resolves aliases; answer 99 ends this
//                program at the first question
//   arry=<files>,<folders>  the array sizes the next scan's document holds
//                from its last scan; after each scan "arry <files> <folders>"
//                lists the sizes the document holds then
//   front=<A>,<B>,on|off  CheckFolders with the run-as-root switch so
//   copy=<A>,<B>[,stop|skip]  the same scan, then the copy run in the helper,
//                followed to its end: "stop" stops it at its first status,
//                "skip" answers its errors with skip (the default stops); a
//                fourth word "twoway" or "verify" picks the document's kind
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AppleEvents.h"
#include "Aliases.h"
#include "Authority.h"
#include "MacMemory.h"
#include "MultipleItems.h"
#include "DebugLog.h"
#include "Folders.h"
#include "MachineRoot.h"
#include "Metadata.h"
#include "KPPrefsCore.h"
#include "PrivsetUtils.h"
#include "RHLaunch.h"
#include "RHComm.h"
#include "RemoteScan.h"
#include "RemoteCopy.h"
#include "CopyFrontEnd.h"
#include "CopyRequestParams.h"
#include "ShmSupport.h"
#include "ScanAttrCounts.h"
#include "DateTimeUtils.h"
#include "DocDefaults.h"
#include "FileBasics.h"
#include "FolderPath.h"
#include "EngineGlobals.h"
#include "FolderSearchRH.h"
#include "ResourceFile.h"
#include "ShmTempFiles.h"
#include "TempFolder.h"

namespace {

// An authority that refuses, as a user who declines or cancels.
class RefusingAuthority : public Authority {
 public:
  // The same answer serves both calls, so whichever the code under test makes first is refused,
  // and no command is ever run through this authority.
  explicit RefusingAuthority(OSStatus answer) : answer_(answer) {}
  OSStatus CopyRights(bool) override { return answer_; }
  // The int pointer is left untouched, so a caller must look at the returned status before it
  // reads that value.
  OSStatus ExecuteWithPrivileges(const std::string&, const std::vector<std::string>&, int*) override {
    return answer_;
  }

 private:
  OSStatus answer_;
};
// Both objects live as long as the program because SetAuthority is handed their addresses, and the
// choice stays in force for the later steps.
RefusingAuthority gDenying(errAuthorizationDenied);
RefusingAuthority gCancelling(errAuthorizationCanceled);

// Builds a Finder alias file by hand in three parts: an empty data fork, a resource fork holding
// one alias record, and the Finder info that marks the file as an alias. Any failing step gives
// false, and a file already created then stays behind half made.
bool MakeAppAlias() {
  FSRef prefs;
  if (FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &prefs) != noErr) return false;
  UInt8 host[1024];
  if (FSRefMakePath(&prefs, host, sizeof host) != noErr) return false;
  const std::string path = std::string(reinterpret_cast<char*>(host)) + "/Talvane alias.app";
  const std::string bundle = GetMainBundlePath();
  FSRef target;
  if (bundle.empty() || FSPathMakeRef(reinterpret_cast<const UInt8*>(bundle.c_str()), &target, nullptr) != noErr)
    return false;
  // Mode "w" creates the file or empties an old one. It has to exist before the resource fork and
  // the Finder info can be attached to its path further down.
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fclose(f);
  AliasHandle alias = nullptr;
  // The null first argument asks for an alias that is not relative to another file.
  if (FSNewAlias(nullptr, &target, &alias) != noErr) return false;
  ResourceFileImage image;
  ResourceFileType type;
  type.type = kAliasResourceType;
  ResourceFileEntry entry;
  entry.id = 0;
  // The alias bytes are copied out of the handle here, so the handle can be disposed of on the
  // next line while the entry keeps its own data.
  entry.data.assign(reinterpret_cast<UInt8*>(*alias), reinterpret_cast<UInt8*>(*alias) + GetAliasSize(alias));
  DisposeHandle(reinterpret_cast<Handle>(alias));
  type.entries.push_back(entry);
  image.types.push_back(type);
  std::vector<UInt8> fork;
  if (SerializeResourceFile(image, &fork) != noErr) return false;
  if (MetaWriteWholeResourceFork(path.c_str(), fork.data(), fork.size()) != noErr) return false;
  // The first four bytes are the file type, the next four the creator, and 0x80 0x00 is the
  // big-endian flags word 0x8000, the Finder's alias flag. The rest of the 32 bytes are zero.
  UInt8 finder[32] = {'a', 'l', 'i', 's', 'M', 'A', 'C', 'S', 0x80, 0x00};
  return MetaSetFinderInfo(path.c_str(), finder) == noErr;
}

// One 'odoc' to the helper with an alias of each of `paths`.
OSErr SendODocList(const std::vector<std::string>& paths) {
  const OSType sig = FourCC("RHLP");
  AEAddressDesc target;
  OSErr e = AECreateDesc(typeApplSignature, &sig, sizeof sig, &target);
  if (e != noErr) return e;
  AEDescList list;
  // From here on e gates each step: the first error skips all later work, but control still runs
  // down to the disposals at the end and that first error is what the caller gets.
  e = AECreateList(nullptr, 0, false, &list);
  for (const std::string& path : paths) {
    FSRef ref;
    AliasHandle alias = nullptr;
    if (e == noErr) e = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    if (e == noErr) e = FSNewAlias(nullptr, &ref, &alias);
    // Index 0 appends, so the list keeps the order of the paths. AEPutPtr copies the bytes, which
    // is why the alias can be disposed of within the same pass.
    if (e == noErr) e = AEPutPtr(&list, 0, typeAlias, *alias, Size(GetAliasSize(alias)));
    if (alias != nullptr) DisposeHandle(reinterpret_cast<Handle>(alias));
  }
  AppleEvent event, reply;
  // Both descriptors start out as null descriptors, so disposing of them below is valid even when
  // an earlier error kept the event from being created or sent.
  AEInitializeDesc(&event);
  AEInitializeDesc(&reply);
  if (e == noErr)
    e = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &target, kAutoGenerateReturnID, kAnyTransactionID,
                           &event);
  if (e == noErr) e = AEPutParamDesc(&event, keyDirectObject, &list);
  // With kAENoReply the result only tells whether the event was sent; it says nothing about what
  // the receiver did with the two files.
  if (e == noErr) e = AESend(&event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
  AEDisposeDesc(&reply);
  AEDisposeDesc(&event);
  AEDisposeDesc(&list);
  AEDisposeDesc(&target);
  return e;
}

// Prints what the mapped block says next to what the file system says about its file, so a test
// can compare the two. Without a block it prints "show none" and touches no file.
void Show() {
  SharedMemBlock* b = GetSharedMemPtr();
  if (b == nullptr) {
    std::printf("show none\n");
    return;
  }
  struct stat st{};
  // lstat describes the path itself and does not follow a symbolic link. Since st starts zeroed, a
  // failed call shows as size, mode and uid 0.
  lstat(GetSharedMemPath().c_str(), &st);
  // Keeps the part after the last slash. With no slash rfind gives npos, adding 1 wraps to 0, and
  // the whole path is printed.
  const std::string name = GetSharedMemPath().substr(GetSharedMemPath().rfind('/') + 1);
  // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type, so a
  // regular file with rights 0600 prints as mode=600.
  std::printf("show identity=%s ready=%u helperUid=%u helperEuid=%u ownerUid=%d name=%s size=%lld mode=%o uid=%u\n",
              ShmIdentity(b).c_str(), ShmLoad(b->ready), ShmLoad(b->helperUid), ShmLoad(b->helperEuid),
              ShmLoad(b->ownerUid), name.c_str(), static_cast<long long>(st.st_size), unsigned(st.st_mode & 07777),
              unsigned(st.st_uid));
}

}  // namespace

// Set from the third word of a scan or copy step and kept for later steps. A word that is no
// number counts as 0, so "copy=A,B,stop" also answers the scan's questions with 0.
static UInt16 gScanAnswer = 0;

// Called for a question during a remote scan; prints it and returns the preset answer. The path
// handle is read as a 16-bit count followed by that many 16-bit units in host byte order, and
// anything outside ASCII is printed as '?'.
static UInt16 AnswerScanQuestion(UInt32 kind, Handle path, SInt32 error) {
  std::string text;
  if (path != nullptr && GetHandleSize(path) >= 2) {
    UInt16 count = 0;
    std::memcpy(&count, *path, 2);
    // The second condition keeps the read inside the handle when the count claims too much. With
    // count 2 and a handle of 5 bytes, unit 0 needs offset 3 and is read, while unit 1 needs
    // offset 5 and ends the loop.
    for (UInt16 i = 0; i < count && 2 + i * 2 + 1 < GetHandleSize(path); ++i) {
      UInt16 unit = 0;
      std::memcpy(&unit, *path + 2 + i * 2, 2);
      text.push_back(unit < 128 ? char(unit) : '?');
    }
  }
  std::printf("question %u %d %s\n", unsigned(kind), int(error), text.c_str());
  // The line must be flushed before the possible _exit below, which ends the process without
  // writing out stdio buffers or running exit handlers.
  std::fflush(stdout);
  // Answer 99: the application dies with the question open.
  if (gScanAnswer == 99) _exit(9);
  return gScanAnswer;
}

// The copy job of a document as the application makes it, its sync
// database setting aside.
static std::unique_ptr<CopyJob> NewClientCopyJob(const DocWinInfo* doc) {
  auto job = std::make_unique<CopyJob>();
  // Clears the whole record, so every field not set below reads as zero. It must stay ahead of the
  // assignments, or it would wipe them.
  std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
  job->masterSide = SInt16(doc->masterSide);
  job->syncKind = SInt16(doc->syncKind);
  UInt32 now = 0;
  GetDateTime(&now);
  job->runStartTime = now;
  // The size is taken from the job's field, so the document's permissionOptions must be at least
  // that large. Changes to the document's options have to be made before this function is called.
  std::memcpy(&job->permissionOptions, doc->permissionOptions, sizeof job->permissionOptions);
  job->runAsRoot = doc->runAsRoot;
  job->verifyFlags = doc->verifyFlags;
  job->verifyLong = doc->verifyLong;
  return job;
}

// Takes over both arrays and disposes of them itself, so a caller must drop its own pointers after
// the call.
static void RemoteCopy(DocWinInfo* doc, FolderArray* folders, FileArray* files, const std::string& action);

// Index 0 is the file array size and index 1 the folder array size. The "arry" step sets them and
// they go into every document scanned afterwards; a scan does not write its results back here.
static UInt32 gPresetArraySizes[2] = {0, 0};

// Runs one scan on a fresh document and, when copy is set, hands the result to RemoteCopy. The
// first two words are the folders, the third is the question answer or the copy action, and the
// fourth selects a variant: "twoway", "verify", "aliases" or "mult".
static void RemoteScanStep(const std::string& arg, bool copy) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Empty words are kept, so positions stay fixed: "/A,/B,,aliases" gives four words with an empty
  // third one, which is then read as answer 0. The text after the last comma is added below the
  // loop, so there is always at least one word.
  for (size_t comma; (comma = arg.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(arg.substr(start, comma - start));
  parts.push_back(arg.substr(start));
  if (parts.size() < 2) {
    std::printf("scan usage\n");
    return;
  }
  if (parts.size() > 2) {
    // Once a third word has been given, this answerer stays installed for later scans of the same
    // run, even for those without a third word.
    gScanAnswer = UInt16(std::atoi(parts[2].c_str()));
    SetRemoteQuestionAnswerer(AnswerScanQuestion);
  }
  InitEngineGlobals();
  DocWinInfo* doc = NewDocWinInfoRecord();
  // Pascal strings: a length byte of 1, then one letter. The literal is split because A and B are
  // hexadecimal digits and would otherwise be read as part of the \x escape.
  static const UInt8 kA[] = "\x01" "A";
  static const UInt8 kB[] = "\x01" "B";
  // A fourth word "twoway" or "verify" picks the document's kind.
  const std::string kind = parts.size() > 3 ? parts[3] : std::string();
  const UInt16 syncKind = kind == "twoway" ? kSyncKindNoMaster : kind == "verify" ? kSyncKindVerify : kSyncKindMasterCopy;
  // A missing document becomes memFullErr, so err == noErr below also guarantees that doc is not
  // null.
  OSErr err = doc ? InitNewDocWinInfo(doc, syncKind, 0, 0, NewDocumentTexts{kA, kB}) : OSErr(memFullErr);
  // RemoteCopy later tests masterSide for 0 when it decides whether to keep sync information, so
  // the value set here also shapes the copy job.
  if (err == noErr && kind == "twoway") {
    doc->noMaster = 1;
    doc->masterSide = 0;
    doc->masterCopyFlag = 0;
    doc->askEditConflicts = 0;
    doc->askTypeConflicts = 0;
    // The name is a global and is filled only while empty, so a second two-way scan leaves it
    // alone. The size less 1 drops the terminating zero: 10 bytes give length 9, each character
    // widened to 16 bits.
    if (gConflictsFolderName.length == 0) {
      static const char kName[] = "Conflicts";
      gConflictsFolderName.length = sizeof kName - 1;
      for (size_t i = 0; i < sizeof kName - 1; ++i) gConflictsFolderName.unicode[i] = UInt16(kName[i]);
    }
  }
  FSRef ref;
  for (int side = 0; side < 2 && err == noErr; ++side) {
    err = FSPathMakeRef(reinterpret_cast<const UInt8*>(parts[side].c_str()), &ref, nullptr);
    if (err == noErr) err = MakeFolderPathFSRef(side == 0 ? &doc->folderPathA : &doc->folderPathB, &ref);
  }
  if (err != noErr) {
    std::printf("scan setup %d\n", int(err));
    if (doc) {
      DisposeDocHandles(doc);
      DisposeDocWinInfoRecord(doc);
    }
    return;
  }
  doc->runAsRoot = 1;
  // The sizes must be in the document before the scan starts. The "arry" line printed afterwards
  // reads the same two fields again and shows what they hold then.
  doc->lastFileArrayAllocSize = gPresetArraySizes[0];
  doc->lastFolderArrayAllocSize = gPresetArraySizes[1];
  // "aliases": the scan resolves the aliases it meets.
  if (parts.size() > 3 && parts[3] == "aliases") doc->multiItemsOption = 1;
  // "mult": the document syncs one pair of items, "sub" of each side.
  if (kind == "mult" && err == noErr) {
    // Each side of the pair is described by the path of its "sub" item, its name, and the number
    // and creation date of its volume.
    doc->syncMultipleItems = 1;
    doc->multItemsArrayH = NewMultipleItems(1);
    MultipleItemPair* pair = GetMultipleItemPair(doc->multItemsArrayH, 0);
    for (int side = 0; side < 2 && err == noErr; ++side) {
      FolderSpec* spec = side == 0 ? &pair->sideA : &pair->sideB;
      const std::string path = parts[side] + "/sub";
      FSRef item;
      // Zeroed, like volume below, so that the two assignments at the end of the pass store 0
      // rather than stray values when a lookup failed.
      FSCatalogInfo info{};
      err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &item, nullptr);
      if (err == noErr) err = MakeFolderPathFSRef(&spec->pathH, &item);
      if (err == noErr) err = FSGetCatalogInfo(&item, kFSCatInfoVolume, &info, &spec->Name, nullptr, nullptr);
      FSVolumeInfo volume{};
      if (err == noErr) err = FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoCreateDate, &volume, nullptr, nullptr);
      spec->VolumeCreateDate = volume.createDate.lowSeconds;
      spec->VRefNum = info.volume;
    }
    if (err != noErr) std::printf("scan setup %d\n", int(err));
  }
  if (copy) {
    // Modes, owners and groups travel, as a root run of the document asks.
    doc->permissionOptions[0] &= UInt16(~kPermCopyNone);
    doc->permissionOptions[0] |= kPermCopyFilePerms | kPermCopyFolderPerms | kPermCopyOwner;
    doc->aclMode = 2;  // and the access control lists
  }
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  ScanCounts counts{};
  SInt16 errType = 0;
  const Boolean ok = CheckFoldersRemote(&folders, &files, &counts, doc, &errType);
  const ScanTotals& t = counts.totals;
  // A count of -1 means that no array came back at all, which keeps it apart from an array with 0
  // entries.
  std::printf("scan %s errType=%d total=%d perms=%d,%d xattrs=%d acls=%d present=%d,%d bytes=%llu,%llu "
              "folders=%d files=%d\n",
              ok ? "ok" : "fail", int(errType), int(counts.totalItems), int(counts.folderPermsToCopy),
              int(counts.filePermsToCopy), int(counts.extAttrsToCopy), int(counts.aclsToCopy),
              int(t.filesPresentA), int(t.filesPresentB), (unsigned long long)t.bytesPresentA,
              (unsigned long long)t.bytesPresentB, folders ? int(FolderHeader(folders)->count) : -1,
              files ? int(FileHeader(files)->filledFileEntries) : -1);
  std::printf("arry %u %u\n", unsigned(doc->lastFileArrayAllocSize), unsigned(doc->lastFolderArrayAllocSize));
  // Only a scan that succeeded is copied. RemoteCopy has disposed of both arrays when it returns,
  // so the pointers are cleared to keep the lines below from disposing of them twice.
  if (copy && ok) {
    RemoteCopy(doc, folders, files, parts.size() > 2 ? parts[2] : std::string());
    folders = nullptr;
    files = nullptr;
  }
  if (folders) DisposeFolderArray(&folders);
  if (files) DisposeFileArray(&files);
  DisposeDocHandles(doc);
  DisposeDocWinInfoRecord(doc);
}

// Queues the job in the helper, then polls the shared block until the run reports finished or
// stopped. Posted errors are answered from the same loop, and the sync information is fetched at
// the end if the run finished.
static void RemoteCopy(DocWinInfo* doc, FolderArray* folders, FileArray* files, const std::string& action) {
  std::unique_ptr<CopyJob> job = NewClientCopyJob(doc);
  // The conditional covers the whole test: the value is 1 only when conflicts are checked and
  // masterSide is 0. A document with masterSide 1 gets 0 whatever its conflict setting.
  job->keepSyncInfo = doc->dontCheckConflicts == 0 && doc->masterSide == 0 ? 1 : 0;
  job->aclMode = doc->aclMode;
  SyncInfoArray* none = nullptr;
  RemoteCopyRecord record;
  if (action == "nojob") {
    // A request without its parameters: the helper cannot start it.
    record.block = GetSharedMemPtr();
    if (record.block != nullptr) {
      // The check after queuing reads this field, so a value left by an earlier request would look
      // like a refusal of this one. The reset and the closed, empty parameter file both come
      // before the command is announced, since the helper may act on it at once.
      ShmStore(record.block->request.result, SInt32(0));
      OpenShmParamFileForWrite(record.block, kShmParamFileId);
      CloseShmParamFileWrite(record.block, kShmParamFileId);
      AnnounceShmCommand(record.block, RH_CMD_QUEUE_FILES);
    }
  } else {
    record.block = QueueFilesRemote(folders, files, job.get(), &none);
  }
  // The arrays are not used after queuing, so they go here on every path, including a refused
  // request and the "nojob" case that never passed them on.
  if (folders) DisposeFolderArray(&folders);
  if (files) DisposeFileArray(&files);
  if (record.block == nullptr || ShmLoad(record.block->request.result) != 0) {
    std::printf("copy notqueued %d\n", record.block ? int(ShmLoad(record.block->request.result)) : -1);
    return;
  }
  auto status = std::make_unique<CopyStatus>();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point stopAsked{};
  long stopMs = -1;
  int errors = 0;
  UInt32 end = 0;
  // The steady clock is not moved by changes of the system time. If 60 seconds pass without an end
  // flag, end stays 0 and the closing line says "timeout".
  while (end == 0 && Clock::now() - start < std::chrono::seconds(60)) {
    UInt32 flags = 0;
    GetCopyStatusRemote(&record, status.get(), &flags);
    // Any of the three error bits leads to one fetch and one answer. Only "skip" lets the run go
    // on; any other action, or none, cancels it, and the loop then keeps polling until the end
    // flag arrives.
    if ((flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted | kCopyVerifyErrorPosted)) != 0) {
      SInt32 code = 0, number = 0;
      Handle path = nullptr;
      Boolean isFile = false;
      GetCopyErrorsRemote(&record, &code, &number, &path, &isFile);
      if (path) DisposeHandle(path);
      std::printf("copyerror %d %d seq=%u\n", int(code), int(number), unsigned(ShmLoad(record.block->statusSeqEnd)));
      ++errors;
      SetRemoteCopyControl(&record, action == "skip" ? kCopyControlSkip : kCopyControlCancel);
    }
    // "die": the application ends in the middle of the run.
    if (action == "die" && ShmLoad(record.block->statusSeqEnd) > 0) {
      std::printf("copy dying\n");
      std::fflush(stdout);
      _exit(9);
    }
    // A default time point stands for "not asked yet", so the stop is sent only once. The time
    // noted here is the start of the stopms figure.
    if (action == "stop" && stopAsked == Clock::time_point{} && ShmLoad(record.block->statusSeqEnd) > 0) {
      stopAsked = Clock::now();
      SetRemoteCopyControl(&record, kCopyControlStop);
    }
    // Only the two end bits are kept, so error bits cannot end the loop.
    end = flags & (kCopyFinished | kCopyStopped);
    SInt32 result = 0;
    // Tells a run that never began from one that was stopped on the way. It prints its own line
    // and leaves out the closing summary.
    if ((end & kCopyStopped) != 0 && RemoteCopyFailedToStart(&record, &result)) {
      std::printf("copy failedstart %d\n", int(result));
      return;
    }
    usleep(10000);
  }
  // The figure includes the wait between polls, so it can exceed the helper's real stopping time
  // by about 10 ms. It stays -1 when no stop was asked for.
  if (stopAsked != Clock::time_point{})
    stopMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAsked).count());
  const char* siny = "no";
  if ((end & kCopyFinished) != 0) {
    FolderArray* back = nullptr;
    // Either result may be null without the other, so each is disposed of on its own.
    SyncInfoArray* info = GetRemoteSyncInfo(&record, &back);
    if (info != nullptr) siny = "yes";
    if (info) DisposeSyncInfo(&info);
    if (back) DisposeFolderArray(&back);
  }
  // If both end bits are set, "finished" wins over "stopped".
  std::printf("copy %s errors=%d stopms=%ld siny=%s seq=%u\n",
              (end & kCopyFinished) ? "finished" : (end & kCopyStopped) ? "stopped" : "timeout", errors, stopMs,
              siny, unsigned(ShmLoad(record.block->statusSeqEnd)));
}

// The scan front end for host folders A and B with the document's run-as-root
// switch `root` ("on" or "off").
static void FrontEndStep(const std::string& arg) {
  // Splits at the first and last comma. For "/A,/B,on" these are at 2 and 5, so the second path
  // starts at 3 and is 5 - 2 - 1 = 2 characters long. Further commas in between belong to the
  // second path.
  const size_t c1 = arg.find(','), c2 = arg.rfind(',');
  if (c1 == std::string::npos || c2 == c1) {
    std::printf("front usage\n");
    return;
  }
  const std::string paths[2] = {arg.substr(0, c1), arg.substr(c1 + 1, c2 - c1 - 1)};
  InitEngineGlobals();
  DocWinInfo* doc = NewDocWinInfoRecord();
  static const UInt8 kA[] = "\x01" "A";
  static const UInt8 kB[] = "\x01" "B";
  OSErr err = doc ? InitNewDocWinInfo(doc, kSyncKindMasterCopy, 0, 0, NewDocumentTexts{kA, kB}) : OSErr(memFullErr);
  FSRef refs[2];
  FSCatalogInfo info[2]{};
  for (int side = 0; side < 2 && err == noErr; ++side) {
    err = FSPathMakeRef(reinterpret_cast<const UInt8*>(paths[side].c_str()), &refs[side], nullptr);
    if (err == noErr) err = MakeFolderPathFSRef(side == 0 ? &doc->folderPathA : &doc->folderPathB, &refs[side]);
    // CheckFolders wants the volume and node ID of each folder beside its FSRef, so both are
    // looked up here.
    if (err == noErr)
      err = FSGetCatalogInfo(&refs[side], kFSCatInfoVolume | kFSCatInfoNodeID, &info[side], nullptr, nullptr, nullptr);
  }
  if (err == noErr) {
    doc->runAsRoot = arg.substr(c2 + 1) == "on" ? 1 : 0;
    FolderArray* folders = nullptr;
    FileArray* files = nullptr;
    ScanCounts counts{};
    const Boolean ok = CheckFolders(&refs[0], info[0].volume, info[0].nodeID, &refs[1], info[1].volume, info[1].nodeID,
                                    &folders, &files, &counts, doc);
    // ScansInRootHelper is asked about the same document that was just scanned, so the line
    // reports the route as well as the result. This has to happen before the document is disposed
    // of.
    std::printf("front %s %s total=%d\n", ScansInRootHelper(doc) ? "remote" : "local", ok ? "ok" : "fail",
                int(counts.totalItems));
    if (folders) DisposeFolderArray(&folders);
    if (files) DisposeFileArray(&files);
  } else {
    std::printf("front setup %d\n", int(err));
  }
  if (doc) {
    DisposeDocHandles(doc);
    DisposeDocWinInfoRecord(doc);
  }
}

// The copy front end after the scan front end, for host folders A and B with
// the document's run-as-root switch `root` ("on" or "off") and an optional
// action: "stop" stops the run once it has a status, "skip" skips each copy
// error; a fifth word "verify" makes the document a verify-only one.
static void FrontCopyStep(const std::string& arg) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = arg.find(',', start)) != std::string::npos; start = comma + 1)
    parts.push_back(arg.substr(start, comma - start));
  parts.push_back(arg.substr(start));
  if (parts.size() < 3) {
    std::printf("frontcopy usage\n");
    return;
  }
  const std::string action = parts.size() > 3 ? parts[3] : std::string();
  const bool verify = parts.size() > 4 && parts[4] == "verify";
  InitEngineGlobals();
  DocWinInfo* doc = NewDocWinInfoRecord();
  static const UInt8 kA[] = "\x01" "A";
  static const UInt8 kB[] = "\x01" "B";
  OSErr err = doc ? InitNewDocWinInfo(doc, verify ? kSyncKindVerify : kSyncKindMasterCopy, 0, 0,
                                      NewDocumentTexts{kA, kB})
                  : OSErr(memFullErr);
  FSRef refs[2];
  FSCatalogInfo info[2]{};
  for (int side = 0; side < 2 && err == noErr; ++side) {
    err = FSPathMakeRef(reinterpret_cast<const UInt8*>(parts[side].c_str()), &refs[side], nullptr);
    if (err == noErr) err = MakeFolderPathFSRef(side == 0 ? &doc->folderPathA : &doc->folderPathB, &refs[side]);
    if (err == noErr)
      err = FSGetCatalogInfo(&refs[side], kFSCatInfoVolume | kFSCatInfoNodeID, &info[side], nullptr, nullptr, nullptr);
  }
  if (err != noErr) {
    std::printf("frontcopy setup %d\n", int(err));
    return;
  }
  doc->runAsRoot = parts[2] == "on" ? 1 : 0;
  // The none bit is removed as the three copy bits are added, so the options never hold both.
  // NewClientCopyJob copies them into the job, so they must be settled before it runs.
  doc->permissionOptions[0] &= UInt16(~kPermCopyNone);
  doc->permissionOptions[0] |= kPermCopyFilePerms | kPermCopyFolderPerms | kPermCopyOwner;
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  ScanCounts counts{};
  ResetRootHelperLink();
  const Boolean scanned = CheckFolders(&refs[0], info[0].volume, info[0].nodeID, &refs[1], info[1].volume,
                                       info[1].nodeID, &folders, &files, &counts, doc);
  if (!scanned) {
    std::printf("frontcopy scanfailed\n");
    if (folders) DisposeFolderArray(&folders);
    if (files) DisposeFileArray(&files);
    DisposeDocHandles(doc);
    DisposeDocWinInfoRecord(doc);
    return;
  }
  std::unique_ptr<CopyJob> job = NewClientCopyJob(doc);
  SyncInfoArray* syncInfo = nullptr;
  MPCopyRef* ref = QueueFilesToCopy(folders, files, job.get(), &syncInfo);
  // The file array is no longer needed once the job is queued, while the folder array is kept
  // until the run has ended and its ref is gone.
  if (files) DisposeFileArray(&files);
  if (ref == nullptr) {
    std::printf("frontcopy notqueued\n");
    if (folders) DisposeFolderArray(&folders);
    DisposeDocHandles(doc);
    DisposeDocWinInfoRecord(doc);
    return;
  }
  // Noted now because the closing line needs it after the ref has been disposed of.
  const bool remote = ref->record.remote != 0;
  auto status = std::make_unique<CopyStatus>();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  Clock::time_point stopAsked{};
  UInt32 end = 0;
  int errors = 0;
  while (end == 0 && Clock::now() - begin < std::chrono::seconds(60)) {
    UInt32 flags = 0;
    GetMPCopyStatusLocal(ref, status.get(), &flags);
    if ((flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted | kCopyVerifyErrorPosted)) != 0) {
      SInt32 code = 0, number = 0;
      Handle path = nullptr;
      Boolean isFile = false;
      GetMPCopyErrorsLocal(ref, &code, &number, &path, &isFile);
      if (path) DisposeHandle(path);
      ++errors;
      if (action == "skip") SkipMPCopyLocal(ref);
      else CancelMPCopyLocal(ref);
    }
    // Here any non-zero flag counts as the first sign of the run, where RemoteCopy looks at the
    // block's sequence number. The default time point again makes sure the stop is sent once.
    if (action == "stop" && stopAsked == Clock::time_point{} && flags != 0) {
      stopAsked = Clock::now();
      StopMPCopyLocal(ref);
    }
    end = flags & (kCopyFinished | kCopyStopped);
    usleep(10000);
  }
  long stopMs = -1;
  if (stopAsked != Clock::time_point{})
    stopMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAsked).count());
  // A local run's sync information comes through the pointer given to QueueFilesToCopy; a remote
  // run's is fetched below, after it has finished and while the ref still exists.
  const char* siny = syncInfo != nullptr ? "yes" : "no";
  if (remote && (end & kCopyFinished) != 0) {
    FolderArray* back = nullptr;
    SyncInfoArray* info2 = GetRemoteSyncInfo(&ref->record, &back);
    if (info2 != nullptr) siny = "yes";
    if (info2) DisposeSyncInfo(&info2);
    if (back) DisposeFolderArray(&back);
  }
  // The block pointer is saved before the ref goes away. paramCount is read after the disposal, so
  // the line shows the count that is left then; -1 stands for a local run.
  SharedMemBlock* block = remote ? ref->record.block : nullptr;
  DisposeMPCopyLocal(ref);
  std::printf("frontcopy %s %s errors=%d stopms=%ld siny=%s params=%d\n", remote ? "remote" : "local",
              (end & kCopyFinished) ? "finished" : (end & kCopyStopped) ? "stopped" : "timeout", errors, stopMs, siny,
              block != nullptr ? int(ShmLoad(block->paramCount)) : -1);
  if (syncInfo) DisposeSyncInfo(&syncInfo);
  if (folders) DisposeFolderArray(&folders);
  DisposeDocHandles(doc);
  DisposeDocWinInfoRecord(doc);
}

// Runs the steps in order within one process, so the link, the chosen authority, the scan answer
// and the preset sizes carry over from step to step. A step that prints "fail" does not change the
// exit code; 2 means a bad machine root or an unknown step.
int main(int argc, char** argv) {
  // The sandbox root is set before the log and the link are initialised, and before any step runs.
  if (ConfigureMachineRoot(argc, argv) != noErr) return 2;
  InitDebugLog("talvaneApp.log", kTalvaneIdentity);
  InitRootLink();
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step.rfind("--", 0) == 0) continue;
    // Splits at the first '=' only, so "open=/a=b" gives the name "open" and the argument "/a=b".
    // A step without '=' gets an empty argument.
    const size_t eq = step.find('=');
    const std::string name = step.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : step.substr(eq + 1);
    if (name == "alias") {
      std::printf("alias %s\n", MakeAppAlias() ? "ok" : "fail");
    } else if (name == "scan") {
      RemoteScanStep(arg, false);
    } else if (name == "arry") {
      const size_t comma = arg.find(',');
      // "arry=10,4" presets 10 files and 4 folders; without a comma the whole text is the file
      // size and the folder size becomes 0.
      gPresetArraySizes[0] = UInt32(std::strtoul(arg.substr(0, comma).c_str(), nullptr, 10));
      gPresetArraySizes[1] =
          comma == std::string::npos ? 0 : UInt32(std::strtoul(arg.substr(comma + 1).c_str(), nullptr, 10));
    } else if (name == "front") {
      FrontEndStep(arg);
    } else if (name == "frontcopy") {
      FrontCopyStep(arg);
    } else if (name == "copy") {
      RemoteScanStep(arg, true);
    } else if (name == "connect") {
      SharedMemBlock* b = ConnectToRootHelper();
      std::printf("connect %s %s\n", b ? "ok" : "fail", GetSharedMemPath().c_str());
    } else if (name == "show") {
      Show();
    } else if (name == "claim") {
      SharedMemBlock* b = GetSharedMemPtr();
      // An ownerUid of -1 means nobody has claimed the block, and only then is this user's id
      // stored. The printed value is the owner after the attempt, so another user's claim shows up
      // as that user's id; -2 means there is no block.
      if (b && ShmLoad(b->ownerUid) == -1) ShmStore(b->ownerUid, SInt32(getuid()));
      std::printf("claim %d\n", b ? ShmLoad(b->ownerUid) : -2);
    } else if (name == "running") {
      std::printf("running %s\n", IsRootHelperRunning(nullptr) ? "yes" : "no");
    } else if (name == "disconnect") {
      DisconnectFromRootHelper(GetSharedMemPtr(), false);
      std::printf("disconnect done\n");
    } else if (name == "quit") {
      QuitRootHelper();
      std::printf("quit done\n");
    } else if (name == "open") {
      std::printf("open %s\n", OpenSharedMemFile(arg) ? "ok" : "fail");
    } else if (name == "odoc") {
      std::printf("odoc %d\n", int(SendODoc(arg)));
    } else if (name == "odoc2") {
      const size_t comma = arg.find(',');
      // Without a comma both entries are the whole argument, so the same file is named twice.
      std::printf("odoc2 %d\n", int(SendODocList({arg.substr(0, comma), arg.substr(comma + 1)})));
    } else if (name == "pidfile") {
      const pid_t pid = ReadRootHelperPidFile();
      std::printf("pidfile %d %s\n", int(pid), RootHelperBlockPath().c_str());
    } else if (name == "authority") {
      // Any argument other than "cancel" selects the denying authority.
      SetAuthority(arg == "cancel" ? &gCancelling : &gDenying);
      std::printf("authority %s\n", arg.c_str());
    } else if (name == "verify" || name == "verifyask") {
      std::printf("%s %d\n", name.c_str(), VerifyRootHelperPerms(name == "verifyask"));
    } else if (name == "ensuretemp") {
      std::printf("ensuretemp %s\n", EnsureTempFolder() ? "yes" : "no");
    } else if (name == "daemon") {
      PrefsAppInfo app{};
      InitPrefs(GetMachineRoot().c_str(), app, 3900000000u);
      // The preference is stored the other way round: "on" writes 0 to a field that forbids the
      // daemon. The line below prints what UseHelperDaemon makes of it, which need not match the
      // argument.
      if (GetPrefsRecord() != nullptr) GetPrefsRecord()->pNoHelperDaemon = arg == "on" ? 0 : 1;
      std::printf("daemon %s\n", UseHelperDaemon() ? "on" : "off");
    } else if (name == "uninstall") {
      std::printf("uninstall %s\n", UninstallTorvik() ? "yes" : "no");
    } else if (name == "wait") {
      // usleep takes microseconds, so wait=250 sleeps for 250000 of them.
      usleep(useconds_t(std::atoi(arg.c_str())) * 1000);
    } else {
      std::printf("%s unknown\n", name.c_str());
      // Ends the program at once, so the steps after an unknown name are not run.
      return 2;
    }
    // Output to a pipe or file is buffered in full, so each step is flushed for a test that
    // follows along, and no finished line is lost if a later step ends the program with _exit.
    std::fflush(stdout);
  }
  return 0;
}
