// The verify engine against `cmp` over the same file pair, side by side in
// one run. Both start from cold caches (the pages of both files are dropped
// before each run), as the verify engine itself drops them before reading.
// Target: the engine's time is at most twice cmp's.
//
// Usage: bench_verify [--mb=M] (default 2,048 MB per file)
// Everything lives in a sandbox machine root that is removed at exit.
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
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "FolderArray.h"
#include "MPVerify.h"
#include "SandboxRoot.h"

namespace {

void DropCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

SInt32 AddFolder(FolderArray* folders, const std::string& path, UInt16 side, SInt32 counterpart) {
  FSRef ref;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr) return -1;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr))
    return -1;
  FolderRecord r;
  InitFolderRecord(&r);
  HFSUniStr255 n{};
  n.length = 1;
  n.unicode[0] = side == 1 ? 'a' : 'b';
  r.dirID = info.nodeID;
  r.vRefNum = info.volume;
  r.exists = 1;
  r.aORb = side;
  r.ref = ref;
  r.counterpart = counterpart;
  r.name = AddFolderNameToPool(folders, &n);
  return AddFolder(folders, &r);
}

// Runs one verify pass over the pair; false when it did not finish cleanly.
bool VerifyPair(FolderArray* folders) {
  MPQueue queue{};
  ZeroMPQueue(&queue);
  HFSUniStr255 name{};
  name.length = 3;
  name.unicode[0] = 'b';
  name.unicode[1] = 'i';
  name.unicode[2] = 'g';
  FileToCopy f{};
  f.opWord = COMPARE_FILE;
  f.extra = 0xFFFFFFFFu;
  f.name = &name;
  f.srcDirID = 0;
  f.dstDirID = 1;
  if (SaveFileToCopy(&queue, &f) != noErr) return false;
  MPVerifyContext* ctx = nullptr;
  if (InitMPVerify(&ctx, &queue, 1, 1, 0x1070) != noErr) return false;
  if (StartMPVerify(ctx, folders, false, kVerifyOptionsSet | kVerifyCmpForks, 0, 0, 0) != noErr) {
    (void)DisposeMPVerify(ctx);
    return false;
  }
  CopyStatus status{};
  UInt32 flags = 0;
  while (!(flags & (kCopyFinished | kCopyStopped | kCopyVerifyErrorPosted))) {
    usleep(2000);
    flags = MPGetVerifyStatus(ctx, &status);
  }
  const bool clean = (flags & kCopyFinished) && ctx->filesMismatched == 0;
  (void)DisposeMPVerify(ctx);
  return clean;
}

}  // namespace

int main(int argc, char** argv) {
  size_t mb = 2048;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--mb=", 5) == 0) mb = size_t(std::atol(argv[i] + 5));
  SandboxRoot sandbox;
  const std::string a = sandbox.Path("/a"), b = sandbox.Path("/b");
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  const std::string fa = a + "/big", fb = b + "/big";
  std::printf("writing two files of %zu MB...\n", mb);
  WriteBytes(fa, mb << 20, true);
  WriteBytes(fb, mb << 20, true);

  FolderArray* folders = NewFolderArray();
  if (folders == nullptr || AddFolder(folders, a, 1, 1) != 0 || AddFolder(folders, b, 2, 0) != 1) {
    std::fprintf(stderr, "cannot set up the folder array\n");
    return 1;
  }

  DropCache(fa);
  DropCache(fb);
  auto t0 = std::chrono::steady_clock::now();
  const int cmpStatus = Run({"cmp", fa, fb});
  const double cmpSeconds = Seconds(t0);

  DropCache(fa);
  DropCache(fb);
  t0 = std::chrono::steady_clock::now();
  const bool clean = VerifyPair(folders);
  const double verifySeconds = Seconds(t0);
  DisposeFolderArray(&folders);

  const double ratio = verifySeconds / cmpSeconds;
  std::printf("cmp:    %.2f s (%.0f MB/s), status %d\n", cmpSeconds, double(mb) / cmpSeconds, cmpStatus);
  std::printf("verify: %.2f s (%.0f MB/s), %s\n", verifySeconds, double(mb) / verifySeconds,
              clean ? "no differences" : "FAILED");
  std::printf("verify / cmp = %.2f (target <= 2.00): %s\n", ratio, ratio <= 2.0 ? "PASS" : "FAIL");
  return clean && cmpStatus == 0 && ratio <= 2.0 ? 0 : 1;
}
