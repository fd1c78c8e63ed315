// An item that fails while the rest of a run goes on: every other item
// arrives, the failing one is answered once per error and skipped, and the
// result says how many items were not done and names each in full.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "MacErrors.h"
#include "RunTreeFixture.h"
#include "SysCallPaths.h"
#include "SysCalls.h"

namespace {

constexpr time_t kBase = 1700000000;

// The one failing item: its source cannot be read, nor a file be made in
// its destination folder. Both go through the platform's open calls, as a
// failing disk or an unreachable path would.
const char* gFailingSource = nullptr;  // ".../A/<item>"
const char* gFailingFolderB = nullptr; // ".../B/<folder>/"

// Whether the open of `path` with `flags` is one of the failing item's.
bool FailsOpen(const char* path, int flags) {
  const bool read = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
  if (read && gFailingSource && std::strcmp(path, gFailingSource) == 0) return true;
  return (flags & O_CREAT) && gFailingFolderB &&
         std::strncmp(path, gFailingFolderB, std::strlen(gFailingFolderB)) == 0;
}

int FailingItemOpen(const char* path, int flags, mode_t mode) {
  if (FailsOpen(path, flags)) {
    errno = EIO;
    return -1;
  }
  return kRealSysCalls.open(path, flags, mode);
}

// The same for the opens made in a folder's descriptor.
int FailingItemOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  if (FailsOpen(PathAt(dirfd, path).c_str(), flags)) {
    errno = EIO;
    return -1;
  }
  return kRealSysCalls.openat(dirfd, path, flags, mode);
}

// Installs the failing item for one run.
class ScopedFailingItem {
 public:
  ScopedFailingItem(std::string source, std::string folderB)
      : source_(std::move(source)), folderB_(std::move(folderB)) {
    gFailingSource = source_.c_str();
    gFailingFolderB = folderB_.empty() ? nullptr : folderB_.c_str();
    gSysCalls.open = FailingItemOpen;
    gSysCalls.openat = FailingItemOpenat;
  }
  ~ScopedFailingItem() {
    gSysCalls.open = kRealSysCalls.open;
    gSysCalls.openat = kRealSysCalls.openat;
    gFailingSource = nullptr;
    gFailingFolderB = nullptr;
  }
  ScopedFailingItem(const ScopedFailingItem&) = delete;
  ScopedFailingItem& operator=(const ScopedFailingItem&) = delete;

 private:
  std::string source_;
  std::string folderB_;
};

// What one mirror of a small tree with x/bad failing both ways did wrong
// ("" when nothing).
std::string MirrorWithOneFailingItem() {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Work");
  const std::string a = volume + "/A", b = volume + "/B";
  std::filesystem::create_directories(b);
  // Under eight items a folder: no listing helper thread is left running
  // (later tests of this program fork).
  for (int i = 0; i < 4; ++i) PutFile(a, "f" + std::to_string(i) + ".txt", std::string(2000 + i, char('a' + i)), kBase);
  PutFile(a, "x/bad", "the failing item", kBase);
  PutFile(a, "y/next", "after it", kBase);
  PutFile(a, "z/last", "in the last folder", kBase);
  TreeSnapshot expected = Snapshot(a);
  expected.erase("x/bad");

  SyncRunOptions options;
  options.listOperations = false;
  SyncPlan plan;
  SyncResult r;
  {
    ScopedFailingItem failing(a + "/x/bad", b + "/x/");
    (void)RunSync(a, b, options, &plan, &r);
  }
  std::string wrong;
  if (!r.finished) wrong += "not finished; ";
  TreeSnapshot copied = Snapshot(b);
  for (auto& [rel, item] : expected) {
    if (item.kind == 'f') {
      auto it = copied.find(rel);
      if (it == copied.end() || it->second.content != item.content) wrong += rel + " not copied; ";
    }
  }
  if (copied.count("x/bad")) wrong += "x/bad copied; ";
  if (r.notDone != std::vector<std::string>{a + "/x/bad"} &&
      r.notDone != std::vector<std::string>{b + "/x:bad"})
    wrong += "not done is not x/bad alone; ";
  for (const SyncIssue& issue : r.issues)
    if (issue.code != ioErr || issue.element < 0) wrong += "an issue without its code or item; ";
  if (r.issues.empty() || r.issues.size() > 2) wrong += "not one or two issues; ";
  if (!TempFiles(volume).empty()) wrong += "temporary files left; ";
  return wrong.empty() ? "" : wrong + "\n" + FormatSyncResult(r);
}

// Repeated, since the two tasks and the answers overlap differently from
// one run to the next: the one failing item (failing as it is read and
// again as its copy is made) never costs another item, is never reported
// without its code, and is the one item named as not done.
TEST(RunItemError, EveryOtherItemArrivesInEachOf200MirrorsWithOneFailingItem) {
  constexpr int kRuns = 200;
  int failed = 0;
  std::string first;
  for (int run = 0; run < kRuns; ++run) {
    const std::string wrong = MirrorWithOneFailingItem();
    if (wrong.empty()) continue;
    if (failed++ == 0) first = "run " + std::to_string(run) + ": " + wrong;
  }
  EXPECT_EQ(0, failed) << "runs gone wrong out of " << kRuns << "; the first:\n" << first;
}

using RunItemErrorTree = RunTreeTest;

// The item not done is named by its whole path, its characters as they are
// on disk, and the result does not read as a clean finish.
TEST_F(RunItemErrorTree, ItemNotDoneIsNamedInFullWithItsOwnCharacters) {
  const std::string name = "Été/ünï ✓ 日本.txt";
  PutFile(a, name, "cannot be read", kBase);
  PutFile(a, "fine.txt", "fine", kBase);
  SyncResult r;
  {
    ScopedFailingItem failing(a + "/" + name, "");
    r = Run(SyncRunKind::kMirror);
  }
  EXPECT_TRUE(r.finished);
  ASSERT_EQ(1u, r.issues.size()) << FormatSyncResult(r);
  EXPECT_EQ(ioErr, r.issues[0].code);
  EXPECT_EQ(12, r.issues[0].number);
  EXPECT_EQ(std::vector<std::string>{a + "/" + name}, r.notDone) << FormatSyncResult(r);
  const std::string text = FormatSyncResult(r);
  EXPECT_EQ(0u, text.find("result: finished with 1 item not done, 1 files written")) << text;
  EXPECT_NE(std::string::npos, text.find("\n  not done: " + a + "/" + name + "\n")) << text;
  EXPECT_EQ("fine", ReadAll(b + "/fine.txt"));
  EXPECT_FALSE(std::filesystem::exists(b + "/" + name));
}

struct ResultCase {
  const char* what;
  SyncResult result;
  const char* firstLine;
  std::vector<std::string> lines;  // further lines the text holds
};

SyncResult Result(bool finished, bool stopped, std::vector<std::string> notDone, SInt32 code = ioErr) {
  SyncResult r;
  r.finished = finished;
  r.stopped = stopped;
  r.itemsDone = 3;
  r.bytesWritten = 30;
  r.err = notDone.empty() ? OSErr(noErr) : OSErr(code);
  for (size_t i = 0; i < notDone.size(); ++i)
    r.issues.push_back(SyncIssue{false, code, 12, SInt32(i), notDone[i]});
  r.notDone = std::move(notDone);
  return r;
}

// The first line says whether every item was done; each item not done has
// its line, whatever the code of its error (0 for an operation the engine
// cannot run).
TEST(SyncResultText, SaysHowManyItemsWereNotDoneAndNamesThem) {
  const std::vector<ResultCase> cases = {
      {"all done", Result(true, false, {}),
       "result: finished, 3 files written (30 bytes), 0 errors, code 0", {}},
      {"one not done", Result(true, false, {"/v/A/x"}),
       "result: finished with 1 item not done, 3 files written (30 bytes), 1 errors, code -36",
       {"  read error -36 (12) at /v/A/x", "  not done: /v/A/x"}},
      {"two not done", Result(true, false, {"/v/A/x", "/v/A/y"}),
       "result: finished with 2 items not done, 3 files written (30 bytes), 2 errors, code -36",
       {"  not done: /v/A/x", "  not done: /v/A/y"}},
      {"an error of code 0", Result(true, false, {"/v/A/op"}, 0),
       "result: finished with 1 item not done, 3 files written (30 bytes), 1 errors, code 0",
       {"  not done: /v/A/op"}},
      {"stopped at an error", Result(false, true, {"/v/A/x"}),
       "result: stopped with 1 item not done, 3 files written (30 bytes), 1 errors, code -36",
       {"  not done: /v/A/x"}},
  };
  for (const ResultCase& c : cases) {
    const std::string text = FormatSyncResult(c.result);
    EXPECT_EQ(std::string(c.firstLine) + "\n", text.substr(0, text.find('\n') + 1)) << c.what;
    for (const std::string& line : c.lines)
      EXPECT_NE(std::string::npos, text.find("\n" + line + "\n")) << c.what << ": " << line << " in\n" << text;
  }
}

}  // namespace
