// Bootable-copy handlers of the read task.
#include "BootOps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CFDate.h"
#include "CommandRunner.h"
#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "ItemOps.h"
#include "MPCopyInternal.h"
#include "MPCopyLog.h"
#include "TextUtils.h"
#include "UnicodeUtilities.h"
#include "SysCalls.h"

namespace {

// Does the steps that make a copied volume bootable: it gives the destination's root folder the
// source root's owner and mode, makes a top-level folder with its owner, mode and Finder
// information, and blesses a system folder by running a command. Two further jobs are only handed
// to the write task as messages. The handlers take volumes, names and folder indexes from the
// context and share its pathBuffer, which holds one path at a time, so what is needed from the
// source is read before the destination's path is made. Failures on the disk and folder steps are
// posted as read errors, those of blessing and messaging only logged.
inline constexpr SInt32 kRootDir = 2;

// The root folder of a volume; nsvErr for volume reference 0.
OSErr RootFolderRef(FSVolumeRefNum vRefNum, FSRef* ref) {
  // Reference 0 is turned away before any lookup, so the caller gets an error and ref is not
  // written.
  if (vRefNum == 0) return nsvErr;
  return MakeFolderFSRef(vRefNum, kRootDir, ref);
}

std::string HostName(const HFSUniStr255* name) {
  std::string out;
  // An empty string stands for a failed conversion. DoCopyBootFolder then refuses to make the
  // folder, and MakeBlessArgs leaves the label out.
  if (HFSUniStr255ToHostName(*name, &out) != noErr) out.clear();
  return out;
}

}  // namespace

// Adds a separator and a Pascal string to a C path in place. A false result has two meanings for
// path: without enough room it is untouched, but with a length byte of 255 it has already gained
// the trailing '/'.
Boolean AppendPStrToPath(char* path, size_t size, ConstStr255Param name) {
  const size_t length = std::strlen(path);
  // A length of 255 marks a name that did not fit its conversion: only the
  // separator goes on, and the caller is told that the name did not.
  const size_t nameLength = name[0] == 255 ? 0 : name[0];
  // Counts the separator, the name and the closing null: "/Volumes/A" (10) plus "System" (6) needs
  // a buffer of 10 + 1 + 6 + 1 = 18 bytes.
  if (length + 1 + nameLength + 1 > size) return false;
  path[length] = '/';
  std::memcpy(path + length + 1, name + 1, nameLength);
  path[length + 1 + nameLength] = '\0';
  return name[0] != 255;
}

void DoCopyBootSrcDiskPerms(MPCopyContext* ctx) {
  // Owner and mode go together here: when owners are not copied, the root's mode is left alone as
  // well.
  if (!ctx->setOwners) {
    ctx->readState = kReadStateNextElement;
    return;
  }
  ctx->readState = kReadStateBootDiskPerms;
  OSErr err = RootFolderRef(ctx->readFSSVRefNum, &ctx->readFileRef);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootSrcDiskPerms: ERROR ^1, couldn't get source disk root folder FSRef!", err);
    SetCopyReadError(ctx, err, 5, nullptr, &ctx->readFSSName);
    return;
  }
  err = FSRefMakePath(&ctx->readFileRef, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer);
  if (err) {
    SetCopyReadError(ctx, err, 5, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  struct stat st;
  // st keeps the source's owner and mode from here on, since pathBuffer is about to be reused for
  // the destination.
  if (lstat(ctx->pathBuffer, &st) != 0) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootSrcDiskPerms: ERROR ^1 from 'stat' getting permissions of src disk!", errno);
    SetCopyReadError(ctx, -1, 25, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  LogMessage(8, "MPCopy:DoCopyBootSrcDiskPerms: Source disk permissions = ^o1, owner = ^2, group = ^3.",
             SInt32(st.st_mode & 07777), SInt32(st.st_uid), SInt32(st.st_gid));
  FSRef dest;
  err = RootFolderRef(ctx->readFileDescription.destVRefNum, &dest);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootSrcDiskPerms: ERROR ^1, couldn't get FSRef for root folder of dest disk!", err);
    SetCopyReadError(ctx, err, 7, nullptr, &ctx->readFSSName);
    return;
  }
  // The root stays unlocked: a bootable volume's root is never locked.
  (void)UnlockItemIfLocked(&dest, "MPCopy:DoCopyBootSrcDiskPerms");
  err = FSRefMakePath(&dest, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer);
  if (err) {
    SetCopyReadError(ctx, err, 19, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  // Owner and mode are both set through this one descriptor, so they reach the same folder even if
  // the path changes in between. Anything but a real folder fails the open.
  const int fd = gSysCalls.open(ctx->pathBuffer, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // A failed open and a failed owner change share this branch and error 21, hence the check before
  // the close.
  if (fd < 0 || gSysCalls.fchown(fd, st.st_uid, st.st_gid) != 0) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootSrcDiskPerms: ERROR ^1 from 'chown' setting owner and group of dest disk to ^2 & ^3!",
               errno, SInt32(st.st_uid), SInt32(st.st_gid));
    if (fd >= 0) gSysCalls.close(fd);
    SetCopyReadError(ctx, -1, 21, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  // Owner first: the mode (with any set-id bit) is applied to the final owner.
  const int rc = gSysCalls.fchmod(fd, st.st_mode & 07777);
  // Kept because the close that follows may change errno before it is logged.
  const int e = errno;
  gSysCalls.close(fd);
  if (rc != 0) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootSrcDiskPerms: ERROR ^1 from 'chmod' setting mode bits of dest disk '^v1'!", e);
    SetCopyReadError(ctx, -1, 20, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  ctx->readState = kReadStateNextElement;
}

void DoCopyBootFolder(MPCopyContext* ctx) {
  ctx->readState = kReadStateCopyBootFolder;
  ctx->copyAction = CREATING_FOLDERS_ACTION;
  OSErr err = RootFolderRef(ctx->readFSSVRefNum, &ctx->readFileRef);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootFolder: ERROR ^1, couldn't get source folder FSRef!", err);
    SetCopyReadError(ctx, err, 5, nullptr, &ctx->readFSSName);
    return;
  }
  FSRef srcFolder, destRoot;
  // The folder is looked up directly below the source's root, so readFSSName has to be the name of
  // a top-level item.
  err = FSMakeFSRefUnicode(&ctx->readFileRef, ctx->readFSSName.length, ctx->readFSSName.unicode, 0, &srcFolder);
  if (err) {
    SetCopyReadError(ctx, err, 5, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  err = RootFolderRef(ctx->readFileDescription.destVRefNum, &destRoot);
  if (err) {
    SetCopyReadError(ctx, err, 7, nullptr, &ctx->readFSSName);
    return;
  }
  // The lookups above still run without setOwners, so a missing volume or source folder is
  // reported, but no folder is made.
  if (!ctx->setOwners) {
    ctx->readState = kReadStateNextElement;
    return;
  }
  err = FSRefMakePath(&srcFolder, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer);
  if (err) {
    SetCopyReadError(ctx, err, 24, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  struct stat st;
  // lstat looks at the item itself, so a link to a folder fails the S_ISDIR test and is not taken
  // for the folder.
  if (lstat(ctx->pathBuffer, &st) != 0 || !S_ISDIR(st.st_mode)) {
    LogMessage(kLogClassError, "MPCopy:DoReadOwnerUID_GID: 'stat' returned ERROR ^1", errno);
    SetCopyReadError(ctx, -1, 25, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  // Finder information is optional: if it cannot be read, the folder is made without it and no
  // error is posted.
  FSCatalogInfo finder{};
  const Boolean haveFinder =
      FSGetCatalogInfo(&srcFolder, kFSCatInfoFinderInfo, &finder, nullptr, nullptr, nullptr) == noErr;
  err = FSRefMakePath(&destRoot, reinterpret_cast<UInt8*>(ctx->pathBuffer), sizeof ctx->pathBuffer);
  if (err) {
    SetCopyReadError(ctx, err, 19, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  // Taken before the folder is made, as mkdirat needs the name in the host's form rather than as
  // HFS Unicode.
  const std::string name = HostName(&ctx->readFSSName);
  // Made and set up relative to the root's descriptor: nothing planted
  // under the root (a link in place of the name) is ever followed.
  const int rootFD = gSysCalls.open(ctx->pathBuffer, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // The name must be one path component: a '/' in it would reach below or outside the root.
  // mkdirat also fails if something of that name exists, so an existing item is never taken over.
  // Mode 0700 keeps others out until the final owner and mode are set.
  if (rootFD < 0 || name.empty() || name.find('/') != std::string::npos ||
      gSysCalls.mkdirat(rootFD, name.c_str(), 0700) != 0) {
    LogMessage(kLogClassError, "MPCopy:DoCopyBootFolder: ERROR ^1 from 'mkdir' creating boot folder!", errno);
    if (rootFD >= 0) gSysCalls.close(rootFD);
    SetCopyReadError(ctx, -1, 8, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  // Opened relative to the root's descriptor, which can then be closed. A failure is not tested
  // until the owner is set below.
  const int fd = gSysCalls.openat(rootFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  gSysCalls.close(rootFD);
  if (haveFinder) {
    // The path of the folder just made: the root's path, '/' and its name.
    Str255 pname;
    // The length must fit one byte, so longer names are cut to 255, the very value
    // AppendPStrToPath refuses. A name of 255 bytes or more thus loses only its Finder
    // information.
    pname[0] = UInt8(name.size() > 255 ? 255 : name.size());
    std::memcpy(pname + 1, name.data(), pname[0]);
    FSRef made;
    // pathBuffer still holds the destination root's path here, and the name is added to it. The
    // tests stop at the first failure, so made is used only once it has been filled in.
    if (!AppendPStrToPath(ctx->pathBuffer, sizeof ctx->pathBuffer, pname) ||
        FSPathMakeRef(reinterpret_cast<const UInt8*>(ctx->pathBuffer), &made, nullptr) != noErr ||
        FSSetCatalogInfo(&made, kFSCatInfoFinderInfo, &finder) != noErr)
      LogMessage(kLogClassError, "MPCopy:DoCopyBootFolder: ERROR setting Finder catalog info for the new boot folder!");
  }
  // Also catches the failed openat above, so both end in error 21.
  if (fd < 0 || gSysCalls.fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (fd >= 0) gSysCalls.close(fd);
    SetCopyReadError(ctx, -1, 21, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  // Replaces the temporary 0700. It comes after the owner because changing the owner may clear
  // set-id bits.
  const int rc = gSysCalls.fchmod(fd, st.st_mode & 07777);
  gSysCalls.close(fd);
  if (rc != 0) {
    SetCopyReadError(ctx, -1, 20, &ctx->readFileRef, &ctx->readFSSName);
    return;
  }
  ctx->readState = kReadStateNextElement;
}

std::vector<std::string> MakeBlessArgs(Boolean os9, SInt32 sysVersionNo, const std::string& folderPath,
                                       const std::string& volumeName) {
  // The value 0x104F still gets the single-dash options; 0x1050 is the first to get the
  // double-dash ones.
  const Boolean dashes = sysVersionNo > 0x104F;
  std::vector<std::string> argv{kBlessProgram};
  if (os9) {
    // The OS 9 form uses single dashes whatever the system version; only its label option follows
    // dashes.
    argv.insert(argv.end(), {"-bootBlocks", "-folder9", folderPath});
  } else {
    argv.insert(argv.end(), {dashes ? "--folder" : "-folder", folderPath});
  }
  if (!volumeName.empty()) {
    const std::string label = dashes ? "--label" : "-label";
    // The length the command text would have with the label, each part preceded by a space: 50
    // characters so far, "--label" and "Backup" give 50 + 1 + 7 + 1 + 6 = 65.
    const size_t text = CommandLineText(argv).size() + 1 + label.size() + 1 + volumeName.size();
    // Both limits include their end value. A name that breaks either is logged and left out, and
    // the folder is still blessed, only without a label.
    if (volumeName.size() <= 600 && text <= kMaxBlessCommandText) {
      argv.push_back(label);
      argv.push_back(volumeName);
    } else {
      LogMessage(kLogClassError, "MPCopy:AppendBlessedFolderVolumeName: Converted UTF8 name of volume '^v1' is too long (^1 chars) to append to bless command (^2 chars)!",
                 SInt32(volumeName.size()), SInt32(text));
    }
  }
  return argv;
}

namespace {

// The name of the volume that holds `folder`, UTF-8; empty when unknown.
std::string VolumeNameOf(const FSRef* folder) {
  FSCatalogInfo info{};
  // Goes from the folder to its volume reference and from there to the name. A failure at either
  // step gives an empty name, which means a command without a label.
  if (OSErr err = FSGetCatalogInfo(folder, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr)) {
    LogMessage(256, "MPCopy:AppendBlessedFolderVolumeName: Error ^1 from 'FSGetCatalogInfo' while getting volume of folder to bless.", err);
    return {};
  }
  HFSUniStr255 name{};
  if (OSErr err = FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, &name, nullptr)) {
    LogMessage(256, "MPCopy:AppendBlessedFolderVolumeName: Error ^1 from 'FSGetVolumeInfo' while getting name of volume to bless, vRef = ^2.",
               err, info.volume);
    return {};
  }
  return HostName(&name);
}

// Dates the "Extensions" folder beside the blessed folder with now.
void TouchExtensionsFolder(const FSRef* blessed) {
  FSRef parent, ext;
  // Only the parent is asked for. For the CoreServices folder of Mac OS X that is /System/Library,
  // so the folder dated is /System/Library/Extensions.
  OSErr err = FSGetCatalogInfo(blessed, kFSCatInfoNone, nullptr, nullptr, nullptr, &parent);
  static const HFSUniStr255 kExtensions = {10, {'E', 'x', 't', 'e', 'n', 's', 'i', 'o', 'n', 's'}};
  // Each step runs only if those before it succeeded, so the first error falls through to the one
  // log line at the end.
  if (!err) err = FSMakeFSRefUnicode(&parent, kExtensions.length, kExtensions.unicode, 0, &ext);
  FSCatalogInfo info{};
  if (!err) err = FSGetCatalogInfo(&ext, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr);
  if (!err) {
    err = OSErr(UCConvertCFAbsoluteTimeToUTCDateTime(CFAbsoluteTimeGetCurrent(), &info.contentModDate));
    if (!err) err = FSSetCatalogInfo(&ext, kFSCatInfoContentMod, &info);
  }
  if (err)
    LogMessage(256, "MPCopy:DoBlessSystemFolder: Error ^1 setting the mod date of the 'Extensions' folder.", err);
  else
    LogMessage(0x80000000, "MPCopy:DoBlessSystemFolder: Successfully set mod date for the Extensions folder.");
}

}  // namespace

void DoBlessSystemFolder(MPCopyContext* ctx) {
  const Boolean os9 = (ctx->opWord & OP_CODE_MASK) == BLESS_OS9_FOLDER;
  // Set at once because nothing below posts a read error: a folder that cannot be blessed is
  // logged and the copy goes on.
  ctx->readState = kReadStateNextElement;
  if (OSErr err = FSRefMakePath(&ctx->readFolderFSRef, reinterpret_cast<UInt8*>(ctx->pathBuffer),
                                sizeof ctx->pathBuffer)) {
    LogMessage(256, "MPCopy:DoBlessSystemFolder: Error ^1 from 'FSRefMakePath' while getting target path.", err);
    return;
  }
  LogMessage(0x80000000, os9 ? "MPCopy:DoBlessSystemFolder: Blessing OS 9 System Folder..."
                             : "MPCopy:DoBlessSystemFolder: Blessing OS X 'CoreServices' folder...");
  // The path is copied into the argument list as a string, so the command no longer depends on
  // pathBuffer.
  const std::vector<std::string> argv =
      MakeBlessArgs(os9, ctx->sysVersionNo, ctx->pathBuffer, VolumeNameOf(&ctx->readFolderFSRef));
  // This text serves the log only; the command is run from argv, where path and volume name stay
  // separate arguments.
  const std::string text = CommandLineText(argv);
  LogCStrings(text.c_str(), nullptr, nullptr);
  LogMessage(0x80000000, "MPCopy:DoBlessSystemFolder: Blessing the system folder, cmd = '^v1'");
  const int status = RunCommand(argv);
  if (status != 0)
    LogMessage(256, "MPCopy:DoBlessSystemFolder: Error ^1 from 'system' call while blessing the CoreServices folder.",
               status);
  // Done whatever the command's status was.
  TouchExtensionsFolder(&ctx->readFolderFSRef);
}

void DoPassDeleteCmd(MPCopyContext* ctx) {
  ctx->readState = kReadStatePassDelete;
  // The read task deletes nothing itself; it sends the index of the folder being read to the write
  // task. If the message cannot be posted, that is logged and the element still counts as done.
  if (OSStatus err = PostWriteMessage(ctx, DELETE_EX_FILES_MSG, UInt32(ctx->readFolderIndex), 0))
    LogMessage(kLogClassError, "MPCopy:DoPassDeleteCmd: error ^1 from 'MPNotifyQueue(DELETE_EX_FILES_MSG)' !", err);
  ctx->readState = kReadStateNextElement;
}

void DoPassUpdateDyldCmd(MPCopyContext* ctx) {
  ctx->readState = kReadStatePassUpdateDyld;
  // Unlike the delete message this one carries the destination folder's index, since the work
  // concerns the copied system.
  if (OSStatus err = PostWriteMessage(ctx, UPDATE_DYLD_CACHE_MSG,
                                      UInt32(ctx->readFileDescription.destFolderIndex), 0))
    LogMessage(kLogClassError, "MPCopy:DoPassUpdateDyldCmd: error ^1 from 'MPNotifyQueue(UPDATE_DYLD_CACHE_MSG)' !", err);
  ctx->readState = kReadStateNextElement;
}

void RegisterBootCommandStandIns() {
  // The registered function ignores its arguments and returns 0, the status that
  // DoBlessSystemFolder takes for success.
  RegisterCommandStandIn(kBlessProgram, [](const std::vector<std::string>&, const CommandOptions&) { return 0; });
}
