// The write side of extended attributes in the copy stream: the attributes
// the read task packed into the ring are set on the temporary file before it
// is finished, or on a symbolic link once it exists.
//
// Write task only. writePathBuffer names the item that gets the attributes;
// it is empty while there is no such item, and then the attributes are only
// released (never set on whatever an older path names now).
#include <cstring>

#include "CopyEA.h"
#include "CreatedFiles.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"

namespace {

// The path of `ref` into writePathBuffer; 0 or the error (the buffer empty).
// The temporary file this task made and still holds needs no look: the
// path it was made at still names it.
OSErr MakeWritePath(MPCopyContext* ctx, const FSRef* ref) {
  ctx->writePathBuffer[0] = '\0';
  if (FSCreatedFileDescriptor(ref, ctx->writePathBuffer, sizeof ctx->writePathBuffer) >= 0) return noErr;
  ctx->writePathBuffer[0] = '\0';
  const OSErr err = FSRefMakePath(ref, reinterpret_cast<UInt8*>(ctx->writePathBuffer),
                                  sizeof ctx->writePathBuffer);
  if (err) ctx->writePathBuffer[0] = '\0';
  return err;
}

// START_WRITING_FILE_XATTRS: the temporary file, whose forks are all
// written, is the item that gets the attributes.
void DoStartWritingXAttrList(MPCopyContext* ctx) {
  ctx->writePathBuffer[0] = '\0';
  if (ctx->discardWrites) return;
  DoWriteForkIsDone(ctx);
  if (!ctx->tempFileCreated) return;  // the file was given up: nothing to set
  if (OSErr err = MakeWritePath(ctx, &ctx->tempFileRef)) {
    LogUniStrings(&ctx->writeFileDescription.name, &ctx->tempNameInUse, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoStartWritingXAttrList: ERROR ^1 from 'FSRefMakePath' getting path of temp file '^v2' for dest file '^v1'!", err);
    SetCopyWriteError(ctx, err, 't', &ctx->tempFileRef, nullptr);
  }
}

// START_COPYING_FILE_XATTRS: a finished symbolic link gets its attributes.
void DoWriteAnyFileXAttrs(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  ctx->writePathBuffer[0] = '\0';
  if (ctx->discardWrites) {
    ReleaseBufferMemory(ctx, offset, kFileDescriptionSize);
    return;
  }
  if (length != kFileDescriptionSize)
    LogMessage(kLogClassError, "MPCopyEA:DoWriteAnyFileXAttrs: ERROR: dataLen = ^1, but sizeof(copyPtr->writeFileDescription) = ^2!",
               length, kFileDescriptionSize);
  FileDescription* d = &ctx->writeFileDescription;
  std::memcpy(d, ctx->copyBuffer + offset, kFileDescriptionSize);
  ReleaseBufferMemory(ctx, offset, kFileDescriptionSize);
  if (!TakeWriteDestination(ctx, d, "MPCopyEA:DoWriteAnyFileXAttrs: 'mpcGetFolderPtr' returned NULL!")) return;
  if (LoggingDetails()) {
    if (ctx->destFolderPtr) {
      LogUniStrings(&d->name, GetFolderName(ctx->folderArrayH, ctx->destFolderPtr), nullptr);
      LogMessage(kLogFileCopyingDetails, "MPCopyEA:DoWriteAnyFileXAttrs: Starting to write extended attrs to '^v1' in the folder '^v2', dir index = ^3, ^k1",
                 0, 0, d->destFolderIndex);
    } else {
      LogUniStrings(&d->name, nullptr, nullptr);
      LogMessage(kLogFileCopyingDetails, "MPCopyEA:DoWriteAnyFileXAttrs: Starting to write extended attrs to '^v1' to the folder with dir index = ^3, ^k1",
                 0, 0, d->destFolderIndex);
    }
  }
  // The finished item; it is not ours to delete (tempFileCreated stays 0).
  FSRef item;
  OSErr err = FSMakeFSRefUnicode(&ctx->destParentRef, d->name.length, d->name.unicode, 0, &item);
  if (err) {
    LogMessage(kLogClassError, "MPCopyEA:DoWriteAnyFileXAttrs: ERROR ^1 from 'FSMakeFSRefUnicode' for dest file!", err);
    SetCopyWriteError(ctx, err, 'j', &ctx->destParentRef, &d->name);
    return;
  }
  ctx->tempFileRef = item;
  if ((err = MakeWritePath(ctx, &item))) {
    LogUniStrings(&d->name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopyEA:DoWriteAnyFileXAttrs: ERROR ^1 from 'FSRefMakePath' getting path for temp file '^v1'!", err);
    SetCopyWriteError(ctx, err, 't', &item, nullptr);
  }
}

// WRITE_XATTR_KEYS_MSG: sets each packed attribute on writePathBuffer.
// Failures to set one are logged and the next follows.
void DoWriteXAttrList(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (length <= 0) return;
  if (!ctx->discardWrites && ctx->writePathBuffer[0] != '\0')
    (void)WritePackedXAttrList(ctx->writePathBuffer, ctx->copyBuffer + offset, size_t(length));
  ReleaseBufferMemory(ctx, offset, length);
}

}  // namespace

void HandleXattrWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third) {
  switch (code) {
    case START_COPYING_FILE_XATTRS: DoWriteAnyFileXAttrs(ctx, second, third); break;
    case START_WRITING_FILE_XATTRS: DoStartWritingXAttrList(ctx); break;
    case WRITE_XATTR_KEYS_MSG: DoWriteXAttrList(ctx, second, third); break;
    default: break;
  }
}
