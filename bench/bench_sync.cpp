// The benchmark driver of run-engine-vs-tools.sh: makes the data sets,
// changes them between runs, runs one synchronisation through the engine's
// own entry points (scan, queue, copy, status: RunSync), and times any
// command with its peak memory.
//
//   bench_sync gen-small <dir> <files> <folders> <seed>   lognormal sizes
//   bench_sync gen-large <dir> <files> <megabytes each> <seed>
//   bench_sync gen-mixed <dir> <files> <seed>              nested, a few large files, links, modes
//   bench_sync change <dir> <percent> <seed>               rewrites that share of the files
//   bench_sync sync <folder A> <folder B> [--machine-root=<dir>]   a mirror run, A to B
//   bench_sync time <command> [args...]                   "TIME <seconds> <peak KB> <exit>"
//
// Paths are host paths. The machine root must hold "/.talvane_tmp" (the
// copy queue spills into it): the script makes its work folder the root.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MachineRoot.h"
#include "SyncRun.h"

namespace {

constexpr size_t kMaxSmallFile = 16u << 20;  // cap of a lognormal size

void MakeFolders(const std::string& path) {
  for (size_t i = 1; (i = path.find('/', i)) != std::string::npos; ++i) mkdir(path.substr(0, i).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

// Writes `size` bytes of the generator's data to `path` (replacing it).
bool WriteData(const std::string& path, size_t size, std::mt19937_64& rng) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<UInt64> block(std::min<size_t>(size / 8 + 1, (1u << 20) / 8));
  for (size_t done = 0; done < size;) {
    for (UInt64& w : block) w = rng();
    const size_t n = std::min(size - done, block.size() * 8);
    if (write(fd, block.data(), n) != ssize_t(n)) {
      close(fd);
      return false;
    }
    done += n;
  }
  return close(fd) == 0;
}

size_t LognormalSize(std::mt19937_64& rng) {
  // Median about 4.9 KB, a long tail; capped.
  std::lognormal_distribution<double> d(8.5, 1.8);
  return std::min(size_t(d(rng)), kMaxSmallFile);
}

int GenSmall(const std::string& dir, long files, long folders, unsigned seed) {
  std::mt19937_64 rng(seed);
  const long perGroup = 100;
  std::vector<std::string> paths;
  for (long f = 0; f < folders; ++f) {
    paths.push_back(dir + "/group " + std::to_string(f / perGroup) + "/folder " + std::to_string(f));
    MakeFolders(paths.back());
  }
  for (long i = 0; i < files; ++i)
    if (!WriteData(paths[size_t(i % folders)] + "/file " + std::to_string(i) + ".dat", LognormalSize(rng), rng))
      return 1;
  return 0;
}

int GenLarge(const std::string& dir, long files, long megabytes, unsigned seed) {
  std::mt19937_64 rng(seed);
  const std::string folder = dir + "/large files";
  MakeFolders(folder);
  for (long i = 0; i < files; ++i)
    if (!WriteData(folder + "/large " + std::to_string(i) + ".bin", size_t(megabytes) << 20, rng)) return 1;
  return 0;
}

int GenMixed(const std::string& dir, long files, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> folders{dir};
  MakeFolders(dir);
  for (long i = 0; i < files; ++i) {
    // A new folder now and then, below a random one, up to six deep.
    if (i % 20 == 0) {
      const std::string& parent = folders[rng() % folders.size()];
      if (std::count(parent.begin() + long(dir.size()), parent.end(), '/') < 6) {
        folders.push_back(parent + "/dir " + std::to_string(i));
        MakeFolders(folders.back());
      }
    }
    const std::string& folder = folders[rng() % folders.size()];
    const std::string path = folder + "/item " + std::to_string(i);
    const unsigned kind = unsigned(rng() % 1000);
    if (kind < 5) {
      if (!WriteData(path + ".big", (size_t(8) + rng() % 56) << 20, rng)) return 1;
    } else if (kind < 15) {
      if (symlink(("../target " + std::to_string(i)).c_str(), (path + ".link").c_str()) != 0) return 1;
    } else {
      if (!WriteData(path + ".dat", LognormalSize(rng), rng)) return 1;
      if (kind < 60) chmod((path + ".dat").c_str(), kind < 40 ? 0600 : 0755);
    }
  }
  MakeFolders(dir + "/empty folder");
  return 0;
}

void ListFiles(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    const std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) ListFiles(path, out);
    else if (S_ISREG(st.st_mode)) out->push_back(path);
  }
  closedir(d);
}

// Rewrites the first 4 KB of `percent` of the files with new bytes (their
// sizes stay, their dates become now).
int Change(const std::string& dir, double percent, unsigned seed) {
  std::vector<std::string> files;
  ListFiles(dir, &files);
  std::sort(files.begin(), files.end());
  std::mt19937_64 rng(seed);
  std::shuffle(files.begin(), files.end(), rng);
  const size_t n = size_t(std::ceil(double(files.size()) * percent / 100.0));
  for (size_t i = 0; i < n && i < files.size(); ++i) {
    const int fd = open(files[i].c_str(), O_WRONLY);
    if (fd < 0) return 1;
    UInt64 bytes[512];
    for (UInt64& w : bytes) w = rng();
    struct stat st;
    fstat(fd, &st);
    const size_t len = std::min<size_t>(sizeof bytes, size_t(st.st_size));
    if (len == 0 ? write(fd, "x", 1) != 1 : pwrite(fd, bytes, len, 0) != ssize_t(len)) return 1;
    close(fd);
  }
  std::printf("changed %zu of %zu files\n", std::min(n, files.size()), files.size());
  return 0;
}

int Sync(const std::string& a, const std::string& b) {
  SyncRunOptions options;
  options.listOperations = false;
  SyncPlan plan;
  SyncResult result;
  const OSErr err = RunSync(a, b, options, &plan, &result);
  std::printf("engine: %d to copy, %d to delete, %d folders to create; %s", int(plan.filesToCopy),
              int(plan.filesToDelete), int(plan.foldersToCreate), FormatSyncResult(result).c_str());
  return err == noErr && result.finished && plan.foldersNotRead.empty() ? 0 : 1;
}

int Time(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("TIME %.3f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "gen-small" && argc == 6) return GenSmall(argv[2], std::atol(argv[3]), std::atol(argv[4]), unsigned(std::atol(argv[5])));
  if (mode == "gen-large" && argc == 6) return GenLarge(argv[2], std::atol(argv[3]), std::atol(argv[4]), unsigned(std::atol(argv[5])));
  if (mode == "gen-mixed" && argc == 5) return GenMixed(argv[2], std::atol(argv[3]), unsigned(std::atol(argv[4])));
  if (mode == "change" && argc == 5) return Change(argv[2], std::atof(argv[3]), unsigned(std::atol(argv[4])));
  if (mode == "sync" && (argc == 4 || argc == 5)) {
    if (ConfigureMachineRoot(argc, argv) != noErr) return 2;
    return Sync(argv[2], argv[3]);
  }
  if (mode == "time" && argc > 2) return Time(argv + 2);
  std::fprintf(stderr, "usage: see the head of bench_sync.cpp\n");
  return 2;
}
