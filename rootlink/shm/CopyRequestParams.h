// The parameters of a copy run in the root helper, as both programs name
// them.
#pragma once

#include "MacTypes.h"

inline constexpr UInt32 LOG_FILE_PATH_ID = FourCC("logA");
inline constexpr UInt32 GLOBALS_BLOCK_ID = FourCC("Frmt");
inline constexpr UInt32 COPY_JOB_ID = FourCC("cpyi");
inline constexpr UInt32 COPY_ERROR_PATH_ID = FourCC("errp");
inline constexpr UInt32 SYNC_INFO_ARRAY_ID = FourCC("Siny");

// copyControl codes the application writes.
enum : UInt32 {
  kCopyControlStop = 1,
  kCopyControlPause = 2,
  kCopyControlContinue = 3,
  kCopyControlCancel = 4,
  kCopyControlSkip = 5,
  kCopyControlRetry = 6,
  kCopyControlAwaitingAnswer = 100,
};

// Result of a copy request the helper could not start.
inline constexpr SInt32 kCopyNoEngine = 1022;
