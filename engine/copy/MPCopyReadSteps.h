// The read task's per-element steps (read task only).
#pragma once

#include "MPCopy.h"

void DoThisOperation(MPCopyContext* ctx);
void DoStartCopyingFile(MPCopyContext* ctx);
void DoOpenNextForkForRead(MPCopyContext* ctx);
void DoReadFork(MPCopyContext* ctx);
void DoFileReadIsDone(MPCopyContext* ctx);
void CloseReadFork(MPCopyContext* ctx);
void WaitForWriteComplete(MPCopyContext* ctx);
