// Real trees for whole runs: a sandbox machine root with one folder volume,
// files written and dated by the test, snapshots of whole trees (kind,
// contents, mode, modification time) to compare, and a forked child to run
// a synchronisation in (killed, or under another user).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Resources.h"
#include "SandboxRoot.h"
#include "SyncRun.h"

// A run opens the application's resource file (the test program's own
// "<program>.rsrc") for the rest of the process; it is closed when the tests
// end, so that the handles it loaded are freed before the leak check.
class CloseRunResourcesAtEnd : public ::testing::Environment {
 public:
  void TearDown() override { CloseResFile(ApplicationResFile()); }
};
inline ::testing::Environment* const kCloseRunResourcesAtEnd =
    ::testing::AddGlobalTestEnvironment(new CloseRunResourcesAtEnd);

// One item of a tree as the comparisons see it.
struct TreeItem {
  char kind = 0;         // 'f' file, 'd' folder, 'l' link
  std::string content;   // a file's bytes, a link's target
  mode_t mode = 0;       // permission bits
  time_t modified = 0;   // modification time, seconds (files only)
  bool operator==(const TreeItem&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeItem>;  // relative path -> item

inline void PrintTo(const TreeItem& item, std::ostream* os) {
  *os << item.kind << " mode " << std::oct << item.mode << std::dec << " date " << item.modified
      << " " << item.content.size() << " bytes";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `content` to root/rel (making its folders) and dates it `when`.
inline void PutFile(const std::string& root, const std::string& rel, const std::string& content,
                    time_t when) {
  const std::string path = root + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Every item below `root`, never following links.
inline TreeSnapshot Snapshot(const std::string& root) {
  TreeSnapshot out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    TreeItem item;
    item.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      item.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      item.kind = 'l';
      item.content = std::filesystem::read_symlink(path, ec).string();
    } else {
      item.kind = 'f';
      item.content = ReadAll(path);
      item.modified = st.st_mtim.tv_sec;
    }
    out[path.substr(root.size() + 1)] = item;
  }
  return out;
}

// The names below `root` that are temporary files of the copy engine.
inline std::vector<std::string> TempFiles(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& [path, item] : Snapshot(root)) {
    const std::string leaf = std::filesystem::path(path).filename().string();
    if (leaf.rfind("SyncTemp", 0) == 0) out.push_back(path);
  }
  return out;
}

// A sandbox root with a volume "Work" holding the run's two folders A and B.
class RunTreeTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  std::string volume;
  std::string a;
  std::string b;

  void SetUp() override {
    volume = sandbox.AddFolderVolume("Work");
    a = volume + "/A";
    b = volume + "/B";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
  }

  SyncResult Run(SyncRunKind kind, SyncPlan* planOut = nullptr, SyncRunOptions options = {}) {
    options.kind = kind;
    SyncPlan plan;
    SyncResult result;
    (void)RunSync(a, b, options, &plan, &result);
    if (planOut != nullptr) *planOut = plan;
    return result;
  }
};

// Runs `body` in a forked child and waits for it; the child's wait status.
// The child leaves with _exit, so the parent's fixtures stay its own.
template <typename Body>
int RunInChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// How a run in a child process ended.
struct ChildOutcome {
  int exitCode = -1;   // 0 finished cleanly, 1 finished with errors reported, 2 not finished; -1 died
  std::string report;  // the child's plan and result, as FormatSyncPlan and FormatSyncResult print them
};

// Runs one synchronisation in a forked child, as user `uid` (and group
// `gid`) when uid is not -1.
inline ChildOutcome RunSyncInChild(const std::string& a, const std::string& b,
                                   SyncRunOptions options, int uid = -1, int gid = -1) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const int status = RunInChild([&] {
    close(fds[0]);
    // The program's resources are opened first, as a program opens them at
    // start-up: the test program's own files need not be readable by the
    // user the run is made as.
    (void)InitSyncRunProcess();
    if (uid != -1 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      return 3;
    SyncPlan plan;
    SyncResult result;
    const OSErr err = RunSync(a, b, options, &plan, &result);
    const std::string text = FormatSyncPlan(plan) + FormatSyncResult(result);
    (void)!write(fds[1], text.data(), text.size());
    close(fds[1]);
    return result.finished ? (err == noErr && result.issues.empty() ? 0 : 1) : 2;
  });
  close(fds[1]);
  ChildOutcome out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.report.append(buf, size_t(n));
  close(fds[0]);
  out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Gives every item below and including `root` to uid/gid, never following links.
inline void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  ASSERT_EQ(0, lchown(root.c_str(), uid, gid));
  for (const auto& [rel, item] : Snapshot(root))
    ASSERT_EQ(0, lchown((root + "/" + rel).c_str(), uid, gid)) << rel;
}

// Makes `root` hold exactly `snapshot` again (contents, modes, file dates).
inline void RestoreTree(const std::string& root, const TreeSnapshot& snapshot) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const auto& [rel, item] : snapshot) {
    const std::string path = root + "/" + rel;
    if (item.kind == 'd') {
      std::filesystem::create_directories(path);
    } else if (item.kind == 'l') {
      ASSERT_EQ(0, symlink(item.content.c_str(), path.c_str())) << rel;
      continue;
    } else {
      PutFile(root, rel, item.content, item.modified);
    }
    ASSERT_EQ(0, chmod(path.c_str(), item.mode)) << rel;
  }
}
