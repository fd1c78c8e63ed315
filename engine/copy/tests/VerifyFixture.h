// Running a verify pass to its end and reading the sync log back, for tests.
#pragma once

#include <climits>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FolderArray.h"
#include "LogRH.h"
#include "MPVerify.h"
#include "MacErrors.h"
#include "Resources.h"

// Closes the application's resource file when the tests end, so that the
// handles it loaded are freed before the leak check.
class CloseVerifyResourcesAtEnd : public testing::Environment {
 public:
  void TearDown() override { CloseResFile(ApplicationResFile()); }
};

// Opens the foundation's compiled resources (built by the
// talvane_foundation_resources target next to this program's folder) once
// per process as the application's resource file, and loads the sync-log
// phrases from them, so that verify lines carry their real texts.
inline OSErr LoadVerifyPhrases() {
  static OSErr opened = [] {
    char exe[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/')) + "/../foundation/talvane_foundation.rsrc";
    const OSErr err = OpenApplicationResources(path.c_str());
    if (err == noErr) {
      testing::AddGlobalTestEnvironment(new CloseVerifyResourcesAtEnd);
      LoadLogPhrases();
    } else {
      ADD_FAILURE() << "can't open " << path << " (build talvane_foundation_resources): " << err;
    }
    return err;
  }();
  return opened;
}

// The sync log sent to a fresh temporary file while the object lives; the
// log file in use before is put back when it goes. Made and destroyed on the
// test's thread while no engine runs.
struct CapturedSyncLog {
  FILE* saved = gLogFile;  // the log file to put back
  FILE* file = tmpfile();  // where the log goes meanwhile; closed at the end

  CapturedSyncLog() { gLogFile = file; }
  ~CapturedSyncLog() {
    gLogFile = saved;
    if (file) fclose(file);
  }
  CapturedSyncLog(const CapturedSyncLog&) = delete;
  CapturedSyncLog& operator=(const CapturedSyncLog&) = delete;
};

// Makes the verify context for `queue` in `*ctx` (the caller disposes of it),
// starts the pass over `folders` and polls until it finishes, stops or posts
// a verify error: the flags of that poll, or 0 if none came.
inline UInt32 RunVerifyPass(MPVerifyContext** ctx, MPQueue* queue, FolderArray* folders, UInt32 options,
                            UInt32 dump, UInt32 hours, UInt32 seconds) {
  EXPECT_EQ(noErr, InitMPVerify(ctx, queue, 1, 1, 0x1070));
  if (*ctx == nullptr) return 0;
  EXPECT_EQ(noErr, StartMPVerify(*ctx, folders, true, options, dump, hours, seconds));
  CopyStatus status{};
  for (int i = 0; i < 20000; ++i) {
    const UInt32 flags = MPGetVerifyStatus(*ctx, &status);
    if (flags & (kCopyFinished | kCopyStopped | kCopyVerifyErrorPosted)) return flags;
    usleep(1000);
  }
  return 0;
}

// The lines of a sync log file (UTF-16BE, each ended by a carriage return),
// with characters outside ASCII shown as '?'.
inline std::vector<std::string> SyncLogLines(FILE* log) {
  fflush(log);
  rewind(log);
  std::vector<std::string> lines;
  std::string line;
  int hi;
  while ((hi = fgetc(log)) != EOF) {
    const int lo = fgetc(log);
    const unsigned u = unsigned(hi) << 8 | unsigned(lo);
    if (u == 0x0D) {
      lines.push_back(line);
      line.clear();
    } else {
      line += char(u < 0x80 ? u : '?');
    }
  }
  return lines;
}
