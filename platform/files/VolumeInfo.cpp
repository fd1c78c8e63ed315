// FSGetVolumeInfo, FSUnmountVolumeSync and the volume's device name.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CFString.h"
#include "FilesInternal.h"
#include "FolderFds.h"
#include "TextUtils.h"

namespace {

// Saturates instead of wrapping: 5,000,000,000 blocks report as 4294967295, not as the low 32
// bits, 705032704.
UInt32 Clamp32(UInt64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : UInt32(v); }

OSErr FillVolumeInfo(const VolumeEntry& vol, FSVolumeInfoBitmap whichInfo, FSVolumeInfo* info) {
  std::memset(info, 0, sizeof *info);
  struct statx x;
  if (statx(AT_FDCWD, vol.hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
            &x) != 0)
    return nsvErr;
  struct timespec ts;
  // The file system need not record a birth time; the mask says whether stx_btime was filled in,
  // and without it the modification time stands in.
  if (x.stx_mask & STATX_BTIME) {
    ts.tv_sec = x.stx_btime.tv_sec;
    ts.tv_nsec = x.stx_btime.tv_nsec;
  } else {
    ts.tv_sec = x.stx_mtime.tv_sec;
    ts.tv_nsec = x.stx_mtime.tv_nsec;
  }
  info->createDate = UTCFromTimespec(ts);
  ts.tv_sec = x.stx_mtime.tv_sec;
  ts.tv_nsec = x.stx_mtime.tv_nsec;
  info->modifyDate = UTCFromTimespec(ts);
  struct statvfs sv;
  if (statvfs(vol.hostPath.c_str(), &sv) != 0) return LastErrno();
  // statvfs counts blocks in units of f_frsize; f_bsize serves only when that is zero. With
  // 4096-byte units, 1000 blocks give 4096000 total bytes.
  const UInt64 block = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  info->totalBytes = UInt64(sv.f_blocks) * block;
  // f_bavail leaves out the blocks reserved for privileged processes, so free space is what an
  // ordinary process can use.
  info->freeBytes = UInt64(sv.f_bavail) * block;
  info->blockSize = UInt32(block);
  info->totalBlocks = Clamp32(sv.f_blocks);
  info->freeBlocks = Clamp32(sv.f_bavail);
  info->rsrcClumpSize = info->dataClumpSize = UInt32(block);
  if (vol.readOnly) info->flags |= kFSVolFlagHardwareLockedMask;
  if (vol.isStartup) info->flags |= kFSVolFlagDefaultVolumeMask;
  info->filesystemID = kFSVolumeFilesystemID;
  info->signature = kHFSPlusSigWord;
  return noErr;
}

// The device of the mount whose mount point is `path`, from /proc/self/mounts.
std::string MountSource(const std::string& path) {
  std::ifstream in("/proc/self/mounts");
  std::string line, found;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, target;
    fields >> source >> target;
    if (target == path) found = source;  // the last mount on a point is the visible one
  }
  return found;
}

}  // namespace

OSErr FSGetVolumeInfo(FSVolumeRefNum volume, ItemCount volumeIndex, FSVolumeRefNum* actualVolume,
                      FSVolumeInfoBitmap whichInfo, FSVolumeInfo* info, HFSUniStr255* volumeName,
                      FSRef* rootDirectory) {
  // A positive index wins over the reference number. VolumeAtIndex rescans on each call, while
  // FindVolume rescans only for a list not yet scanned or a number it lacks.
  auto vol = volumeIndex > 0 ? VolumeAtIndex(volumeIndex) : FindVolume(volume);
  if (!vol) return nsvErr;
  if (actualVolume) *actualVolume = vol->vRefNum;
  if (info && whichInfo != kFSVolInfoNone)
    if (OSErr err = FillVolumeInfo(*vol, whichInfo, info)) return err;
  if (volumeName)
    if (OSErr err = HostNameToHFSUniStr255(vol->name.data(), vol->name.size(), volumeName))
      return err;
  if (rootDirectory) {
    ResolvedItem root;
    if (OSErr err = ResolvePath(vol->hostPath, &root)) return err;
    MakeRefForItem(root, rootDirectory);
  }
  return noErr;
}

OSErr FSUnmountVolumeSync(FSVolumeRefNum vRefNum, OptionBits flags, SInt32* dissenter) {
  if (dissenter) *dissenter = 0;
  auto vol = FindVolume(vRefNum);
  if (!vol) return nsvErr;
  // Tested before isMountPoint, which is also true for the startup volume: the other way round,
  // the machine root would go on to umount2.
  if (vol->isStartup) return fBsyErr;
  if (!vol->isMountPoint) return noErr;
  ResetFolderFds();  // a descriptor held on one of its folders keeps it busy
  if (umount2(vol->hostPath.c_str(), UMOUNT_NOFOLLOW) != 0) return LastErrno();
  // Drops the list so that the next lookup scans again; vol stays valid because it shares
  // ownership of its entry.
  ResetVolumes();
  return noErr;
}

OSErr FSGetDiskIDForVolume(FSVolumeRefNum vRefNum, char* buf, size_t bufSize) {
  if (!buf || bufSize == 0) return paramErr;
  auto vol = FindVolume(vRefNum);
  if (!vol) return nsvErr;
  std::string source = vol->isMountPoint ? MountSource(vol->hostPath) : std::string();
  // "/dev/sda1" becomes "sda1", while a source such as "tmpfs" stays whole. Stripping comes before
  // the empty test, so a source with nothing after the prefix also gets the fallback name.
  if (source.compare(0, 5, "/dev/") == 0) source.erase(0, 5);
  if (source.empty()) source = vol->isStartup ? "root" : vol->name;
  // The extra byte is the terminator: "sda1" needs 5. A short buffer is left untouched, never
  // given a cut name.
  if (source.size() + 1 > bufSize) return buffersTooSmall;
  std::memcpy(buf, source.c_str(), source.size() + 1);
  return noErr;
}

OSStatus FSCopyDiskIDForVolume(FSVolumeRefNum vRefNum, CFStringRef* diskID) {
  // Past this check, every failure leaves *diskID null; on success the caller owns the string and
  // must release it.
  if (!diskID) return paramErr;
  *diskID = nullptr;
  char buf[256];
  if (OSErr err = FSGetDiskIDForVolume(vRefNum, buf, sizeof buf)) return err;
  *diskID = CFStringCreateWithCString(nullptr, buf, kCFStringEncodingUTF8);
  return *diskID ? OSStatus(noErr) : OSStatus(memFullErr);
}
