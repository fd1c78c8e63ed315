/*
 * Mounts the volumes described by files that arrive in an open-documents event. DoAEOpenDoc checks
 * the sender and the event, turns each file reference into a path and hands it to MountWithFile
 * with the process-wide mounter. MountWithFile reads the file into memory, leaves only this
 * process's ID in it, and builds a mount block with the unscrambled user name and password put in.
 * The mounter, MountWithGio unless another was set, gets that block; a negative volume number
 * afterwards counts as mounted, and the file is then removed.
 */
#include "Ostrabel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CarbonEvents.h"
#include "Files.h"
#include "MacErrors.h"
#include "MountFile.h"
#include "SysCalls.h"

namespace {

// Reads a length byte and the text after it, cut to what the buffer holds: a length of 40 with
// room 10 gives 9 characters. `room` must be at least 1.
std::string PString(const UInt8* p, size_t room) {
  size_t length = p[0];
  if (length + 1 > room) length = room - 1;
  return std::string(reinterpret_cast<const char*>(p + 1), length);
}

// The name at a block offset, or "" when it does not lie in the block.
std::string BlockString(const std::vector<UInt8>& block, size_t fieldOffset) {
  // Offsets count from the block's start. The check below leaves PString at least one byte to
  // read.
  const SInt16 at = ReadHost16(block.data() + fieldOffset);
  if (at <= 0 || static_cast<size_t>(at) >= block.size()) return {};
  return PString(block.data() + at, block.size() - static_cast<size_t>(at));
}

VolumeMounter& Mounter() {
  static VolumeMounter mounter = MountWithGio;
  return mounter;
}

}  // namespace

// An empty mounter puts MountWithGio back, so the stored one can be called without a test.
void SetOstrabelMounter(VolumeMounter mounter) {
  Mounter() = mounter ? std::move(mounter) : VolumeMounter(MountWithGio);
}

OSErr DoAEOpenDoc(const AppleEvent* event, AppleEvent*, SRefCon) {
  // An event from another process carries its sender's user: only this
  // program's own user may have it read and mount a file (one from this
  // process has no sender attribute).
  SInt32 sender = 0;
  DescType type = 0;
  Size size = 0;
  const OSErr senderErr =
      AEGetAttributePtr(event, keySenderUIDAttr, typeSInt32, &type, &sender, sizeof sender, &size);
  if (senderErr != errAEDescNotFound &&
      (senderErr != noErr || size != sizeof sender || sender != static_cast<SInt32>(getuid())))
    return errAEEventNotHandled;
  AEDescList files;
  AEInitializeDesc(&files);
  // Asking for a list turns a single file into a list of one item, so the loop below serves both.
  OSErr err = AEGetParamDesc(event, keyDirectObject, typeAEList, &files);
  if (err != noErr) return err;
  DescType missedType = 0;
  Size missedSize = 0;
  AEKeyword missed = 0;
  // Success here is the bad case: it means the event holds a required parameter that was not read.
  // Only errAEDescNotFound lets the event through.
  err = AEGetAttributePtr(event, keyMissedKeywordAttr, typeWildCard, &missedType, &missed,
                          sizeof missed, &missedSize);
  if (err == noErr) {
    (void)AEDisposeDesc(&files);
    return errAEParamMissed;
  }
  if (err != errAEDescNotFound) {
    (void)AEDisposeDesc(&files);
    return err;
  }
  long count = 0;
  err = AECountItems(&files, &count);
  for (long i = 1; err == noErr && i <= count; ++i) {
    FSRef ref;
    AEKeyword keyword = 0;
    DescType refType = 0;
    Size refSize = 0;
    err = AEGetNthPtr(&files, i, typeFSRef, &keyword, &refType, &ref, sizeof ref, &refSize);
    // The error ends the loop through its condition and becomes the handler's result; a failed
    // path or mount does not.
    if (err != noErr) continue;
    UInt8 path[2048] = {};
    if (const OSErr pathErr = FSRefMakePath(&ref, path, sizeof path); pathErr != noErr) {
      std::fprintf(stderr, "error %d from 'FSRefMakePath' on mount description file, check the path.",
                   pathErr);
    } else {
      (void)MountWithFile(reinterpret_cast<const char*>(path), Mounter());
    }
    QuitApplicationEventLoop();
  }
  (void)AEDisposeDesc(&files);
  return err;
}

int MountWithFile(const std::string& path, const VolumeMounter& mounter) {
  // Opened for writing too, as the same descriptor later takes the process ID. A link in the
  // file's place fails with ELOOP.
  const int fd = gSysCalls.open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ELOOP) {
      std::fprintf(stderr, "error %d from 'stat' on mount description file, check the path.", err);
      return kStatFailed;
    }
    std::fprintf(stderr, "can't open mount description file, check the path.");
    return kOpenFailed;
  }
  // Asked of the open descriptor, so the checks concern the very file that is read, even if the
  // path is given to another one meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    std::fprintf(stderr, "error %d from 'stat' on mount description file, check the path.", errno);
    gSysCalls.close(fd);
    return kStatFailed;
  }
  // Mode 0600 passes; 0640 leaves 040 under the mask and is refused. A link count other than 1
  // means the file has a second name.
  if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0 ||
      st.st_nlink != 1) {
    std::fprintf(stderr, "mount description file is not this user's own, can't run.");
    gSysCalls.close(fd);
    return kNotOwnFile;
  }
  // The fields at fixed offsets are read below without another size check, so this minimum has to
  // cover them.
  if (st.st_size < static_cast<off_t>(kMountFileMinimumSize)) {
    std::fprintf(stderr, "mount description file size is %d, should be > %d, can't run.",
                 static_cast<int>(st.st_size), static_cast<int>(kMountFileMinimumSize));
    gSysCalls.close(fd);
    return kFileTooShort;
  }
  std::vector<UInt8> file(static_cast<size_t>(st.st_size));
  const ssize_t got = gSysCalls.pread(fd, file.data(), file.size(), 0);
  if (got != static_cast<ssize_t>(file.size())) {
    std::fprintf(stderr, "can't read mount description file, actual bytes read = %d, should be %d.",
                 static_cast<int>(got), static_cast<int>(file.size()));
    gSysCalls.close(fd);
    return kReadFailed;
  }
  // The application finds this process through the file.
  const UInt32 pid = static_cast<UInt32>(getpid());
  // High byte first whatever the machine's order: ID 4660, 0x1234, is written as 00 00 12 34.
  const UInt8 pidBytes[4] = {static_cast<UInt8>(pid >> 24), static_cast<UInt8>(pid >> 16),
                             static_cast<UInt8>(pid >> 8), static_cast<UInt8>(pid)};
  // Must come after the read, as truncating drops the description from the file. A failure is only
  // reported, and the mount goes on.
  if (gSysCalls.ftruncate(fd, 0) != 0 || gSysCalls.pwrite(fd, pidBytes, 4, 0) != 4)
    std::fprintf(stderr, "can't write pid to mount description file, errno = %d.", errno);
  gSysCalls.close(fd);

  UInt32 volumeID;
  std::memcpy(&volumeID, file.data() + kMountFileVolumeIDOffset, 4);
  UInt8* userSlot = file.data() + kMountFileUserSlotOffset;
  UInt8* passwordSlot = file.data() + kMountFilePasswordSlotOffset;
  // Unscrambled in place: from here on the buffer holds the plain name and password, so the
  // returns below zero it first.
  UnscrambleCredentialSlot(userSlot, volumeID);
  UnscrambleCredentialSlot(passwordSlot, volumeID);

  // The mount block must lie wholly in the file, its name and password fields in it.
  const SInt16 length = ReadHost16(file.data() + kMountFileInfoOffset + kAFPLengthOffset);
  // A zero or negative length becomes 0 and fails the header test, so the offsets are not read.
  const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  bool blockOk = n >= kAFPHeaderSize && kMountFileInfoOffset + n <= file.size();
  SInt16 userAt = 0;
  SInt16 passwordAt = 0;
  if (blockOk) {
    userAt = ReadHost16(file.data() + kMountFileInfoOffset + kAFPUserNameOffset);
    passwordAt = ReadHost16(file.data() + kMountFileInfoOffset + kAFPUserPasswordOffset);
    blockOk = userAt > 0 && static_cast<size_t>(userAt) + kAFPUserNameFieldSize <= n &&
              passwordAt > 0 && static_cast<size_t>(passwordAt) + kAFPPasswordFieldSize <= n;
  }
  if (!blockOk) {
    std::fprintf(stderr, "mount information does not lie in the mount description file, can't run.");
    std::memset(file.data(), 0, file.size());
    return kBadMountInfo;
  }

  // The 32 spare bytes take a length byte and up to 31 characters of a password too long for its
  // own field.
  std::vector<UInt8> block(n + 32, 0);
  std::memcpy(block.data(), file.data() + kMountFileInfoOffset, n);
  const UInt8 passwordLength = passwordSlot[0] > 31 ? 31 : passwordSlot[0];
  // Up to 8 characters go into the block's own field. A longer password goes to the end, with
  // offset and length changed to match: with n = 200 and 12 characters, the length byte is at 200,
  // the text at 201 to 212, the offset is 200 and the block's length 232.
  if (passwordLength <= 8) {
    block[static_cast<size_t>(passwordAt)] = passwordLength;
    std::memcpy(block.data() + passwordAt + 1, passwordSlot + 1, passwordLength);
  } else {
    block[n] = passwordLength;
    std::memcpy(block.data() + n + 1, passwordSlot + 1, passwordLength);
    WriteHost16(block.data() + kAFPUserPasswordOffset, static_cast<SInt16>(n));
    WriteHost16(block.data() + kAFPLengthOffset, static_cast<SInt16>(n + 32));
  }
  // Without the spare bytes the block's size again equals the length it states.
  if (passwordLength <= 8) block.resize(n);
  const UInt8 userLength = userSlot[0] > 31 ? 31 : userSlot[0];
  block[static_cast<size_t>(userAt)] = userLength;
  std::memcpy(block.data() + userAt + 1, userSlot + 1, userLength);
  WriteHost16(block.data() + kAFPFlagsOffset,
              static_cast<SInt16>(ReadHost16(block.data() + kAFPFlagsOffset) | 1));

  // The file's number is replaced only when the mounter succeeds; the sign of what results decides
  // below.
  SInt16 vRefNum = ReadHost16(file.data() + kMountFileVRefNumOffset);
  SInt16 mounted = 0;
  if (mounter(block, &mounted) == noErr) vRefNum = mounted;
  std::memset(file.data(), 0, file.size());
  std::memset(block.data(), 0, block.size());
  if (vRefNum < 0) {
    gSysCalls.unlinkat(AT_FDCWD, path.c_str(), 0);
    return kMountedAndRemoved;
  }
  return kNotMounted;
}

OSErr MountWithGio(const std::vector<UInt8>& block, SInt16* vRefNum) {
  const std::string server = BlockString(block, kAFPServerNameOffset);
  const std::string volume = BlockString(block, kAFPVolumeNameOffset);
  const std::string user = BlockString(block, kAFPUserNameOffset);
  const std::string password = BlockString(block, kAFPUserPasswordOffset);
  // These parts are joined into one address, so characters that would move its borders are
  // refused: in a user "a@b", the "b" would read as the server's start.
  if (server.empty() || server.find_first_of("/@ ") != std::string::npos ||
      volume.find('/') != std::string::npos || user.find_first_of("/@:") != std::string::npos)
    return paramErr;
  std::string location = "afp://";
  if (!user.empty()) location += user + "@";
  location += server + "/" + volume;
  int input[2];
  // Close-on-exec keeps the pipe's write end out of gio, which otherwise would not see the end of
  // its input. The copy dup2 makes as descriptor 0 stays open.
  if (pipe2(input, O_CLOEXEC) != 0) return ioErr;
  const pid_t child = fork();
  if (child < 0) {
    close(input[0]);
    close(input[1]);
    return ioErr;
  }
  if (child == 0) {
    dup2(input[0], 0);
    execlp("gio", "gio", "mount", "--", location.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  // gio asks for the password on its standard input.
  const std::string answer = password + "\n";
  (void)!write(input[1], answer.data(), answer.size());
  // Ends gio's input, so a further question from it finds end of file instead of waiting.
  close(input[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit 127, from a gio that could not be started, fails here too. On success the number is set
  // to -1, as MountWithFile looks for a negative one.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ioErr;
  *vRefNum = -1;
  return noErr;
}
