// The narrow interface between the queue builder and the copy engine: the
// builder makes the engine, fills its queue and starts it. The engine's
// context is opaque here; the engine itself defines these calls.
#pragma once

#include "MacTypes.h"

struct MPCopyContext;
struct MPQueue;
struct FolderArray;
struct FileArray;
struct SyncInfoArray;
struct CopyJob;
struct AliasUpdateEntry;
struct FileToCopy;

// Makes a zeroed engine context with a ring of `ringSize` bytes and hands
// back the address of its alias list; on failure *context is NULL.
[[nodiscard]] OSStatus InitMPCopy(MPCopyContext** context, UInt32 ringSize,
                                  AliasUpdateEntry*** aliasUpdateList);
// Starts the read and write tasks on the filled queue; -1 for a NULL context.
[[nodiscard]] OSStatus StartMPCopy(MPCopyContext* context, FolderArray* folders,
                                   SyncInfoArray* syncInfo, CopyJob* job);
// The context's operation queue (NULL for a NULL context).
[[nodiscard]] MPQueue* GetMPCopyQueue(MPCopyContext* context);
// Records the system version (0x10M0) in the context.
void SetMPCopySysVersion(MPCopyContext* context, SInt32 sysVersionNo);
// Stops the tasks and frees everything; 0.
OSStatus DisposeMPCopy(MPCopyContext* context);
// Puts an alias file on the run's alias list and marks the copy with
// OP_ALIAS_FIXUP when it does; the builder does not look at the result.
OSErr DoCopyAliasFile(AliasUpdateEntry** aliasUpdateList, SInt32 fileIndex, SInt32 destFolder,
                      FolderArray* folders, FileArray* files, FileToCopy* op);
