// The copy engine (read task, ring, write task, finishing under a temporary
// name) against `cp -a` of the same tree, side by side in one run:
//   - many small files (default 100,000 in folders of 1,000), target <= 1.5x;
//   - one large file (default 2 GB), target <= 1.2x.
//
// Usage: bench_copy [--files=N] [--bigmb=M] [--perfolder=N] [--only=small|large]
//                   [--rounds=N] [--no-cp]
// --rounds=N copies the small files N times, cp and the engine in turn, and
// compares the fastest of each (a shared machine's noise only slows a run).
// --no-cp skips the baseline (for profiling the engine alone).
// Everything lives in a sandbox machine root that is removed at exit. The
// destination folders exist before the engine runs (folder creation is not
// part of this engine); cp makes its own, which only favours cp.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "EngineGlobals.h"
#include "FolderArray.h"
#include "MPCopy.h"
#include "SandboxRoot.h"

namespace {

int kFilesPerFolder = 1000;  // --perfolder=N
int gRounds = 1;             // --rounds=N
bool gRunCp = true;          // false with --no-cp

// Writes `size` bytes (a few KB at most) of a fixed pattern to a new file.
void WriteSmall(const std::string& path, size_t size) {
  static const std::string kPattern = [] {
    std::string p(8192, ' ');
    for (size_t i = 0; i < p.size(); ++i) p[i] = char(i * 131 + 7);
    return p;
  }();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  (void)!write(fd, kPattern.data(), std::min(size, kPattern.size()));
  close(fd);
}

SInt32 AddFolder(FolderArray* folders, const std::string& path) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) return -1;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr))
    return -1;
  FolderRecord r;
  InitFolderRecord(&r);
  HFSUniStr255 name{};
  const std::string leaf = path.substr(path.rfind('/') + 1);
  name.length = UInt16(leaf.size());
  for (size_t i = 0; i < leaf.size(); ++i) name.unicode[i] = UniChar(leaf[i]);
  r.dirID = info.nodeID;
  r.vRefNum = info.volume;
  r.exists = 1;
  r.ref = ref;
  r.name = AddFolderNameToPool(folders, &name);
  return AddFolder(folders, &r);
}

// Removes what the folder holds (files only: the copies).
void EmptyFolder(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.'))
      (void)unlinkat(dirfd(d), e->d_name, 0);
  closedir(d);
}

struct Pair {
  SInt32 srcFolder;
  SInt32 dstFolder;
  std::string name;
};

// Runs the engine over the pairs; seconds, or -1 on a failure.
double RunEngine(FolderArray* folders, const std::vector<Pair>& items) {
  const auto start = std::chrono::steady_clock::now();
  MPCopyContext* ctx = nullptr;
  if (InitMPCopy(&ctx, kDefaultCopyRingSize, nullptr)) return -1;
  for (const Pair& p : items) {
    HFSUniStr255 n{};
    n.length = UInt16(p.name.size());
    for (size_t i = 0; i < p.name.size(); ++i) n.unicode[i] = UniChar(p.name[i]);
    FileToCopy f{};
    f.opWord = COPY_FILE;
    f.extra = 0xFFFFFFFFu;
    f.name = &n;
    f.srcDirID = p.srcFolder;
    f.dstDirID = p.dstFolder;
    if (SaveFileToCopy(GetMPCopyQueue(ctx), &f)) return -1;
  }
  auto job = std::make_unique<CopyJob>();
  std::memset(job.get(), 0, sizeof(CopyJob));
  job->syncKind = 1;
  job->masterSide = 1;
  if (StartMPCopy(ctx, folders, nullptr, job.get())) return -1;
  CopyStatus status{};
  UInt32 flags = 0;
  while (!(flags & (kCopyFinished | kCopyStopped | kCopyReadErrorPosted | kCopyWriteErrorPosted))) {
    usleep(2000);
    flags = GetCopyStatus(ctx, &status);
  }
  (void)DisposeMPCopy(ctx);
  if (!(flags & kCopyFinished)) return -1;
  return Seconds(start);
}

double RunCp(const std::string& from, const std::string& to) {
  if (!gRunCp) return 0;
  const auto start = std::chrono::steady_clock::now();
  if (Run({"cp", "-a", from, to}) != 0) return -1;
  return Seconds(start);
}

void SmallFiles(SandboxRoot& sandbox, long files) {
  const std::string src = sandbox.Path("/small-src");
  const std::string dst = sandbox.Path("/small-dst");
  mkdir(src.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  FolderArray* folders = NewFolderArray();
  std::vector<Pair> items;
  for (long made = 0, folder = 0; made < files; ++folder) {
    const std::string name = "Folder " + std::to_string(folder);
    mkdir((src + "/" + name).c_str(), 0755);
    mkdir((dst + "/" + name).c_str(), 0755);
    const SInt32 s = AddFolder(folders, src + "/" + name);
    const SInt32 d = AddFolder(folders, dst + "/" + name);
    for (int f = 0; f < kFilesPerFolder && made < files; ++f, ++made) {
      const std::string file = "Document " + std::to_string(f) + ".txt";
      WriteSmall(src + "/" + name + "/" + file, size_t(f % 7) * 700);
      items.push_back({s, d, file});
    }
  }
  double cp = 0;
  double engine = 0;
  for (int round = 0; round < gRounds; ++round) {
    if (round > 0) {
      Run({"rm", "-rf", sandbox.Path("/small-cp")});
      for (long folder = 0; folder * kFilesPerFolder < files; ++folder)
        EmptyFolder(dst + "/Folder " + std::to_string(folder));
    }
    Run({"sync"});
    const double cpNow = RunCp(src, sandbox.Path("/small-cp"));
    Run({"sync"});  // the engine starts with no writeback of cp's files under way
    const double engineNow = RunEngine(folders, items);
    if (gRounds > 1)
      std::printf("  round %d: cp -a %.3f s, engine %.3f s\n", round + 1, cpNow, engineNow);
    cp = round == 0 ? cpNow : std::min(cp, cpNow);
    engine = round == 0 || engineNow < 0 ? engineNow : std::min(engine, engineNow);
    if (engine < 0) break;
  }
  std::printf("small files: %ld files, cp -a %.3f s, engine %.3f s, ratio %.2f (target <= 1.5)\n",
              files, cp, engine, cp > 0 ? engine / cp : 0.0);
  DisposeFolderArray(&folders);
}

void LargeFile(SandboxRoot& sandbox, long megabytes) {
  const std::string src = sandbox.Path("/big-src");
  const std::string dst = sandbox.Path("/big-dst");
  mkdir(src.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  WriteBytes(src + "/big.bin", size_t(megabytes) << 20);
  FolderArray* folders = NewFolderArray();
  const SInt32 s = AddFolder(folders, src);
  const SInt32 d = AddFolder(folders, dst);
  Run({"sync"});
  const double cp = RunCp(src + "/big.bin", sandbox.Path("/big-cp.bin"));
  Run({"sync"});  // the engine starts with no writeback of cp's copy under way
  const double engine = RunEngine(folders, {{s, d, "big.bin"}});
  const bool same = Run({"cmp", "-s", src + "/big.bin", dst + "/big.bin"}) == 0;
  std::printf("large file: %ld MB, cp %.3f s, engine %.3f s, ratio %.2f (target <= 1.2)%s\n",
              megabytes, cp, engine, cp > 0 ? engine / cp : 0.0,
              same ? "" : " -- THE COPY DIFFERS FROM ITS SOURCE");
  DisposeFolderArray(&folders);
}

}  // namespace

int main(int argc, char** argv) {
  long files = 100000;
  long bigMB = 2048;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) files = std::atol(argv[i] + 8);
    if (std::strncmp(argv[i], "--bigmb=", 8) == 0) bigMB = std::atol(argv[i] + 8);
    if (std::strncmp(argv[i], "--perfolder=", 12) == 0) kFilesPerFolder = std::atoi(argv[i] + 12);
    if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) gRounds = std::max(1, std::atoi(argv[i] + 9));
    if (std::strcmp(argv[i], "--no-cp") == 0) gRunCp = false;
  }
  gSkipSpaceCheck = 1;
  SandboxRoot sandbox;
  if (only.empty() || only == "small") SmallFiles(sandbox, files);
  if (only.empty() || only == "large") LargeFile(sandbox, bigMB);
  return 0;
}
