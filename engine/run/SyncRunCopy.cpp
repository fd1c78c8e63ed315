// The copy step: starts the engine on the built queue and polls its status
// as the status window does, answering each posted error with the run's
// answer, until the engine reports the end or a stop.
#include <unistd.h>

#include "MPCopy.h"
#include "MPCopyInterface.h"
#include "MacMemory.h"
#include "SyncRunSteps.h"

namespace {

constexpr useconds_t kPollInterval = 1000;  // microseconds between two status polls

// The posted error as the run reports it.
SyncIssue TakeIssue(MPCopyContext* engine, bool isWrite) {
  SyncIssue issue;
  issue.isWrite = isWrite;
  Handle path = nullptr;
  Boolean isFile = false;
  GetMPCopyErrors(engine, &issue.code, &issue.number, &path, &isFile);
  if (path != nullptr) {
    const UInt16* units = reinterpret_cast<const UInt16*>(*path);
    for (UInt16 i = 0; i < units[0]; ++i)
      issue.item.push_back(units[1 + i] < 0x80 ? char(units[1 + i]) : '?');
    DisposeHandle(path);
  }
  return issue;
}

}  // namespace

OSErr CopyUntilDone(const SyncRunOptions& options, RunState* run, SyncResult* result) {
  MPCopyContext* engine = run->engine;
  OSStatus status = StartMPCopy(engine, run->scan->folders, run->syncInfo, run->job.get());
  if (status != 0) return OSErr(status);
  CopyStatus shown{};
  bool stopAsked = false;
  for (;;) {
    const UInt32 flags = GetCopyStatus(engine, &shown);
    if (flags & kCopyFinished) {
      result->finished = true;
      break;
    }
    if (flags & kCopyStopped) {
      result->stopped = true;
      break;
    }
    if (flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted)) {
      result->issues.push_back(TakeIssue(engine, (flags & kCopyWriteErrorPosted) != 0));
      if (result->err == noErr) result->err = OSErr(result->issues.back().code);
      SkipMPCopy(engine);
      if (options.onError == SyncErrorAnswer::kStop && !stopAsked) {
        StopMPCopy(engine);
        stopAsked = true;
      }
      continue;
    }
    usleep(kPollInterval);
  }
  // The tasks have ended: their counters are final.
  result->itemsDone = engine->itemsDone;
  result->bytesWritten = engine->bytesWritten;
  if (result->err == noErr && result->stopped) result->err = userCanceledErr;
  return result->err;
}
