// What the benchmarks share: timing, running the baseline tools, and making
// the files and trees they measure. Header only; single-threaded callers.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// Seconds from `since` to now, on the steady clock.
inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds one call of `f` takes.
inline double Seconds(void (*f)()) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return Seconds(t0);
}

// Runs the program args[0] (searched on PATH) with `args` and waits for it:
// its wait status, or -1 when it could not be started.
inline int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Runs the null-terminated `argv` (argv[0] searched on PATH) with its output
// sent to /dev/null and waits for it: its wait status, or -1 when it could
// not be started.
inline int Spawn(const char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// Writes `size` bytes of a fixed pattern to `path`, replacing it; with
// `sync`, flushed to the disk before it is closed.
inline void WriteBytes(const std::string& path, size_t size, bool sync = false) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(block.size(), size - done);
    if (write(fd, block.data(), n) != ssize_t(n)) break;
    done += n;
  }
  if (sync) fsync(fd);
  close(fd);
}

// Makes a tree of `files` files at `root`: groups of `foldersPerGroup`
// folders of `filesPerFolder` files each, every third file with a little
// content and the rest empty.
inline void MakeTree(const std::string& root, long files, int foldersPerGroup, int filesPerFolder) {
  mkdir(root.c_str(), 0755);
  long made = 0;
  for (int a = 0; made < files; ++a) {
    const std::string group = root + "/group " + std::to_string(a);
    mkdir(group.c_str(), 0755);
    for (int b = 0; b < foldersPerGroup && made < files; ++b) {
      const std::string dir = group + "/Folder_" + std::to_string(b);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < filesPerFolder && made < files; ++f, ++made) {
        const std::string path = dir + "/Document " + std::to_string(f) + ".txt";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
          if (f % 3 == 0) (void)!write(fd, "some content", 12);
          close(fd);
        }
      }
    }
  }
}
