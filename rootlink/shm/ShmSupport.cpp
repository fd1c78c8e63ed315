/*
 * Moves parameters between two processes by three routes: bytes inside the shared block, one
 * parameter file, and a separate temp file for each large array, whose entry table travels through
 * the parameter file. The table in the block tells where each parameter lies. A sender opens the
 * parameter file, puts its data and closes the write stream; a reader fetches the data and closes
 * the read stream, which empties the file and the table. Errors end up in the block's result
 * words, and several calls read these back to judge success, so the result must be 0 before they
 * start.
 */
#include "ShmSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "ShmTempFiles.h"
#include "SysCalls.h"

namespace {

// Temp files are opened with this user as the expected owner, and a root process hands new files
// to it. A process that serves another user has to call SetShmFileOwner before it creates or opens
// files.
uid_t gFileOwner = getuid();  // the user of the parameter and array files
int gParamWriteFD = -1;       // this process's write stream of the parameter file
int gParamReadFD = -1;        // this process's read stream of the parameter file

// An FP table never needs more entries than this (a million name-pool blocks).
constexpr SInt32 kMaxFPEntries = 1 << 20;

// Overwrites whatever result was there. Functions that succeed leave the words alone, so an old
// error stays visible until someone stores 0.
void SetResult(SharedMemBlock* block, SInt32 result, SInt32 errNo) {
  ShmStore(block->request.result, result);
  ShmStore(block->request.errNo, errNo);
}

// The count word lies in shared memory, so it is capped at 2,048 before it bounds a loop over the
// table.
UInt32 ParamCount(SharedMemBlock* block) { return std::min(ShmLoad(block->paramCount), kShmMaxParams); }

// The mapped length: the block's memLength word is the other process's and is
// never trusted beyond the 65,536 bytes mapped.
UInt32 MemLength(SharedMemBlock* block) { return std::min(ShmLoad(block->memLength), kSharedMemLength); }

// The path of a descriptor as a bounded string.
std::string PathOf(const char (&path)[256]) { return std::string(path, strnlen(path, sizeof path)); }

// Creates "<prefix><seconds>" in the temp folder, trying 50 seconds in turn;
// the file goes to the files' user. The descriptor, or -1 with *lastErr.
int CreateNamedTempFile(UInt32 prefix, const char* textPrefix, std::string* path, int* lastErr) {
  // The name starts with the given text or, if that is empty, with the four characters of the
  // prefix, high byte first. At second 100 the array id 'Fdry' gives "Fdry100", then "Fdry101" if
  // the first attempt fails.
  UInt32 now = 0;
  GetDateTime(&now);
  std::string lead = textPrefix;
  if (lead.empty()) {
    for (int shift = 24; shift >= 0; shift -= 8) lead += char((prefix >> shift) & 0xFF);
  }
  for (int i = 0; i < 50; ++i, ++now) {
    const std::string name = lead + std::to_string(now);
    const int fd = CreateTempChild(name);
    if (fd >= 0) {
      // A file made by root belongs to root, and later opens check for gFileOwner. The group stays
      // unchanged through gid_t(-1). If the change of owner fails, the file is removed and no
      // further name is tried.
      if (geteuid() == 0 && gFileOwner != 0 && gSysCalls.fchown(fd, gFileOwner, gid_t(-1)) != 0) {
        *lastErr = errno;
        gSysCalls.close(fd);
        (void)UnlinkTempChild(TempFolderHostPath() + "/" + name);
        return -1;
      }
      *path = TempFolderHostPath() + "/" + name;
      return fd;
    }
    *lastErr = errno;
  }
  return -1;
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped and repeats
// an interrupted call. A write of 0 bytes counts as failure, which prevents an endless loop.
// Length 0 succeeds without a call.
bool WriteAll(int fd, const void* bytes, size_t length) {
  const UInt8* p = static_cast<const UInt8*>(bytes);
  while (length > 0) {
    const ssize_t n = gSysCalls.write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= size_t(n);
  }
  return true;
}

// Reads `length` bytes at `offset` after checking that they lie in the file.
SInt32 ReadAt(int fd, SInt32 offset, UInt32 length, void* buffer, SInt32* errNo) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *errNo = errno;
    return kShmSeekFailed;
  }
  // An offset equal to the file size is allowed, so that an empty parameter at the end of the file
  // can be read. The 64-bit sums keep offset plus length from wrapping.
  if (offset < 0 || UInt64(offset) > UInt64(st.st_size)) {
    *errNo = EINVAL;
    return kShmSeekFailed;
  }
  // In a file of 100 bytes, offset 90 with length 20 would end at 110 and is reported as a short
  // read with errNo 0, since no system call failed.
  if (UInt64(offset) + length > UInt64(st.st_size)) {
    *errNo = 0;
    return kShmShortRead;
  }
  size_t done = 0;
  while (done < length) {
    // pread takes the position as an argument, so reads do not depend on the descriptor's file
    // position or on the order in which parameters are fetched.
    const ssize_t n = gSysCalls.pread(fd, static_cast<UInt8*>(buffer) + done, length - done, offset + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *errNo = n < 0 ? errno : 0;
      return kShmShortRead;
    }
    done += size_t(n);
  }
  return 0;
}

// Whether an entry's length fits its file (checked before memory is taken for it).
bool FitsFile(int fd, const ShmParamEntry* e) {
  struct stat st;
  // A negative offset fails here, and that includes the -1 of a NULL handle. Callers must deal
  // with -1 before they ask.
  return fstat(fd, &st) == 0 && e->offset >= 0 && UInt64(e->offset) + e->length <= UInt64(st.st_size);
}

bool OpenParamRead(SharedMemBlock* block) {
  // The read stream is opened at the first file parameter and reused for the following ones until
  // CloseParamRead.
  if (gParamReadFD >= 0) return true;
  const std::string path = PathOf(block->paramFile.path);
  if (path.empty()) {
    LogMessage(kLogClassError, "ShmSupport:ReadParamFileData: Can't open param file, path is zero-length!");
    SetResult(block, kShmCantOpenRead, -43);
    return false;
  }
  gParamReadFD = OpenTempChildChecked(path, gFileOwner, O_RDONLY);
  if (gParamReadFD < 0) {
    LogMessage(kLogClassError, "ShmSupport:ReadParamFileData: Can't open param file!, error = ^1", errno);
    SetResult(block, kShmCantOpenRead, errno);
    return false;
  }
  return true;
}

void CloseParamRead() {
  if (gParamReadFD >= 0) gSysCalls.close(gParamReadFD);
  // Set to -1 so that a later read opens the file again and a second close does nothing.
  gParamReadFD = -1;
}

}  // namespace

void SetShmFileOwner(uid_t owner) { gFileOwner = owner; }
uid_t GetShmFileOwner() { return gFileOwner; }
bool ShmParamFileWriteOpen() { return gParamWriteFD >= 0; }
bool ShmParamFileReadOpen() { return gParamReadFD >= 0; }

// Closes this process's streams but leaves the block alone: the path, the table and the file
// remain, and the file can be opened again.
void ResetShmStreams() {
  if (gParamWriteFD >= 0) gSysCalls.close(gParamWriteFD);
  gParamWriteFD = -1;
  CloseParamRead();
}

// ---- in-memory parameters -----------------------------------------------------------

ShmParamEntry* FindParamEntry(SharedMemBlock* block, UInt32 id, UInt32 index) {
  // The first match wins, so a second entry with the same id and index stays hidden until the
  // first is removed.
  const UInt32 count = ParamCount(block);
  for (UInt32 i = 0; i < count; ++i)
    if (block->params[i].id == id && block->params[i].index == index) return &block->params[i];
  char text[5] = {char(id >> 24), char(id >> 16), char(id >> 8), char(id), 0};
  LogCStrings(text, nullptr, nullptr);
  LogMessage(kLogClassError, "ShmSupport:FindParamEntry: PARAM '^v1' not found (paramIndex = ^1).", index);
  // A miss is stored as an error in the block. Callers for which a missing parameter is normal
  // have to clear it, as RemoveShmParam does, or search the table themselves, as
  // ReadSyncInfoArrayHandle does.
  SetResult(block, kShmParamNotFound, SInt32(id));
  return nullptr;
}

namespace {

// The bytes of an in-memory entry, or null (1004) when they do not lie in the data area.
const UInt8* InMemoryBytes(SharedMemBlock* block, const ShmParamEntry* e) {
  // The offset is loaded once, so the value that is tested is also the value the pointer is built
  // from.
  const SInt32 offset = ShmLoad(e->offset);
  const UInt32 length = ShmLoad(e->length);
  // An entry must start in the data area and end within the mapping. With the full length mapped,
  // offset 35,476 and length 30,060 end exactly at 65,536 and pass; one byte more fails.
  if (offset < SInt32(kShmDataAreaStart) || UInt64(offset) + length > MemLength(block)) {
    SetResult(block, kShmBadOffset, SInt32(e->id));
    return nullptr;
  }
  return reinterpret_cast<const UInt8*>(block) + offset;
}

}  // namespace

Boolean GetShmParamData(SharedMemBlock* block, UInt32 id, UInt32 index, void* buffer, UInt32 length) {
  ShmParamEntry* e = FindParamEntry(block, id, index);
  if (e == nullptr) return false;
  // The stored length must equal the size of the caller's buffer exactly. A shorter or longer
  // parameter is refused, and the buffer stays untouched.
  if (ShmLoad(e->length) != length) {
    SetResult(block, kShmLengthMismatch, SInt32(id));
    return false;
  }
  const UInt8* bytes = InMemoryBytes(block, e);
  if (bytes == nullptr) return false;
  std::memcpy(buffer, bytes, length);
  return true;
}

// Returns a copy that the caller must release with DisposePtr. Null has two meanings: for an entry
// with offset -1 no error is stored, while the other failures set the request result.
Ptr GetShmParamPtr(SharedMemBlock* block, UInt32 id, UInt32 index) {
  ShmParamEntry* e = FindParamEntry(block, id, index);
  if (e == nullptr || ShmLoad(e->offset) == -1) return nullptr;
  const UInt8* bytes = InMemoryBytes(block, e);
  if (bytes == nullptr) return nullptr;
  const UInt32 length = ShmLoad(e->length);
  Ptr p = NewPtr(Size(length));
  if (p == nullptr) {
    LogMessage(kLogClassError, "ShmSupport:GetShmParamPtr: NULL ptr returned from NewPtr for param len = ^1", length);
    SetResult(block, kShmNoPtrMemory, SInt32(id));
    return nullptr;
  }
  std::memcpy(p, bytes, length);
  return p;
}

// Appends a parameter without looking for an existing one of the same id and index. Nothing is
// written if the table or the data area has no room.
void PutParamData(SharedMemBlock* block, UInt32 id, UInt32 index, const void* bytes, UInt32 length) {
  const UInt32 count = ShmLoad(block->paramCount);
  if (count >= kShmMaxParams) {
    LogMessage(kLogClassError, "ShmSupport:PutParamData: ERROR - param count (^1) is at max allowed (^2), error = ^3.",
               count, kShmMaxParams, kShmTableFull);
    SetResult(block, kShmTableFull, SInt32(id));
    return;
  }
  const UInt32 offset = ShmLoad(block->dataOffset);
  if (offset < kShmDataAreaStart || UInt64(offset) + length > MemLength(block)) {
    LogMessage(kLogClassError, "ShmSupport:PutParamData: ERROR - new offset (^1) would exceed total mem len (^2), error = ^3",
               UInt64(offset) + length, MemLength(block), kShmNoDataRoom);
    SetResult(block, kShmNoDataRoom, SInt32(id));
    return;
  }
  // The bytes go in first, then the entry, and paramCount last, so the count does not cover an
  // entry before its contents are in place. There is no padding: 10 bytes put at 35,476 move
  // dataOffset to 35,486.
  if (length > 0) std::memcpy(reinterpret_cast<UInt8*>(block) + offset, bytes, length);
  block->params[count] = ShmParamEntry{id, index, SInt32(offset), length};
  ShmStore(block->dataOffset, offset + length);
  ShmStore(block->paramCount, count + 1);
}

Boolean PutShmParamData(SharedMemBlock* block, UInt32 id, UInt32 index, const void* bytes, UInt32 length) {
  PutParamData(block, id, index, bytes, length);
  // PutParamData returns nothing, so success is read from the request result. An error left by an
  // earlier call makes this return false even though the parameter was added.
  return ShmLoad(block->request.result) == 0;
}

Boolean RemoveShmParam(SharedMemBlock* block, UInt32 id, UInt32 index) {
  ShmParamEntry* e = FindParamEntry(block, id, index);
  if (e == nullptr) {
    // Removing a parameter that is not there is no error, so the result stored by FindParamEntry
    // is cleared. An older error in the result words is lost with it.
    SetResult(block, 0, 0);
    return false;
  }
  const UInt32 count = ParamCount(block);
  const UInt32 at = UInt32(e - block->params);
  // Closes the gap and keeps the order of the later entries. With 5 entries and the third removed
  // (at = 2), 5 - 2 - 1 = 2 entries move down. The parameter's bytes stay in the data area, and
  // dataOffset does not go back.
  std::memmove(&block->params[at], &block->params[at + 1], (count - at - 1) * sizeof(ShmParamEntry));
  block->params[count - 1] = ShmParamEntry{};
  ShmStore(block->paramCount, count - 1);
  return true;
}

SInt32 RemoveShmParamsWithId(SharedMemBlock* block, UInt32 id) {
  SInt32 removed = 0;
  // Runs from the end, so that a removal shifts only entries that were already checked. Going
  // upwards, the entry that moves into the gap would be skipped.
  for (SInt32 i = SInt32(ParamCount(block)) - 1; i >= 0; --i) {
    if (block->params[i].id != id) continue;
    const UInt32 count = ParamCount(block);
    std::memmove(&block->params[i], &block->params[i + 1], (count - UInt32(i) - 1) * sizeof(ShmParamEntry));
    block->params[count - 1] = ShmParamEntry{};
    ShmStore(block->paramCount, count - 1);
    ++removed;
  }
  return removed;
}

// ---- the parameter file -----------------------------------------------------------

ShmParamFileDesc* GetShmParamFileDesc(SharedMemBlock* block, UInt32 fileId) {
  // The block has a single file slot. It is returned if it already carries this id, claimed and
  // zeroed if free, and refused with null if another id holds it. The refusal stores no error, so
  // callers must check for null.
  ShmParamFileDesc* d = &block->paramFile;
  if (d->fileId == fileId) return d;
  if (d->fileId != 0) return nullptr;
  *d = ShmParamFileDesc{};
  d->fileId = fileId;
  return d;
}

// Makes a new, empty file and leaves it open for writing in this process. Its path goes into the
// block, where the other process finds it for reading.
void CreateShmParamFile(SharedMemBlock* block, UInt32 fileId) {
  ShmParamFileDesc* d = GetShmParamFileDesc(block, fileId);
  if (d == nullptr) return;
  if (!FindShmTempFolder()) {
    LogMessage(kLogClassError, "ShmSupport:CreateShmParamFile: ERROR - 'FindTempFolder()' FAILED!");
    SetResult(block, kShmNoTempFolder, errno);
    return;
  }
  std::string path;
  int lastErr = 0;
  const int fd = CreateNamedTempFile(0, "data", &path, &lastErr);
  if (fd < 0) {
    LogMessage(kLogClassError,
               "ShmSupport:CreateShmParamFile: 'hdCreateFile' failed to create a shared memory data file, last error = ^1!",
               lastErr);
    SetResult(block, kShmCantCreate, lastErr);
    return;
  }
  // The path has to fit with its terminating zero, so 255 characters is the longest. A longer one
  // would be cut and name another file, so the new file is removed instead.
  if (path.size() >= sizeof d->path) {
    gSysCalls.close(fd);
    (void)UnlinkTempChild(path);
    SetResult(block, kShmNoPath, ENAMETOOLONG);
    return;
  }
  std::memcpy(d->path, path.c_str(), path.size() + 1);
  d->writePos = 0;
  // A write stream that is still open belongs to an earlier file and is closed before the new
  // descriptor replaces it.
  if (gParamWriteFD >= 0) gSysCalls.close(gParamWriteFD);
  gParamWriteFD = fd;
}

void OpenShmParamFileWrite(SharedMemBlock* block, ShmParamFileDesc* desc) {
  const int fd = OpenTempChildChecked(PathOf(desc->path), gFileOwner, O_WRONLY);
  // The file is emptied through the descriptor just opened, and a failed open and a failed
  // truncation share one error path.
  if (fd < 0 || gSysCalls.ftruncate(fd, 0) != 0) {
    // errno is saved first, because close and LogMessage may change it.
    const int err = errno;
    if (fd >= 0) gSysCalls.close(fd);
    LogMessage(kLogClassError,
               "ShmSupport:OpenShmParamFileWrite: 'fopen' failed to open the shared memory data file, errno = ^1.", err);
    SetResult(block, kShmCantOpenWrite, err);
    return;
  }
  gParamWriteFD = fd;
  // Must go back to 0 together with the truncation, since the next parameter's offset is taken
  // from writePos.
  desc->writePos = 0;
}

void OpenShmParamFileForWrite(SharedMemBlock* block, UInt32 fileId) {
  ShmParamFileDesc* d = GetShmParamFileDesc(block, fileId);
  // With the stream already open the call does nothing, so further parameters are added behind the
  // existing ones.
  if (d == nullptr || gParamWriteFD >= 0) return;
  if (d->path[0] == 0) {
    CreateShmParamFile(block, fileId);  // made and opened, empty
    return;
  }
  // A file left from an earlier request is reused: it is opened by its stored path and emptied.
  OpenShmParamFileWrite(block, d);
}

// Adds a table entry without moving any bytes. The offset is a position in the parameter file, or
// -1 for a NULL handle, so dataOffset is not involved.
void PutFileParamDesc(SharedMemBlock* block, UInt32 id, UInt32 index, SInt32 offset, UInt32 length) {
  const UInt32 count = ShmLoad(block->paramCount);
  if (count >= kShmMaxParams) {
    LogMessage(kLogClassError, "ShmSupport: PutFileParamDesc: ERROR - paramCount (^1) is at max allowed (^2) error = ^3.",
               count, kShmMaxParams, kShmTableFull);
    SetResult(block, kShmTableFull, SInt32(id));
    return;
  }
  block->params[count] = ShmParamEntry{id, index, offset, length};
  ShmStore(block->paramCount, count + 1);
}

void PutShmParamFileData(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, const void* bytes,
                         UInt32 length) {
  ShmParamFileDesc* d = GetShmParamFileDesc(block, fileId);
  if (d == nullptr || gParamWriteFD < 0) {
    SetResult(block, kShmNoWriteStream, SInt32(id));
    return;
  }
  // Each parameter starts where the last one ended. Lengths 10 and 6 in a fresh file get offsets 0
  // and 10, and writePos ends at 16.
  const SInt32 offset = d->writePos;
  PutFileParamDesc(block, id, index, offset, length);
  // Stops if the table was full, so no bytes enter the file without an entry. An error left from
  // an earlier call stops it too, after the entry was added.
  if (ShmLoad(block->request.result) != 0) return;
  if (!WriteAll(gParamWriteFD, bytes, length)) {
    SetResult(block, kShmShortWrite, errno);
    // After a partial write the file position no longer agrees with writePos. Closing the stream
    // makes later puts fail with kShmNoWriteStream instead of storing data at wrong offsets. The
    // entry added above stays in the table, so the result has to be checked.
    gSysCalls.close(gParamWriteFD);
    gParamWriteFD = -1;
    return;
  }
  d->writePos = offset + SInt32(length);
}

void PutShmParamFileHandle(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, Handle h) {
  if (h == nullptr) {
    // A NULL handle travels as offset -1 and length 0. An empty handle gets a real offset with
    // length 0, so the reader can tell the two apart.
    PutFileParamDesc(block, id, index, -1, 0);
    return;
  }
  PutShmParamFileData(block, fileId, id, index, *h, UInt32(GetHandleSize(h)));
}

// Keeps the path, writePos and the table entries, which the reader needs to find the data.
void CloseShmParamFileWrite(SharedMemBlock* block, UInt32 fileId) {
  if (gParamWriteFD >= 0) gSysCalls.close(gParamWriteFD);
  gParamWriteFD = -1;
}

// The buffer must hold entry->length bytes, and the entry must not be a NULL one. The outcome is
// found only in the request result.
void ReadParamFileData(SharedMemBlock* block, UInt32 fileId, const ShmParamEntry* entry, void* buffer) {
  if (!OpenParamRead(block)) return;
  SInt32 errNo = 0;
  const SInt32 r = ReadAt(gParamReadFD, entry->offset, entry->length, buffer, &errNo);
  if (r == kShmSeekFailed)
    LogMessage(kLogClassError, "ShmSupport:ReadParamFileData: Can't set fpos = ^2 in param file!, error = ^1", errNo,
               entry->offset);
  else if (r == kShmShortRead)
    LogMessage(kLogClassError, "ShmSupport:ReadParamFileData: Can't read ^2 bytes from param file!, error = ^1", errNo,
               entry->length);
  if (r != 0) {
    SetResult(block, r, errNo);
    // The stream is closed after an error, but the file and the table stay as they are;
    // CloseShmParamFileRead is what empties them.
    CloseParamRead();
  }
}

namespace {

// The entry of a file parameter, checked to lie in the file; null otherwise.
bool FileEntry(SharedMemBlock* block, UInt32 id, UInt32 index, ShmParamEntry* out) {
  // The entry is copied out, so the length that is checked against the file is also the length the
  // callers allocate and read.
  ShmParamEntry* e = FindParamEntry(block, id, index);
  if (e == nullptr) return false;
  *out = *e;
  // A NULL handle has no bytes in the file, so it succeeds without opening it. Callers must test
  // for -1 before they use the offset.
  if (out->offset == -1) return true;
  if (!OpenParamRead(block)) return false;
  if (!FitsFile(gParamReadFD, out)) {
    LogMessage(kLogClassError, "ShmSupport:ReadParamFileData: Can't read ^2 bytes from param file!, error = ^1", 0,
               out->length);
    SetResult(block, kShmShortRead, 0);
    CloseParamRead();
    return false;
  }
  return true;
}

}  // namespace

void GetShmFileParamData(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, void* buffer,
                         UInt32 length) {
  ShmParamEntry e;
  if (!FileEntry(block, id, index, &e)) return;
  // The length must match exactly, and a NULL entry is refused even when 0 bytes are asked for.
  if (e.length != length || e.offset == -1) {
    LogMessage(kLogClassError, "ShmSupport:GetShmFileParamData: Data length mismatch, is ^1, requested ^2.", e.length,
               length);
    SetResult(block, kShmFileLengthMismatch, SInt32(id));
    // A mismatch ends the reading as a whole: if the stream is open, this call empties the file
    // and clears the table, so the remaining parameters can no longer be fetched.
    CloseShmParamFileRead(block, fileId);
    return;
  }
  ReadParamFileData(block, fileId, &e, buffer);
}

Ptr GetShmFileParamPtr(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index) {
  ShmParamEntry e;
  // A NULL parameter gives null without an error in the result, unlike a missing or unreadable
  // one.
  if (!FileEntry(block, id, index, &e) || e.offset == -1) return nullptr;
  Ptr p = NewPtr(Size(e.length));
  if (p == nullptr) {
    SetResult(block, kShmNoPtrMemory, SInt32(id));
    return nullptr;
  }
  ReadParamFileData(block, fileId, &e, p);
  // ReadParamFileData reports only through the result, so a half-filled buffer is released here. A
  // result other than 0 from before the call also discards the data.
  if (ShmLoad(block->request.result) != 0) {
    DisposePtr(p);
    return nullptr;
  }
  return p;
}

Boolean GetShmFileParamHandle(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, Handle* out) {
  *out = nullptr;
  ShmParamEntry e;
  if (!FileEntry(block, id, index, &e)) return false;
  // True with a null *out means that the sender passed a NULL handle; false means failure. A
  // handle that is returned belongs to the caller.
  if (e.offset == -1) return true;
  Handle h = NewHandle(Size(e.length));
  if (h == nullptr) {
    SetResult(block, kShmNoFileParamMemory, MemError());
    return false;
  }
  ReadParamFileData(block, fileId, &e, *h);
  if (ShmLoad(block->request.result) != 0) {
    DisposeHandle(h);
    return false;
  }
  *out = h;
  return true;
}

void CloseShmParamFileRead(SharedMemBlock* block, UInt32 fileId) {
  // If this process has no read stream open, nothing happens at all: the file keeps its contents
  // and the table its entries.
  if (gParamReadFD < 0) return;
  CloseParamRead();
  // Truncate through a checked descriptor, never by path.
  const int fd = OpenTempChildChecked(PathOf(block->paramFile.path), gFileOwner, O_WRONLY);
  // The file was opened read-only for reading, so truncating it takes a second descriptor opened
  // for writing. If that open fails, the file keeps its bytes, but the table is still cleared.
  if (fd >= 0) {
    (void)gSysCalls.ftruncate(fd, 0);
    gSysCalls.close(fd);
  }
  // The file offsets are void once the file is emptied. The in-memory parameters share the table
  // and vanish too, so they have to be fetched before this call.
  ClearShmParams(block);
}

void DeleteShmParamFile(SharedMemBlock* block, UInt32 fileId) {
  ShmParamFileDesc* d = GetShmParamFileDesc(block, fileId);
  if (d == nullptr) return;
  // Deletion waits until this process has closed both of its streams. It cannot see the streams of
  // the other process.
  if (gParamWriteFD >= 0 || gParamReadFD >= 0) {
    LogMessage(kLogClassError, "ShmSupport:DeleteShmParamFile: the file is still open, not deleted.");
    return;
  }
  // An empty path or a file that is already gone counts as deleted, and the slot is then freed.
  // After other errors the path is kept, so the deletion can be tried again.
  if (d->path[0] != 0 && UnlinkTempChild(PathOf(d->path)) != 0 && errno != ENOENT) {
    LogMessage(kLogClassError, "ShmSupport:DeleteShmParamFile: ERROR ^1 removing the param file.", errno);
    return;
  }
  *d = ShmParamFileDesc{};
}

// ---- array files ---------------------------------------------------------------------

FPFile::~FPFile() {
  // Closes the descriptors on every early return of the array functions. The file on disk is not
  // removed here.
  if (writeFD >= 0) gSysCalls.close(writeFD);
  if (readFD >= 0) gSysCalls.close(readFD);
}

// Works like CreateShmParamFile for an array's own file, but stores errors in fp->desc. The caller
// has to copy them into the block for the other process to see them.
void CreateFPFile(FPFile* fp, UInt32 arrayId) {
  if (!FindShmTempFolder()) {
    LogMessage(kLogClassError, "ShmSupport:CreateFPFile: ERROR - 'FindTempFolder()' FAILED!");
    fp->desc.result = kShmNoTempFolder;
    fp->desc.errNo = errno;
    return;
  }
  std::string path;
  int lastErr = 0;
  const int fd = CreateNamedTempFile(arrayId, "", &path, &lastErr);
  if (fd < 0) {
    fp->desc.result = kShmCantCreate;
    fp->desc.errNo = lastErr;
    return;
  }
  if (path.size() >= sizeof fp->desc.path) {
    gSysCalls.close(fd);
    (void)UnlinkTempChild(path);
    fp->desc.result = kShmNoPath;
    fp->desc.errNo = ENAMETOOLONG;
    return;
  }
  std::memcpy(fp->desc.path, path.c_str(), path.size() + 1);
  fp->desc.writePos = 0;
  // Replaces a descriptor that may still be open, so that it does not leak.
  if (fp->writeFD >= 0) gSysCalls.close(fp->writeFD);
  fp->writeFD = fd;
}

void OpenFPFileWrite(FPFile* fp) {
  const int fd = OpenTempChildChecked(PathOf(fp->desc.path), gFileOwner, O_WRONLY);
  if (fd < 0 || gSysCalls.ftruncate(fd, 0) != 0) {
    const int err = errno;
    if (fd >= 0) gSysCalls.close(fd);
    LogMessage(kLogClassError, "ShmSupport:OpenFPFileWrite: 'fopen' failed to open the FP data file, errno = ^1.", err);
    fp->desc.result = kShmCantOpenWrite;
    fp->desc.errNo = err;
    return;
  }
  fp->writeFD = fd;
  fp->desc.writePos = 0;
}

void OpenFPFileForWrite(FPFile* fp, UInt32 arrayId) {
  // After a successful CreateFPFile the stream is already open and this returns at once. The other
  // branches serve an FPFile without a write stream, with or without a path.
  if (fp->writeFD >= 0) return;
  if (fp->desc.path[0] == 0) CreateFPFile(fp, arrayId);
  else OpenFPFileWrite(fp);
}

void NewFPTable(FPFile* fp) {
  // The capacity is a number that travels with the table; the vector manages its own memory. The
  // count starts at 0.
  fp->capacity = 1023;
  fp->table.clear();
}

void PutFPData(FPFile* fp, UInt32 id, UInt32 index, const void* bytes, UInt32 length) {
  // Raised before the count can pass it, since SetupFPRead rejects a table whose count exceeds its
  // capacity. The 1,024th entry finds 1,023 in the table and lifts the capacity to 2,047.
  if (SInt32(fp->table.size()) >= fp->capacity) fp->capacity += 1024;
  if (bytes == nullptr) {
    // A NULL array needs no bytes in the file, so this entry is recorded even without an open
    // write stream.
    fp->table.push_back(ShmParamEntry{id, index, -1, 0});
    return;
  }
  if (fp->writeFD < 0) {
    fp->desc.result = kShmNoWriteStream;
    return;
  }
  fp->table.push_back(ShmParamEntry{id, index, fp->desc.writePos, length});
  if (!WriteAll(fp->writeFD, bytes, length)) {
    fp->desc.result = kShmShortWrite;
    fp->desc.errNo = errno;
    gSysCalls.close(fp->writeFD);
    // As with the parameter file, a failed write ends writing for good, because the position in
    // the file is no longer known to match writePos.
    fp->writeFD = -1;
    return;
  }
  fp->desc.writePos += SInt32(length);
}

// Lays the table out as it travels: 4 bytes capacity, 4 bytes count, then 16 bytes for each entry,
// in host byte order. Three entries make 8 + 48 = 56 bytes.
std::vector<UInt8> StoredFPTable(const FPFile* fp) {
  const SInt32 count = SInt32(fp->table.size());
  std::vector<UInt8> bytes(8 + size_t(count) * sizeof(ShmParamEntry));
  std::memcpy(bytes.data(), &fp->capacity, 4);
  std::memcpy(bytes.data() + 4, &count, 4);
  if (count > 0) std::memcpy(bytes.data() + 8, fp->table.data(), size_t(count) * sizeof(ShmParamEntry));
  return bytes;
}

void CloseFPFile(SharedMemBlock* block, FPFile* fp, UInt32 fileId, UInt32 arrayId) {
  const std::vector<UInt8> table = StoredFPTable(fp);
  // The table goes into the parameter file as (arrayId, 2), next to the descriptor at (arrayId,
  // 1); the array's bytes stay in their own file. The parameter file must therefore be open for
  // writing. The table is copied before it is cleared below.
  PutShmParamFileData(block, fileId, arrayId, 2, table.data(), UInt32(table.size()));
  if (fp->writeFD >= 0) gSysCalls.close(fp->writeFD);
  fp->writeFD = -1;
  fp->table.clear();
  fp->capacity = 0;
}

const ShmParamEntry* FindFPEntry(FPFile* fp, UInt32 id, UInt32 index) {
  for (const ShmParamEntry& e : fp->table)
    if (e.id == id && e.index == index) return &e;
  // A miss is recorded in the descriptor, not in the block. ReadChain relies on misses to find the
  // end of a chain and clears the result again.
  fp->desc.result = kShmParamNotFound;
  fp->desc.errNo = SInt32(id);
  return nullptr;
}

Boolean ReadFPData(FPFile* fp, const ShmParamEntry* entry, std::vector<UInt8>* bytes) {
  bytes->clear();
  // A NULL entry succeeds with an empty vector. The caller tells it from an entry of length 0 by
  // the offset.
  if (entry->offset == -1) return true;
  // The array file is opened at the first entry that has bytes and stays open for the following
  // ones.
  if (fp->readFD < 0) {
    fp->readFD = OpenTempChildChecked(PathOf(fp->desc.path), gFileOwner, O_RDONLY);
    if (fp->readFD < 0) {
      fp->desc.result = kShmCantOpenRead;
      fp->desc.errNo = errno;
      return false;
    }
  }
  // Checked before the resize, so a wrong length in the table cannot ask for more memory than the
  // file has bytes.
  if (!FitsFile(fp->readFD, entry)) {
    fp->desc.result = kShmShortRead;
    fp->desc.errNo = 0;
    return false;
  }
  try {
    bytes->resize(entry->length);
  } catch (const std::bad_alloc&) {
    fp->desc.result = kShmNoFileParamMemory;
    fp->desc.errNo = memFullErr;
    return false;
  }
  SInt32 errNo = 0;
  const SInt32 r = ReadAt(fp->readFD, entry->offset, entry->length, bytes->data(), &errNo);
  if (r != 0) {
    fp->desc.result = r;
    fp->desc.errNo = errNo;
    return false;
  }
  return true;
}

// Prepares an FPFile for reading from two parameters: (arrayId, 1) in memory gives the path,
// (arrayId, 2) in the parameter file gives the table. Both must arrive before the parameter file's
// read stream is closed, as that clears the block's table.
Boolean SetupFPRead(SharedMemBlock* block, FPFile* fp, UInt32 arrayId) {
  FPFileDesc received;
  if (!GetShmParamData(block, arrayId, 1, &received, sizeof received)) return false;
  // Only the path is taken over. The sender's result and write position are dropped, so that
  // reading starts without an error.
  fp->desc = FPFileDesc{};
  std::memcpy(fp->desc.path, received.path, sizeof fp->desc.path);
  // Ends the received path within its 256 bytes, whatever was in the last one.
  fp->desc.path[sizeof fp->desc.path - 1] = 0;
  ShmParamEntry e;
  if (!FileEntry(block, arrayId, 2, &e)) return false;
  // The table needs its 8-byte header and whole entries after it. A length of 56 leaves 48, three
  // entries; a length of 60 leaves 52, which is not a multiple of 16, and is refused.
  if (e.offset == -1 || e.length < 8 || (e.length - 8) % sizeof(ShmParamEntry) != 0) {
    SetResult(block, kShmBadOffset, SInt32(arrayId));
    return false;
  }
  std::vector<UInt8> table;
  try {
    table.resize(e.length);
  } catch (const std::bad_alloc&) {
    SetResult(block, kShmNoFileParamMemory, memFullErr);
    return false;
  }
  ReadParamFileData(block, kShmParamFileId, &e, table.data());
  if (ShmLoad(block->request.result) != 0) return false;
  // Copied out byte by byte, as a byte vector makes no promise about the alignment of integers.
  // Both are signed, so a count with the top bit set shows up as negative and is refused below.
  SInt32 capacity = 0, count = 0;
  std::memcpy(&capacity, table.data(), 4);
  std::memcpy(&count, table.data() + 4, 4);
  // The table must be exactly its count of entries, within its capacity.
  if (count < 0 || count > capacity || count > kMaxFPEntries ||
      e.length != 8 + UInt32(count) * sizeof(ShmParamEntry)) {
    SetResult(block, kShmBadOffset, SInt32(arrayId));
    return false;
  }
  fp->capacity = capacity;
  fp->table.resize(size_t(count));
  if (count > 0) std::memcpy(fp->table.data(), table.data() + 8, size_t(count) * sizeof(ShmParamEntry));
  return true;
}

namespace {

// Ids within an array file's own table, separate from the parameter ids in the block. The array
// block is stored at index 1 of its id; the blocks of a name chain share one id and are numbered
// from 1. Writers and readers must use the same values.
constexpr UInt32 kFolderEntryId = FourCC("fdrA");
constexpr UInt32 kFolderPoolId = FourCC("fdrN");
constexpr UInt32 kFileEntryId = FourCC("file");
constexpr UInt32 kFileChainAId = FourCC("filA");
constexpr UInt32 kFileChainBId = FourCC("filN");
constexpr UInt32 kSyncEntryId = FourCC("synA");
constexpr UInt32 kSyncPoolId = FourCC("synN");

bool StartArrayFile(SharedMemBlock* block, FPFile* fp, UInt32 arrayId, const char* caller) {
  // The file is created and opened in one step; the next line finds the stream open and adds
  // nothing.
  CreateFPFile(fp, arrayId);
  if (fp->desc.result == 0) OpenFPFileForWrite(fp, arrayId);
  if (fp->desc.result != 0) {
    LogCStrings(caller, nullptr, nullptr);
    LogMessage(kLogClassError, "ShmSupport:^v1: ERROR ^1 from 'CreateFPFile' creating data file.", fp->desc.result);
    SetResult(block, fp->desc.result, fp->desc.errNo);
    return false;
  }
  // Sends the descriptor before any array data is written, so its writePos is still 0. That does
  // no harm, as the reader uses the path alone. A false return can also stem from an older error
  // in the request result.
  return PutShmParamData(block, arrayId, 1, &fp->desc, sizeof fp->desc);
}

void PutChain(FPFile* fp, UInt32 id, const NamePoolChain& chain) {
  // Only the used part of each block is written. Indexes start at 1 and have no gaps, because
  // ReadChain stops at the first missing one. The loop ends at the first error, which stays in
  // fp->desc.
  for (size_t i = 0; i < chain.BlockCount() && fp->desc.result == 0; ++i)
    PutFPData(fp, id, UInt32(i + 1), chain.Block(i), UInt32(chain.BlockUsed(i)));
}

Boolean FinishArrayFile(SharedMemBlock* block, FPFile* fp, UInt32 arrayId) {
  if (fp->desc.result != 0) {
    // After an error the table is not sent, so a reader finds no (arrayId, 2) and does not take
    // the incomplete array for a whole one.
    SetResult(block, fp->desc.result, fp->desc.errNo);
    return false;
  }
  CloseFPFile(block, fp, kShmParamFileId, arrayId);
  return ShmLoad(block->request.result) == 0;
}

// Reads blocks (id, 1), (id, 2), ... until an index is missing.
bool ReadChain(SharedMemBlock* block, FPFile* fp, UInt32 id, const std::function<OSErr(const std::vector<UInt8>&)>& add) {
  std::vector<UInt8> bytes;
  // A chain of three blocks is read at indexes 1, 2 and 3, and the miss at 4 ends it. An empty
  // chain misses at 1 and succeeds as well.
  for (UInt32 index = 1;; ++index) {
    const ShmParamEntry* e = FindFPEntry(fp, id, index);
    if (e == nullptr) {
      // The expected miss left kShmParamNotFound in the descriptor. It is cleared, or the array
      // would look failed.
      fp->desc.result = 0;
      return true;
    }
    if (!ReadFPData(fp, e, &bytes)) break;
    // The receiver may refuse a block. Its error code then goes into errNo under kShmBadOffset,
    // and no further blocks are read.
    if (const OSErr err = add(bytes); err != noErr) {
      fp->desc.result = kShmBadOffset;
      fp->desc.errNo = err;
      break;
    }
  }
  SetResult(block, fp->desc.result, fp->desc.errNo);
  return false;
}

// Truncates and removes the array file once read.
void FinishReading(FPFile* fp) {
  if (fp->readFD >= 0) {
    (void)gSysCalls.ftruncate(fp->readFD, 0);
    gSysCalls.close(fp->readFD);
    // Marks the stream closed, so that the destructor does not close the same number again.
    fp->readFD = -1;
  } else if (const int fd = OpenTempChildChecked(PathOf(fp->desc.path), gFileOwner, O_WRONLY); fd >= 0) {
    (void)gSysCalls.ftruncate(fd, 0);
    gSysCalls.close(fd);
  }
  (void)UnlinkTempChild(PathOf(fp->desc.path));
}

// The array entry's bytes; *isNull for a NULL array.
bool ReadArrayEntry(SharedMemBlock* block, FPFile* fp, UInt32 id, std::vector<UInt8>* bytes, bool* isNull) {
  const ShmParamEntry* e = FindFPEntry(fp, id, 1);
  if (e == nullptr || !ReadFPData(fp, e, bytes)) {
    // Both the lookup and the read leave their error in fp->desc; it is copied to the block here
    // for the caller.
    SetResult(block, fp->desc.result, fp->desc.errNo);
    return false;
  }
  *isNull = e->offset == -1;
  return true;
}

}  // namespace

Boolean WriteFolderArrayHandle(SharedMemBlock* block, UInt32 arrayId, FolderArray* folders) {
  FPFile fp;
  if (!StartArrayFile(block, &fp, arrayId, "WriteFolderArrayHandle")) return false;
  NewFPTable(&fp);
  if (folders == nullptr || folders->block == nullptr) {
    // A missing array is still sent, as a NULL entry. The reader then returns true with a null
    // pointer instead of an error.
    PutFPData(&fp, kFolderEntryId, 1, nullptr, 0);
  } else {
    // The array block comes first and its name blocks follow in chain order, which is also the
    // order in which the reader rebuilds them.
    PutFPData(&fp, kFolderEntryId, 1, folders->block, UInt32(FolderArrayBlockSize(folders)));
    PutChain(&fp, kFolderPoolId, folders->pool);
  }
  return FinishArrayFile(block, &fp, arrayId);
}

Boolean WriteFileArrayHandle(SharedMemBlock* block, UInt32 arrayId, FileArray* files) {
  FPFile fp;
  if (!StartArrayFile(block, &fp, arrayId, "WriteFileArrayHandle")) return false;
  NewFPTable(&fp);
  if (files == nullptr || files->block == nullptr) {
    PutFPData(&fp, kFileEntryId, 1, nullptr, 0);
  } else {
    PutFPData(&fp, kFileEntryId, 1, files->block, UInt32(FileArrayBlockSize(files)));
    // The two name chains get ids of their own, so that each can be numbered from 1 and go back to
    // its own side on reading.
    PutChain(&fp, kFileChainAId, files->chainA);
    PutChain(&fp, kFileChainBId, files->chainB);
  }
  return FinishArrayFile(block, &fp, arrayId);
}

Boolean WriteSyncInfoArrayHandle(SharedMemBlock* block, UInt32 arrayId, SyncInfoArray* sync) {
  // Unlike the folder and file arrays, no NULL entry and no file are made, so the reader has to
  // accept that the parameter is absent.
  if (sync == nullptr || sync->block == nullptr) return true;  // nothing: the reader finds no array
  FPFile fp;
  if (!StartArrayFile(block, &fp, arrayId, "WriteSyncInfoArrayHandle")) return false;
  NewFPTable(&fp);
  PutFPData(&fp, kSyncEntryId, 1, sync->block, UInt32(SyncInfoBlockSize(sync)));
  PutChain(&fp, kSyncPoolId, sync->pool);
  return FinishArrayFile(block, &fp, arrayId);
}

Boolean ReadSyncInfoArrayHandle(SharedMemBlock* block, UInt32 arrayId, SyncInfoArray** out) {
  *out = nullptr;
  // Without an array there is no entry (arrayId, 1): say so, and no error.
  const UInt32 count = std::min(ShmLoad(block->paramCount), kShmMaxParams);
  // Looks through the table directly, since FindParamEntry would log the absence as an error and
  // store it in the request result.
  bool present = false;
  for (UInt32 i = 0; i < count && !present; ++i)
    present = block->params[i].id == arrayId && block->params[i].index == 1;
  if (!present) {
    LogMessage(0, "ShmSupport:ReadSyncInfoArrayHandle: param not found, no sync info array available.");
    // False here leaves the request result as it was. The caller needs that result to tell a
    // missing array from a failed read.
    return false;
  }
  FPFile fp;
  if (!SetupFPRead(block, &fp, arrayId)) {
    LogMessage(kLogClassError, "ShmSupport:ReadSyncInfoArrayHandle: Couldn't get FPHandle for sync info array handle.");
    return false;
  }
  std::vector<UInt8> bytes;
  bool isNull = false;
  bool ok = ReadArrayEntry(block, &fp, kSyncEntryId, &bytes, &isNull);
  // The array is built in a local and handed out once all its parts are read, so the caller does
  // not receive one without its names.
  SyncInfoArray* sync = nullptr;
  if (ok && !isNull) {
    // Rebuilds the array from its stored block. The name blocks are appended afterwards, as they
    // need the array to exist.
    if (const OSErr e = NewSyncInfoArrayFromStored(bytes.data(), bytes.size(), &sync); e != noErr) {
      SetResult(block, kShmBadOffset, e);
      ok = false;
    }
  }
  if (ok && sync != nullptr)
    ok = ReadChain(block, &fp, kSyncPoolId, [&](const std::vector<UInt8>& b) {
      return AppendStoredSyncNameBlock(sync, b.data(), b.size());
    });
  // Drops a partly built array. *out is still null at this point.
  if (!ok && sync != nullptr) DisposeSyncInfo(&sync);
  // The array file is removed after success and failure alike, so an array can be read once for
  // each time it was written.
  FinishReading(&fp);
  if (ok) *out = sync;
  return ok;
}

Boolean ReadFolderArrayHandle(SharedMemBlock* block, UInt32 arrayId, FolderArray** out) {
  *out = nullptr;
  FPFile fp;
  if (!SetupFPRead(block, &fp, arrayId)) {
    // For folders an absent parameter is an error, since the writer sends an entry even for a NULL
    // array.
    LogMessage(kLogClassError, "ShmSupport:ReadFolderArrayHandle: Couldn't get FPHandle for folder array handle.");
    return false;
  }
  std::vector<UInt8> bytes;
  bool isNull = false;
  bool ok = ReadArrayEntry(block, &fp, kFolderEntryId, &bytes, &isNull);
  FolderArray* folders = nullptr;
  if (ok && !isNull) {
    if (const OSErr e = NewFolderArrayFromStored(bytes.data(), bytes.size(), &folders); e != noErr) {
      SetResult(block, kShmBadOffset, e);
      ok = false;
    }
  }
  if (ok && folders != nullptr)
    ok = ReadChain(block, &fp, kFolderPoolId, [&](const std::vector<UInt8>& b) {
      return AppendStoredFolderNameBlock(folders, b.data(), b.size());
    });
  if (!ok && folders != nullptr) DisposeFolderArray(&folders);
  FinishReading(&fp);
  // True with a null pointer means that the sender had no folder array.
  if (ok) *out = folders;
  return ok;
}

Boolean ReadFileArrayHandle(SharedMemBlock* block, UInt32 arrayId, FileArray** out) {
  *out = nullptr;
  FPFile fp;
  if (!SetupFPRead(block, &fp, arrayId)) {
    LogMessage(kLogClassError, "ShmSupport:ReadFileArrayHandle: Couldn't get FPHandle for file array handle.");
    return false;
  }
  std::vector<UInt8> bytes;
  bool isNull = false;
  bool ok = ReadArrayEntry(block, &fp, kFileEntryId, &bytes, &isNull);
  FileArray* files = nullptr;
  if (ok && !isNull) {
    if (const OSErr e = NewFileArrayFromStored(bytes.data(), bytes.size(), &files); e != noErr) {
      SetResult(block, kShmBadOffset, e);
      ok = false;
    }
  }
  // Chain A is restored before chain B, with the flag false for A and true for B. If A fails, B is
  // not read and the error from A stays in the result.
  if (ok && files != nullptr)
    ok = ReadChain(block, &fp, kFileChainAId, [&](const std::vector<UInt8>& b) {
      return AppendStoredFileNameBlock(files, false, b.data(), b.size());
    }) && ReadChain(block, &fp, kFileChainBId, [&](const std::vector<UInt8>& b) {
      return AppendStoredFileNameBlock(files, true, b.data(), b.size());
    });
  // An array with just one of its chains is released, and the caller gets false and null.
  if (!ok && files != nullptr) DisposeFileArray(&files);
  FinishReading(&fp);
  if (ok) *out = files;
  return ok;
}
