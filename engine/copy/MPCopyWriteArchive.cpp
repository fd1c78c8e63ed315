#include "DebugLog.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"

void HandleArchiveWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third) {
  // No sender in this engine yet; any payload goes back to the ring.
  if ((code == RECORD_MOVE_TO_ARCHIVE_MSG) && third > 0) ReleaseBufferMemory(ctx, second, third);
  LogMessage(0, "MPCopy:WriteTask: message ^1 is not supported by this engine!", code);
}
