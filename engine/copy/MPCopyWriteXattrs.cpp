#include "DebugLog.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"

void HandleXattrWriteMessage(MPCopyContext* ctx, UInt32 code, SInt32 second, SInt32 third) {
  // No sender in this engine yet; any payload goes back to the ring.
  if ((code == START_COPYING_FILE_XATTRS || code == WRITE_XATTR_KEYS_MSG) && third > 0) ReleaseBufferMemory(ctx, second, third);
  LogMessage(0, "MPCopy:WriteTask: message ^1 is not supported by this engine!", code);
}
