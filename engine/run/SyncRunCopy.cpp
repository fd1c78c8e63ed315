// The copy step: starts the engine on the built queue and polls its status
// as the status window does, answering each posted error with the run's
// answer, until the engine reports the end or a stop.
#include <unistd.h>

#include <set>

#include "MPCopy.h"
#include "MPCopyInterface.h"
#include "MPCopyQueue.h"
#include "MacMemory.h"
#include "SyncRunSteps.h"
#include "TextUtils.h"

namespace {

constexpr useconds_t kPollInterval = 1000;  // microseconds between two status polls

// The posted error as the run reports it.
SyncIssue TakeIssue(MPCopyContext* engine, bool isWrite) {
  SyncIssue issue;
  issue.isWrite = isWrite;
  issue.element = GetMPCopyErrorElement(engine);
  Handle path = nullptr;
  Boolean isFile = false;
  GetMPCopyErrors(engine, &issue.code, &issue.number, &path, &isFile);
  if (path != nullptr) {
    // A count word, then UTF-16 units. A unit with no UTF-8 form (a lone
    // surrogate) ends the text where it is.
    const UInt16* units = reinterpret_cast<const UInt16*>(*path);
    (void)UTF16ToUTF8Escaped(units + 1, units[0], &issue.item);
    DisposeHandle(path);
  }
  return issue;
}

// What the run keeps of an answered error: the issue, and its item among
// those not done when no earlier issue named the same queue element.
class IssueLog {
 public:
  explicit IssueLog(SyncResult* result) : result_(result) {}

  void Add(SyncIssue issue) {
    if (result_->err == noErr) result_->err = OSErr(issue.code);
    if (issue.element < 0 || elements_.insert(issue.element).second)
      result_->notDone.push_back(issue.item.empty() ? "(an item the engine did not name)" : issue.item);
    result_->issues.push_back(std::move(issue));
  }

 private:
  SyncResult* result_;
  std::set<SInt32> elements_;  // queue elements already counted
};

}  // namespace

OSErr CopyUntilDone(const SyncRunOptions& options, RunState* run, SyncResult* result) {
  MPCopyContext* engine = run->engine;
  OSStatus status = StartMPCopy(engine, run->scan->folders, run->syncInfo, run->job.get());
  if (status != 0) return OSErr(status);
  CopyStatus shown{};
  IssueLog issues(result);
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
    // One answer per error this poll reported; the next poll comes after
    // the interval, as the status window's would, and reports the next one.
    if (flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted)) {
      issues.Add(TakeIssue(engine, (flags & kCopyWriteErrorPosted) != 0));
      SkipMPCopy(engine);
      if (options.onError == SyncErrorAnswer::kStop && !stopAsked) {
        StopMPCopy(engine);
        stopAsked = true;
      }
    }
    usleep(kPollInterval);
  }
  // The tasks have ended: their counters are final.
  result->itemsDone = engine->itemsDone;
  result->bytesWritten = engine->bytesWritten;
  MPQueue* queue = GetMPCopyQueue(engine);
  for (SyncIssue& issue : result->issues)
    issue.where = RunElementItem(queue, issue.element, run->scan->folders, issue.isWrite,
                                 &issue.copiesAFile);
  if (result->err == noErr && result->stopped) result->err = userCanceledErr;
  return result->err;
}
