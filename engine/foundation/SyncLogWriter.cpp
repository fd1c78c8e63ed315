// Writing lines to the sync log, and opening and closing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "AppHooks.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "SysCallStream.h"
#include "SysCalls.h"
#include "ToolboxFiles.h"
#include "ToolboxWrappers.h"

LogFolder gLogFolder;
FILE* gLogFile;
char* gLogFilePath;
SInt16 gMessageResFile;
UniLine* gLogLineBuffer;

namespace {

constexpr size_t kLogPathSize = 4096;
constexpr UniChar kCR = 0x000D;

// One write per line: text and carriage return go out together, so lines of
// two threads never mix. Guards the writes to gLogFile.
std::mutex gLogWriteLock;

// A stream with a buffer big enough for any line, so that each flushed line
// reaches the file in one write (appends of two processes stay whole).
FILE* OpenAppendStream(int fd) {
  FILE* f = OpenSysCallStream(fd, "a");
  if (f != nullptr) setvbuf(f, nullptr, _IOFBF, 16384);
  return f;
}

}  // namespace

void UniPutLog(const UniLine* line, UInt32 capacity) {
  UInt32 n = line == nullptr ? 0 : line->count;
  if (n > kUniLineCapacity) n = kUniLineCapacity;
  UInt8 bytes[2 * (kUniLineCapacity + 1)];
  for (UInt32 i = 0; i < n; ++i) {
    bytes[2 * i] = UInt8(line->units[i] >> 8);
    bytes[2 * i + 1] = UInt8(line->units[i]);
  }
  bytes[2 * n] = UInt8(kCR >> 8);
  bytes[2 * n + 1] = UInt8(kCR);
  std::lock_guard<std::mutex> hold(gLogWriteLock);
  if (gLogFile == nullptr) return;
  size_t want = 2 * (size_t(n) + 1);
  size_t wrote = std::fwrite(bytes, 1, want, gLogFile);
  if (std::fflush(gLogFile) != 0 || wrote != want) {
    int err = errno;
    std::clearerr(gLogFile);
    LogMessage(kLogClassError, "LogWindow:UniPutLog: ERROR ^1 from 'fwrite', ^k2", err,
               TickCount(), 0);
  }
}

void PutLog(ConstStr255Param text) {
  if (gLogLineBuffer == nullptr) InitLogBuffers();
  // Byte strings are in the application text encoding, like every Str255.
  HFSUniStr255 units;
  PStringToUniStr(text, &units);
  gLogLineBuffer->count = units.length;
  std::memcpy(gLogLineBuffer->units, units.unicode, units.length * sizeof(UniChar));
  UniPutLog(gLogLineBuffer, kUniLineCapacity);
}

void CloseLogFile(FILE** stream) {
  std::lock_guard<std::mutex> hold(gLogWriteLock);
  if (*stream != nullptr) std::fclose(*stream);
  *stream = nullptr;
}

OSErr OpenLogFileForWrite(ConstStr255Param name, Boolean limitOn, UInt32* limitKB) {
  FSVolumeRefNum vRefNum = gLogFolder.vRefNum;
  SInt32 dirID = gLogFolder.dirID;
  HParamBlockRec pb;
  if (hdGetFileInfo(name, vRefNum, dirID, &pb) == noErr &&
      pb.fileParam.ioFlFndrInfo.fdType == FourCC("TEXT")) {
    OSErr err = hdDeleteFile(name, vRefNum, dirID);
    if (err != noErr)
      LogMessage(kLogClassError,
                 "LogRH:OpenLogFileForWrite: ERROR ^1, couldn't delete log file of wrong type.",
                 err, 0, 0);
  }
  if (!hdFileExists(name, vRefNum, dirID)) {
    OSErr err = hdCreateFile(name, vRefNum, dirID, FourCC("Krev"), FourCC("utxt"));
    if (err != noErr)
      LogMessage(kLogClassError,
                 "LogWindow:OpenLog: ERROR ^1 returned from 'hdCreateFile' - trying to create log "
                 "file !",
                 err, 0, 0);
  }
  if (gLogFilePath == nullptr) gLogFilePath = static_cast<char*>(calloc(kLogPathSize, 1));
  OSErr err = memFullErr;
  if (gLogFilePath != nullptr) err = hdMakePath(name, vRefNum, dirID, gLogFilePath, kLogPathSize);
  if (err == noErr) {
    FSSpec spec;
    Str63 shortName;
    CopyPStr(name, shortName, 63);
    if (FSMakeFSSpec(vRefNum, dirID, shortName, &spec) == noErr)
      AdjustLogFileSize(&spec, limitOn, limitKB);
    int fd = gSysCalls.open(gLogFilePath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) err = MacErrorFromErrno(errno);
    FILE* f = OpenAppendStream(fd);
    if (f == nullptr && err == noErr) err = ioErr;
    std::lock_guard<std::mutex> hold(gLogWriteLock);
    if (f != nullptr) gLogFile = f;
  }
  if (err != noErr) (void)GetAppHooks().errorDlog(2600, 1);
  return err;
}

OSErr OpenRemoteLogFile(Handle posixPath) {
  if (posixPath == nullptr || *posixPath == nullptr) return paramErr;
  if (gLogFile != nullptr) return fBsyErr;
  Size size = GetHandleSize(posixPath);
  if (size <= 0 || std::memchr(*posixPath, 0, size_t(size)) == nullptr) return paramErr;
  // The path comes from another process: append only to an existing regular
  // file of the real user, never through a link.
  int fd = gSysCalls.open(*posixPath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return OSErr(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    gSysCalls.close(fd);
    return OSErr(EACCES);
  }
  FILE* f = OpenAppendStream(fd);
  if (f == nullptr) return OSErr(errno != 0 ? errno : EIO);
  std::lock_guard<std::mutex> hold(gLogWriteLock);
  gLogFile = f;
  return noErr;
}

void CloseRemoteLogFile() {
  std::lock_guard<std::mutex> hold(gLogWriteLock);
  if (gLogFile != nullptr && std::fclose(gLogFile) != 0)
    LogMessage(kLogClassError, "LogRH:CloseRemoteLogFile: ERROR ^1 from 'fclose'", errno, 0, 0);
  gLogFile = nullptr;
}
