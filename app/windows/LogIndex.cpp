// The log viewer's line-start table, its cache file and the reading of the log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DebugLog.h"
#include "LogRH.h"
#include "LogWindow.h"
#include "MacMemory.h"
#include "SysCalls.h"
#include "ToolboxFiles.h"

namespace {

UInt32 BigEndianWord(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

void PutBigEndianWord(UInt8* p, UInt32 v) {
  p[0] = UInt8(v >> 24);
  p[1] = UInt8(v >> 16);
  p[2] = UInt8(v >> 8);
  p[3] = UInt8(v);
}

// The log's length as the catalog sees it; false when it cannot be had.
bool LogLength(const LogWindowState* s, SInt64* length) {
  struct stat st;
  if (s->logPath[0] == 0 || stat(s->logPath, &st) != 0) return false;
  *length = st.st_size;
  return true;
}

// Makes room for `more` entries, growing by the smallest multiple of
// kLogTableStep that does; false (nothing changed) without memory.
bool MakeTableRoom(LogWindowState* s, SInt32 more) {
  if (s->startsStored + more <= s->tableCapacity) return true;
  SInt32 need = s->startsStored + more - s->tableCapacity;
  SInt32 grow = (need + kLogTableStep - 1) / kLogTableStep * kLogTableStep;
  auto* table = static_cast<SInt32*>(std::realloc(s->lineStarts, size_t(s->tableCapacity + grow) * sizeof(SInt32)));
  if (table == nullptr) return false;
  s->lineStarts = table;
  s->tableCapacity += grow;
  return true;
}

void AppendStart(LogWindowState* s, SInt32 start) { s->lineStarts[s->startsStored++] = start; }

void SetLineCount(LogWindowState* s) { s->lineCount = s->startsStored > 0 ? s->startsStored - 1 : 0; }

// Big-endian UTF-16 bytes to host-order units.
void UnitsFromBigEndian(const UInt8* bytes, SInt32 count, UniChar* units) {
  for (SInt32 i = 0; i < count; ++i) units[i] = UniChar((bytes[2 * i] << 8) | bytes[2 * i + 1]);
}

// Reads `length` bytes at `offset` of the log through a new descriptor into `buffer`.
OSStatus ReadLogBytes(const LogWindowState* s, SInt32 offset, SInt32 length, UInt8* buffer,
                      const char* where) {
  int fd = gSysCalls.open(s->logPath, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    LogMessage(kLogClassError, "LogWindow:CheckLogFileChanges: ERROR ^1 re-opening Log file read-only!", errno);
    return OSStatus(errno);
  }
  ssize_t got = gSysCalls.pread(fd, buffer, size_t(length), off_t(offset));
  OSStatus result = noErr;
  if (got != length) {
    result = got < 0 ? OSStatus(errno) : OSStatus(eofErr);
    LogMessage(kLogClassError, where, result, length);
  }
  gSysCalls.close(fd);
  return result;
}

// The starts that the units of `data` (host order, beginning at file offset
// `offset`) give: 0 first when the data begins the log, then the offset just
// after each carriage return. Returns how many were written into `out`
// (at most `room`; -1 when more would be needed).
SInt32 FindStarts(const UniChar* data, SInt32 units, SInt32 offset, SInt32* out, SInt32 room) {
  SInt32 n = 0;
  if (offset == 0) {
    if (n == room) return -1;
    out[n++] = 0;
  }
  for (SInt32 i = 0; i < units; ++i) {
    if (data[i] != 0x000D) continue;
    if (n == room) return -1;
    out[n++] = offset + 2 * i + 2;
  }
  return n;
}

// Forgets the index: the log is read again from its start and the cache is
// rewritten from its beginning at the next save.
void ForgetIndex(LogWindowState* s) {
  s->startsStored = 0;
  s->lineCount = 0;
  s->indexedLength = 0;
  s->savedStarts = 0;
  s->selExists = 0;
  s->viewLength = 0;
  s->firstLine = 0;
  s->followEnd = 1;
  // The log may be another file now: read it afresh.
  if (s->viewFile >= 0) gSysCalls.close(s->viewFile);
  s->viewFile = -1;
}

bool MakeCacheName(LogWindowState* s) {
  if (s->cacheName[0] != 0) return true;
  static const char kSuffix[] = " Cache";
  size_t suffix = sizeof kSuffix - 1;
  if (s->logName[0] + suffix > 255) return false;
  std::memcpy(s->cacheName + 1, s->logName + 1, s->logName[0]);
  std::memcpy(s->cacheName + 1 + s->logName[0], kSuffix, suffix);
  s->cacheName[0] = UInt8(s->logName[0] + suffix);
  return true;
}

bool EnsureSwapBuffer(LogWindowState* s, SInt32 bytes) {
  if (bytes < 4096) bytes = 4096;
  if (s->swapBuffer != nullptr && s->swapBufferSize >= bytes) return true;
  auto* buffer = static_cast<UInt8*>(std::malloc(size_t(bytes)));
  if (buffer == nullptr) return false;
  std::free(s->swapBuffer);
  s->swapBuffer = buffer;
  s->swapBufferSize = bytes;
  return true;
}

// Checks the stored words of a cache against themselves and the log: at
// least one start and the length; the first start 0; starts ascending and
// even; the last start within the length; the length within the log.
bool StoredStartsAreSound(const UInt32* words, SInt32 n, SInt64 logLength) {
  if (n < 2) return false;
  UInt32 length = words[n - 1];
  if (words[0] != 0 || length > UInt32(INT32_MAX) || SInt64(length) > logLength) return false;
  for (SInt32 i = 1; i < n - 1; ++i)
    if (words[i] <= words[i - 1] || (words[i] & 1) != 0) return false;
  return words[n - 2] <= length;
}

}  // namespace

void CheckLogFileChanges(LogWindowState* s) {
  if (s == nullptr || s->tracking) return;
  SInt64 length = 0;
  bool known = LogLength(s, &length);
  if (known && length < s->indexedLength) {
    // The log was trimmed or replaced: its old offsets mean nothing now.
    ForgetIndex(s);
    if (s->shown && s->window != nullptr) {
      UpdateLogScrollRange(s, false);
      LogWindowUpdate(s->window);
    }
  }
  SInt32 growth = 0;
  if (known && length > s->indexedLength) {
    SInt64 more = (length - s->indexedLength) & ~SInt64(1);
    growth = SInt32(more < kLogBufferSize ? more : kLogBufferSize);
  }
  if (growth == 0) {
    if (s->savedStarts != s->startsStored && ++s->idleTicks >= kLogIdleTicksToSave) {
      SaveLogLineStarts(s);
      s->idleTicks = 0;
    }
    return;
  }
  SInt32 offset = s->indexedLength;
  if (ReadLogBytes(s, offset, growth, s->timerBuffer,
                   "LogWindow:CheckLogFileChanges: ERROR ^1 from fread(^2) on Log file!") != noErr)
    return;
  s->timerOffset = offset;
  SInt32 units = growth / 2;
  auto* data = reinterpret_cast<UniChar*>(s->timerBuffer);
  UnitsFromBigEndian(s->timerBuffer, units, data);
  SInt32 found = offset == 0 ? 1 : 0;
  for (SInt32 i = 0; i < units; ++i) found += data[i] == 0x000D;
  if (!MakeTableRoom(s, found)) {
    LogMessage(kLogClassError, "LogWindow:CheckLogFileChanges: ERROR - no memory for ^1 more line starts", found);
    return;
  }
  s->indexedLength += growth;
  (void)FindStarts(data, units, offset, s->lineStarts + s->startsStored, found);
  s->startsStored += found;
  SetLineCount(s);
  s->idleTicks = 0;
  if (s->shown && s->window != nullptr) {
    UpdateLogScrollRange(s, true);
  }
}

void SaveLogLineStarts(LogWindowState* s) {
  if (s->cacheFile == 0) {
    if (!MakeCacheName(s)) return;
    if (!hdFileExists(s->cacheName, s->logVRefNum, s->logDirID)) {
      OSErr err = hdCreateFile(s->cacheName, s->logVRefNum, s->logDirID, kLogCacheCreator, kLogCacheType);
      if (err != noErr) {
        LogMessage(kLogClassError,
                   "LogWindow:SaveLogLineStarts: ERROR ^1 returned from 'hdCreateFile' - trying to "
                   "create log 'fast open' file !",
                   err);
        return;
      }
      // Only this user writes the cache; others may read it, as they may the log.
      (void)hdChmodFile(s->cacheName, s->logVRefNum, s->logDirID, 0644);
    }
    FSIORefNum ref = 0;
    OSErr err = hdOpenFile(s->cacheName, s->logVRefNum, s->logDirID, &ref);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "LogWindow:SaveLogLineStarts: ERROR ^1 returned from 'hdOpenFile' - couldn't open "
                 "log 'fast open' file !",
                 err);
      return;
    }
    s->cacheFile = ref;
    s->savedStarts = 0;
  }
  if (s->startsStored == 0) return;
  OSErr err = SetFPos(s->cacheFile, fsFromStart, 4 * s->savedStarts);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "LogWindow:SaveLogLineStarts: ERROR ^1 returned from 'SetFPos' - couldn't set file "
               "position in log 'fast open' file to ^2",
               err, 4 * s->savedStarts);
    return;
  }
  SInt32 words = s->startsStored - s->savedStarts + 1;
  if (!EnsureSwapBuffer(s, 4 * words)) return;
  for (SInt32 i = 0; i < words - 1; ++i)
    PutBigEndianWord(s->swapBuffer + 4 * i, UInt32(s->lineStarts[s->savedStarts + i]));
  PutBigEndianWord(s->swapBuffer + 4 * (words - 1), UInt32(s->indexedLength));
  SInt32 count = 4 * words;
  err = FSWrite(s->cacheFile, &count, s->swapBuffer);
  if (err != noErr) {
    // Nothing is counted as saved: the next save writes these entries again.
    LogMessage(kLogClassError, "LogWindow:SaveLogLineStarts: ERROR ^1 returned from 'FSWrite' writing ^2 bytes",
               err, 4 * words);
    return;
  }
  s->savedStarts = s->startsStored;
  err = SetEOF(s->cacheFile, 4 * (s->startsStored + 1));
  if (err != noErr)
    LogMessage(kLogClassError,
               "LogWindow:SaveLogLineStarts: ERROR ^1 returned from 'SetEOF' - couldn't set EOF of "
               "log 'fast open' file  to ^2!",
               err, 4 * (s->startsStored + 1));
}

void OpenLogLineStarts(LogWindowState* s) {
  if (!MakeCacheName(s) || !hdFileExists(s->cacheName, s->logVRefNum, s->logDirID)) return;
  FSIORefNum ref = 0;
  OSErr err = hdOpenFile(s->cacheName, s->logVRefNum, s->logDirID, &ref);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "LogWindow:OpenLogLineStarts: ERROR ^1 returned from 'hdOpenFile' - couldn't open "
               "log 'fast open' file !",
               err);
    return;
  }
  s->cacheFile = ref;
  s->savedStarts = 0;
  SInt32 eof = 0;
  err = GetEOF(ref, &eof);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "LogWindow:OpenLogLineStarts: ERROR ^1 returned from 'GetEOF' - couldn't get EOF of "
               "log 'fast open' file !",
               err);
    return;
  }
  SInt32 n = eof / 4;
  if (n < 2) return;
  auto* words = static_cast<UInt32*>(std::malloc(size_t(n) * 4));
  if (words == nullptr) return;
  SInt32 count = n * 4;
  err = SetFPos(ref, fsFromStart, 0);
  if (err == noErr) err = FSRead(ref, &count, words);
  if (err != noErr || count != n * 4) {
    LogMessage(kLogClassError,
               "LogWindow:OpenLogLineStarts: ERROR ^1 returned from 'FSRead' - couldn't read ^2 "
               "bytes the log 'fast open' file !",
               err, n * 4);
    std::free(words);
    return;
  }
  for (SInt32 i = 0; i < n; ++i) words[i] = BigEndianWord(reinterpret_cast<UInt8*>(words + i));
  SInt64 logLength = 0;
  bool accept = LogLength(s, &logLength) && StoredStartsAreSound(words, n, logLength);
  SInt32 starts = n - 1;
  SInt32 L = SInt32(words[n - 1]);
  if (accept) {
    // Check point: the earliest start within the last 32 KB before L.
    SInt32 k = starts - 1;
    while (words[k] > 0 && L - SInt32(words[k]) < kLogBufferSize) --k;
    if (L - SInt32(words[k]) > kLogBufferSize && k != starts - 1) ++k;
    SInt32 at = SInt32(words[k]);
    SInt32 length = L - at < kLogBufferSize ? L - at : kLogBufferSize;
    length &= ~1;
    std::vector<SInt32> found(kLogBufferSize / 2 + 1);
    SInt32 nFound = 0;
    if (length > 0 && ReadLogBytes(s, at, length, s->timerBuffer,
                                   "LogWindow:ReadDataIntoBuffer: ERROR ^1 from 'fread' of Log file at offset ^2") == noErr) {
      auto* data = reinterpret_cast<UniChar*>(s->timerBuffer);
      UnitsFromBigEndian(s->timerBuffer, length / 2, data);
      nFound = FindStarts(data, length / 2, at, found.data(), SInt32(found.size()));
    } else if (length == 0 && at == 0) {
      found[0] = 0;
      nFound = 1;
    }
    // Every start found in the window must be a stored one, matched from the end.
    accept = nFound > 0 && nFound <= starts;
    for (SInt32 i = 0; accept && i < nFound; ++i)
      accept = found[nFound - 1 - i] == SInt32(words[starts - 1 - i]);
  }
  if (accept && MakeTableRoom(s, starts)) {
    for (SInt32 i = 0; i < starts; ++i) AppendStart(s, SInt32(words[i]));
    SetLineCount(s);
    s->indexedLength = L;
    s->savedStarts = starts;
  }
  std::free(words);
}

OSStatus ReadDataIntoBuffer(LogWindowState* s, SInt32 offset) {
  SInt32 length = s->indexedLength - offset;
  if (length > s->viewBufferSize) length = s->viewBufferSize;
  if (length < 0) return paramErr;
  if (s->viewFile < 0) {
    s->viewFile = gSysCalls.open(s->logPath, O_RDONLY | O_CLOEXEC, 0);
    if (s->viewFile < 0) {
      OSStatus err = OSStatus(errno);
      LogMessage(kLogClassError,
                 "LogWindow:PrepareToReadToBuffer: ERROR ^1 from 'fopen' while opening Log file "
                 "read-only!",
                 err);
      return err;
    }
  }
  auto* bytes = reinterpret_cast<UInt8*>(s->viewBuffer);
  ssize_t got = gSysCalls.pread(s->viewFile, bytes, size_t(length), off_t(offset));
  if (got != length) {
    OSStatus err = got < 0 ? OSStatus(errno) : OSStatus(eofErr);
    LogMessage(kLogClassError, "LogWindow:ReadDataIntoBuffer: ERROR ^1 from 'fread' of Log file at offset ^2",
               err, offset);
    s->viewLength = 0;
    return err;
  }
  UnitsFromBigEndian(bytes, length / 2, s->viewBuffer);
  s->viewOffset = offset;
  s->viewLength = length & ~1;
  return noErr;
}

bool GetLogLineUnits(LogWindowState* s, SInt32 line, const UniChar** units, SInt32* count) {
  if (line < 0 || line >= s->lineCount) return false;
  SInt32 start = s->lineStarts[line];
  SInt32 end = s->lineStarts[line + 1];
  bool inside = s->viewLength > 0 && start >= s->viewOffset && end <= s->viewOffset + s->viewLength;
  if (!inside) {
    SInt32 from = start / 16384 * 16384;
    if (end - from > s->viewBufferSize) from = start;  // a very long line: as much as fits
    if (ReadDataIntoBuffer(s, from) != noErr) return false;
    if (start < s->viewOffset || start >= s->viewOffset + s->viewLength) return false;
  }
  SInt32 last = end < s->viewOffset + s->viewLength ? end : s->viewOffset + s->viewLength;
  *units = s->viewBuffer + (start - s->viewOffset) / 2;
  *count = (last - start) / 2;
  return true;
}

// ---- the shared sync log ------------------------------------------------------

namespace {

// Opens gLogFilePath for appending as the sync log writer's own file.
OSErr ReopenSyncLog() {
  if (gLogFilePath == nullptr || gLogFilePath[0] == 0) return fnfErr;
  size_t n = std::strlen(gLogFilePath) + 1;
  Handle path = NewHandle(Size(n));
  if (path == nullptr) return memFullErr;
  std::memcpy(*path, gLogFilePath, n);
  // The same checks as for the root helper's side: an existing regular file
  // of this user, reached without a link.
  OSErr err = OpenRemoteLogFile(path);
  DisposeHandle(path);
  return err;
}

}  // namespace

Handle BorrowLogWriteLocal(Boolean borrow) {
  if (!borrow) {
    AllocLogTemplateBuffer();
    return nullptr;
  }
  if (gLogFile != nullptr) CloseLogFile(&gLogFile);
  if (gLogFilePath == nullptr) return nullptr;
  size_t n = std::strlen(gLogFilePath) + 1;
  Handle path = NewHandle(Size(n));
  if (path != nullptr) std::memcpy(*path, gLogFilePath, n);
  return path;
}

void RestoreLogFileWrite() {
  if (gLogFile != nullptr) return;
  OSErr err = ReopenSyncLog();
  if (err != noErr)
    LogMessage(kLogClassError, "LogWindow:RestoreLogFileWrite: ERROR ^1 from 'fopen' re-opening Log file!", err);
}

Boolean ErrorLogOpenForWrite() {
  if (gLogFile != nullptr) return true;
  OSErr err = ReopenSyncLog();
  if (err != noErr)
    LogMessage(kLogClassError,
               "LogWindow:ErrorLogOpenForWrite: ERROR ^1 from 'fopen' opening Log file for error "
               "info write!",
               err);
  return false;
}

void ErrorLogClose(Boolean wasOpen) {
  if (!wasOpen && gLogFile != nullptr) CloseLogFile(&gLogFile);
}
