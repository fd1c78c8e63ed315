// The read side of extended attributes in the copy stream: the source item's
// attributes are listed, read into the ring as a PackedXAttrList and
// announced to the write task, which sets them on the temporary file (or, for
// a symbolic link, on the finished link).
//
// Read task only. xattrNameList and its cursor are the read task's; every
// attribute call acts on the item itself, never through a symbolic link.
#include <cerrno>
#include <cstring>
#include <optional>

#include "CopyEA.h"
#include "DebugLog.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyReadSteps.h"
#include "Metadata.h"

namespace {

// PackedXAttrList framing: the count word, and per entry the name-length
// and value-length words.
constexpr size_t kCountBytes = 4;
constexpr size_t kEntryWordBytes = 8;
// An attribute sent alone: count, name length and value length words.
constexpr size_t kOneByOneOverhead = 12;

void PutU32(UInt8* p, UInt32 v) { std::memcpy(p, &v, 4); }

Boolean IsResourceForkName(const char* name) {
  return std::strcmp(name, kResourceForkXattrName) == 0;
}

// Ends the attribute states: the list goes, the read task goes on with the
// state it came for (12 for a file, 2 after a symbolic link).
void FinishXAttrs(MPCopyContext* ctx) {
  ctx->xattrNameList.clear();
  ctx->xattrNameList.shrink_to_fit();
  ctx->xattrNameCursor = 0;
  ctx->readState = ctx->xattrReturnState;
}

// The source item's path into pathBuffer; on failure the read error (message
// 22) is posted and false returned.
Boolean MakeSourcePath(MPCopyContext* ctx, const char* failLine) {
  const OSErr err = FSRefMakePath(&ctx->readFileRef, reinterpret_cast<UInt8*>(ctx->pathBuffer),
                                  sizeof ctx->pathBuffer);
  if (err == noErr) return true;
  LogMessage(kLogClassError, failLine, err);
  SetCopyReadError(ctx, err, kReadErrPathMessage, &ctx->readFolderFSRef, &ctx->readFSSName);
  return false;
}

// Reads the name list of pathBuffer into xattrNameList. False when the item
// has no attributes or they can't be listed (logged).
Boolean LoadNameList(MPCopyContext* ctx) {
  const char* path = ctx->pathBuffer;
  const ssize_t size = MetaListXattrs(path, nullptr, 0);
  if (size < 0) {
    const int savedErrno = errno;
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA: DoReadXAttrList: ERROR ^1 from 'listxattr' getting size of keys for item at path = '^v1'.", savedErrno);
    return false;
  }
  if (size == 0) return false;
  ctx->xattrNameList.assign(size_t(size), '\0');
  ctx->xattrNameCursor = 0;
  const ssize_t got = MetaListXattrs(path, ctx->xattrNameList.data(), ctx->xattrNameList.size());
  if (got < 0) {
    const int savedErrno = errno;
    LogCStrings(path, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA: DoReadXAttrList: ERROR ^1 from 'listxattr' getting the keys for item at path = '^v1'.", savedErrno);
    return false;
  }
  if (got != size) {
    LogMessage(kLogClassError, "MPCopyEA: DoReadXAttrList: ??? 'listxattr' returned ^1 for size of keys, but just before this, it returned ^2.",
               SInt64(got), SInt64(size));
    ctx->xattrNameList.resize(size_t(got));
  }
  return true;
}

// The first pass: sizes every name, blanks those whose size can't be had.
// *count and *total (bytes of the packed list) of what remains.
void SizeNameList(MPCopyContext* ctx, UInt32* count, size_t* total) {
  std::vector<char>& list = ctx->xattrNameList;
  *count = 0;
  *total = kCountBytes;
  for (size_t at = SkipZeroBytes(list, 0, list.size()); at < list.size();
       at = SkipZeroBytes(list, at, list.size())) {
    const char* name = list.data() + at;
    const size_t nameLen = strnlen(name, list.size() - at) + 1;
    if (IsResourceForkName(name)) {
      at += nameLen;
      continue;
    }
    const ssize_t valueSize = MetaGetXattr(ctx->pathBuffer, name, nullptr, 0);
    if (valueSize < 0) {
      const int savedErrno = errno;
      LogCStrings(name, nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopyEA: DoReadXAttrList: getxattr error ^1 getting size of attribute '^v1'.", savedErrno);
      at = BlankNameAndAdvance(&list, at);
      continue;
    }
    *count += 1;
    *total += kEntryWordBytes + nameLen + size_t(valueSize);
    at += nameLen;
  }
}

// Outcome of packing one entry into the ring.
enum class PackResult { kPacked, kDropped, kNoRoom };

// Packs the name at `at` with its value at out[*used], within `room` bytes.
PackResult PackEntry(MPCopyContext* ctx, const char* name, size_t nameLen, UInt8* out,
                     size_t room, size_t* used) {
  if (room - *used < nameLen + 4) return PackResult::kNoRoom;
  const ssize_t size = MetaGetXattr(ctx->pathBuffer, name, nullptr, 0);
  if (size < 0) {
    const int savedErrno = errno;
    LogCStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA: DoReadXAttrList: getxattr error ^1 getting size of attribute '^v1'.", savedErrno);
    return PackResult::kDropped;
  }
  const size_t valueAt = *used + 4 + nameLen + 4;
  if (room - *used - 4 - nameLen < 4 + size_t(size)) return PackResult::kNoRoom;
  const ssize_t got = MetaGetXattr(ctx->pathBuffer, name, out + valueAt, size_t(size));
  if (got < 0) {
    const int savedErrno = errno;
    LogCStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA: DoReadXAttrList: getxattr )2) error ^1 getting attribute '^v1'.", savedErrno);
    return PackResult::kDropped;
  }
  if (got != size) {
    LogCStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrList: getxattr returned DIFFERENT sizes = ^1 and ^2 for attribute '^v1'",
               SInt64(size), SInt64(got));
    return PackResult::kDropped;
  }
  PutU32(out + *used, UInt32(nameLen));
  std::memcpy(out + *used + 4, name, nameLen);
  PutU32(out + *used + 4 + nameLen, UInt32(got));
  *used = valueAt + size_t(got);
  return PackResult::kPacked;
}

// The second pass: packs names from the start of the list into `room` bytes
// at `out`. Stops (state 28, cursor at the first name not packed) when an
// entry no longer fits. The count of entries packed.
UInt32 PackNameList(MPCopyContext* ctx, UInt8* out, size_t room) {
  std::vector<char>& list = ctx->xattrNameList;
  size_t used = kCountBytes;
  UInt32 count = 0;
  ctx->xattrNameCursor = 0;
  for (;;) {
    const size_t at = SkipZeroBytes(list, ctx->xattrNameCursor, list.size());
    ctx->xattrNameCursor = at;
    if (at >= list.size()) break;
    const char* name = list.data() + at;
    const size_t nameLen = strnlen(name, list.size() - at) + 1;
    if (IsResourceForkName(name)) {
      ctx->xattrNameCursor = at + nameLen;
      continue;
    }
    const PackResult r = PackEntry(ctx, name, nameLen, out, room, &used);
    if (r == PackResult::kNoRoom) {
      ctx->readState = kReadStateXAttrOneByOne;
      break;
    }
    if (r == PackResult::kPacked) count += 1;
    ctx->xattrNameCursor = at + nameLen;
  }
  PutU32(out, count);
  return count;
}

void PostXAttrKeys(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (OSStatus err = PostWriteMessage(ctx, WRITE_XATTR_KEYS_MSG, UInt32(offset), UInt32(length)))
    LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrList: error ^1 from 'MPNotifyQueue(WRITE_XATTR_KEYS_MSG)' !", err);
}

}  // namespace

size_t SkipZeroBytes(const std::vector<char>& list, size_t cursor, size_t end) {
  if (end > list.size()) end = list.size();
  while (cursor < end && list[cursor] == '\0') ++cursor;
  return cursor;
}

size_t BlankNameAndAdvance(std::vector<char>* list, size_t cursor) {
  while (cursor < list->size() && (*list)[cursor] != '\0') (*list)[cursor++] = '\0';
  return cursor < list->size() ? cursor + 1 : cursor;
}

Boolean CopyXAttrsWithFiles(const MPCopyContext* ctx) {
  return ctx->sysVersionNo > 0x103F && ctx->xattrMode != 1;
}

Boolean IsSymLinkDescription(FileDescription* d) {
  const auto* fi = reinterpret_cast<const FileInfo*>(DescCatInfo(d)->finderInfo);
  return fi->fileType == kSymLinkFileType && fi->fileCreator == kSymLinkCreator;
}

void DoStartReadingFileXAttrList(MPCopyContext* ctx) {
  // A file known to have no attribute to list needs no path to list them at.
  const Boolean none = FSFoundFileHasNoAttributes(&ctx->readFileRef);
  if (!none &&
      !MakeSourcePath(ctx, "MPCopyEA:DoStartReadingFileXAttrList: ERROR ^1 from 'FSRefMakePath' getting path of source file!"))
    return;
  if (OSStatus err = PostWriteMessage(ctx, START_WRITING_FILE_XATTRS, 0, 0))
    LogMessage(kLogClassError, "MPCopyEA:DoStartReadingFileXAttrs: error ^1 from 'MPNotifyQueue(START_WRITING_FILE_XATTRS)' !", err);
  ctx->xattrReturnState = kReadStateFileDone;
  if (none) {
    FinishXAttrs(ctx);
    return;
  }
  // The forks' last step saw no sidecar beside the file, with nothing in its
  // folder changed since it was looked for: the listing need not look again.
  std::optional<MetaAssumeNoSidecar> noSidecar;
  if (FSFoundFileHasNoSidecar(&ctx->readFileRef, ctx->pathBuffer)) noSidecar.emplace(ctx->pathBuffer);
  DoReadXAttrList(ctx);
}

void DoStartCopyingFileXAttrs(MPCopyContext* ctx) {
  ctx->readState = kReadStateLinkXAttrs;
  SInt32 offset = 0;
  if (GetReadBufferBytesAvailable(ctx, kFileDescriptionSize, 0, &offset) < kFileDescriptionSize) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopyEA:DoStartCopyingFileXAttrs: no space available in copy buffer, waiting.");
    if (ctx->readErrorType == 0) ctx->waitingForSpace = 1;
    return;
  }
  OSErr err = FSMakeFSRefUnicode(&ctx->readFolderFSRef, ctx->readFSSName.length,
                                 ctx->readFSSName.unicode, 0, &ctx->readFileRef);
  if (err) {
    LogUniStrings(&ctx->readFSSName, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoStartCopyingFileXAttrs: ERROR ^1 from 'FSMakeFSRefUnicode' for file '^v1', so we'll skip it.", err);
    ctx->readState = kReadStateNextElement;
    return;
  }
  if (!MakeSourcePath(ctx, "MPCopyEA:DoStartReadingFileXAttrList: ERROR ^1 from 'FSRefMakePath' getting path of source file!"))
    return;
  if (SaveDataToBuffer(ctx, offset, &ctx->readFileDescription, kFileDescriptionSize) != noErr) {
    SetCopyReadError(ctx, -451, 13, nullptr, nullptr);
    return;
  }
  if (OSStatus e = PostWriteMessage(ctx, START_COPYING_FILE_XATTRS, UInt32(offset), kFileDescriptionSize))
    LogMessage(kLogClassError, "MPCopyEA:DoStartCopyingFileXAttrs: error ^1 from 'MPNotifyQueue(START_COPYING_FILE_XATTRS)' !", e);
  ctx->xattrReturnState = kReadStateNextElement;
  DoReadXAttrList(ctx);
}

void DoReadXAttrList(MPCopyContext* ctx) {
  ctx->readState = kReadStateXAttrList;
  if (!LoadNameList(ctx)) {
    FinishXAttrs(ctx);
    return;
  }
  UInt32 count = 0;
  size_t total = 0;
  SizeNameList(ctx, &count, &total);
  if (count == 0) {
    FinishXAttrs(ctx);
    return;
  }
  if (total > size_t(MaxPiece(ctx))) {
    // More than one piece can carry: one attribute per message.
    ctx->xattrNameCursor = 0;
    ctx->readState = kReadStateXAttrOneByOne;
    return;
  }
  SInt32 offset = 0;
  if (GetReadBufferBytesAvailable(ctx, total, 0, &offset) < total) {
    if (LoggingDetails())
      LogMessage(kLogFileCopyingDetails, "MPCopyEA:DoReadXAttrList: no space available in copy buffer, waiting.");
    // The list is read again once space is released.
    ctx->xattrNameList.clear();
    ctx->xattrNameCursor = 0;
    if (ctx->readErrorType == 0) ctx->waitingForSpace = 1;
    return;
  }
  (void)PackNameList(ctx, ctx->copyBuffer + offset, total);
  CommitBufferData(ctx, offset, SInt32(total));
  PostXAttrKeys(ctx, offset, SInt32(total));
  if (ctx->readState != kReadStateXAttrOneByOne) FinishXAttrs(ctx);
}

void DoReadXAttrsOneByOne(MPCopyContext* ctx) {
  ctx->readState = kReadStateXAttrOneByOne;
  std::vector<char>& list = ctx->xattrNameList;
  const size_t at = SkipZeroBytes(list, ctx->xattrNameCursor, list.size());
  ctx->xattrNameCursor = at;
  if (at >= list.size()) {
    FinishXAttrs(ctx);
    return;
  }
  const char* name = list.data() + at;
  const size_t nameLen = strnlen(name, list.size() - at) + 1;
  const char* path = ctx->pathBuffer;
  const ssize_t size = IsResourceForkName(name) ? -2 : MetaGetXattr(path, name, nullptr, 0);
  if (size == -1) {
    const int savedErrno = errno;
    LogCStrings(path, name, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrsOneByOne: ERROR ^1 from 'getxattr' getting size of key '^v2'", savedErrno);
    LogCStrings(path, name, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrsOneByOne: Path = '^v1'.");
  }
  const size_t need = nameLen + size_t(size < 0 ? 0 : size) + kOneByOneOverhead;
  if (size >= 0 && need > size_t(MaxPiece(ctx))) {
    // No piece of the ring can ever hold it: waiting would never end.
    LogCStrings(path, name, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrsOneByOne: ERROR - attribute '^v2' needs ^1 bytes, more than a piece of the copy buffer (^2), NOT COPIED!",
               SInt64(need), MaxPiece(ctx));
  } else if (size >= 0) {
    SInt32 offset = 0;
    if (GetReadBufferBytesAvailable(ctx, need, 0, &offset) < need) {
      if (LoggingDetails())
        LogMessage(kLogFileCopyingDetails, "MPCopyEA:DoReadXAttrsOneByOne: no space available in copy buffer, waiting.");
      if (ctx->readErrorType == 0) ctx->waitingForSpace = 1;
      return;  // the same name is tried again
    }
    UInt8* out = ctx->copyBuffer + offset;
    const ssize_t got = MetaGetXattr(path, name, out + 8 + nameLen + 4, size_t(size));
    if (got == size) {
      PutU32(out, 1);
      PutU32(out + 4, UInt32(nameLen));
      std::memcpy(out + 8, name, nameLen);
      PutU32(out + 8 + nameLen, UInt32(got));
      CommitBufferData(ctx, offset, SInt32(need));
      PostXAttrKeys(ctx, offset, SInt32(need));
    } else {
      // A value that can no longer be read (or changed size) is skipped.
      const int savedErrno = errno;
      LogCStrings(path, name, nullptr);
      LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrsOneByOne: ERROR ^1 from 'getxattr' getting size of key '^v2'", savedErrno);
      LogCStrings(path, name, nullptr);
      LogMessage(kLogClassError, "MPCopyEA:DoReadXAttrsOneByOne: Path = '^v1'.");
    }
  }
  ctx->xattrNameCursor = at + nameLen;
  if (SkipZeroBytes(list, ctx->xattrNameCursor, list.size()) >= list.size()) FinishXAttrs(ctx);
}
