// A folder swapped for a link to a folder outside the tree, between the
// moment an item was found and the moment it is changed: the change lands in
// the folder that was found, or nowhere, and never in the link's target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "Files.h"
#include "FilesTestUtil.h"
#include "FolderFds.h"
#include "KeptFolders.h"
#include "SandboxRoot.h"
#include "SysCalls.h"

namespace {

constexpr uid_t kNobody = 65534;

// What the test does between the layer's look and its first change: set by
// the fixture, run by the first call of the table that changes the disk.
std::function<void()> gBeforeChange;

void RunSwapOnce() {
  if (!gBeforeChange) return;
  auto swap = std::move(gBeforeChange);
  gBeforeChange = nullptr;
  swap();
}

// Whether the swap comes just after the first change instead of just before
// it: then what the layer does to the new item after making it is what the
// link could redirect.
bool gSwapAfter = false;

// True when the call names one of the test's items (its leaf name): the
// layer's own files (its catalog store, a folder it opens) are not changes
// the swap is to come around.
bool NamesTestItem(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const std::string leaf = slash ? slash + 1 : path;
  return leaf == "new.txt" || leaf == "newdir" || leaf == "victim.txt";
}

template <typename Call>
auto AroundChange(bool changes, Call call) {
  if (changes && !gSwapAfter) RunSwapOnce();
  auto result = call();
  if (changes && gSwapAfter) RunSwapOnce();
  return result;
}

int SwapOpen(const char* p, int f, mode_t m) {
  return AroundChange(NamesTestItem(p) && (f & (O_CREAT | O_WRONLY | O_RDWR)),
                      [&] { return kRealSysCalls.open(p, f, m); });
}
int SwapOpenat(int d, const char* p, int f, mode_t m) {
  return AroundChange(NamesTestItem(p) && (f & (O_CREAT | O_WRONLY | O_RDWR)),
                      [&] { return kRealSysCalls.openat(d, p, f, m); });
}
int SwapMkdirat(int d, const char* p, mode_t m) {
  return AroundChange(NamesTestItem(p), [&] { return kRealSysCalls.mkdirat(d, p, m); });
}
int SwapUnlinkat(int d, const char* p, int f) {
  return AroundChange(NamesTestItem(p), [&] { return kRealSysCalls.unlinkat(d, p, f); });
}
int SwapRenameat2(int od, const char* op, int nd, const char* np, unsigned f) {
  return AroundChange(NamesTestItem(op), [&] { return kRealSysCalls.renameat2(od, op, nd, np, f); });
}

// Snapshot of a tree: every entry's path below it, its kind and its bytes.
std::string Snapshot(const std::string& root) {
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out += e.path().string().substr(root.size()) + (e.is_symlink() ? " L" : e.is_directory() ? " D" : " F");
    struct stat st;
    if (lstat(e.path().c_str(), &st) == 0)
      out += " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
             std::to_string(st.st_mtim.tv_sec);
    if (e.is_regular_file() && !e.is_symlink()) out += " " + ReadFile(e.path().string());
    out += "\n";
  }
  return out;
}

struct Change {
  const char* label;
  std::function<OSErr(const FSRef& deeper, const FSRef& victim)> run;
};

class PlantedLinkTest : public ::testing::TestWithParam<std::tuple<Change, bool, bool>> {
 protected:
  SandboxRoot sandbox;
  FSKeepFolderDescriptors keep;  // as a copy run keeps them
  std::string dst, outside, aside;

  void SetUp() override {
    dst = sandbox.Path("/dst");
    outside = sandbox.Path("/outside");
    aside = sandbox.Path("/aside");
    for (const std::string& d : {dst, dst + "/sub", dst + "/sub/deeper", outside, outside + "/deeper", aside})
      ASSERT_EQ(0, mkdir(d.c_str(), 0755));
    WriteFile(dst + "/sub/deeper/victim.txt", "inside");
    WriteFile(outside + "/deeper/victim.txt", "outside, must stay");
    // What a change made through the link would find at the new names.
    ASSERT_EQ(0, mkdir((outside + "/deeper/newdir").c_str(), 0700));
    WriteFile(outside + "/deeper/new.txt", "outside, must stay");
    ASSERT_EQ(0, chmod((outside + "/deeper/new.txt").c_str(), 0600));
  }
  void TearDown() override {
    gSysCalls = kRealSysCalls;
    gBeforeChange = nullptr;
    gSwapAfter = false;
  }

  // Moves dst/sub aside and puts a link to `outside` in its place, as this
  // user or (asNobody) as another one, who owns the tree.
  void Swap(bool asNobody) {
    const std::string sub = dst + "/sub";
    if (!asNobody) {
      ASSERT_EQ(0, rename(sub.c_str(), (aside + "/sub").c_str()));
      ASSERT_EQ(0, symlink(outside.c_str(), sub.c_str()));
      return;
    }
    const std::string cmd = "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
                            " --clear-groups -- sh -c 'mv \"" + sub + "\" \"" + aside + "/sub\" && ln -s \"" +
                            outside + "\" \"" + sub + "\"'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }

  void InstallSwap(bool asNobody) {
    gBeforeChange = [this, asNobody] { Swap(asNobody); };
    gSysCalls.open = SwapOpen;
    gSysCalls.openat = SwapOpenat;
    gSysCalls.mkdirat = SwapMkdirat;
    gSysCalls.unlinkat = SwapUnlinkat;
    gSysCalls.renameat2 = SwapRenameat2;
  }
};

// The layer's look (the reference resolved) comes first, the swap just
// before its change or just after it: the change, and what follows it on
// the new item, is made in the folder it found (now aside) or refused, and
// the link's target is as it was.
TEST_P(PlantedLinkTest, ASwapBeforeTheChangeWritesNothingThroughTheLink) {
  const auto& [change, asNobody, after] = GetParam();
  gSwapAfter = after;
  if (asNobody) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
    ASSERT_EQ(0, chmod(sandbox.Root().c_str(), 0755));
    for (const std::string& d : {dst, dst + "/sub", aside})
      ASSERT_EQ(0, chown(d.c_str(), kNobody, kNobody));
  }
  const FSRef deeper = RefOf(dst + "/sub/deeper");
  const FSRef victim = RefOf(dst + "/sub/deeper/victim.txt");
  const std::string before = Snapshot(outside);
  InstallSwap(asNobody);
  (void)change.run(deeper, victim);
  gSysCalls = kRealSysCalls;
  EXPECT_EQ(nullptr, gBeforeChange) << "the change never reached the disk";
  EXPECT_EQ(before, Snapshot(outside)) << change.label;
  struct stat st;
  ASSERT_EQ(0, lstat((dst + "/sub").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Made with an owner (as root), a mode and a date, each of which a change
// through the link would give the outside item of the name.
OSErr CreateFile(const FSRef& folder, const char* name) {
  const HFSUniStr255 u = Uni(name);
  FSCatalogInfo info{};
  FSPermissionInfo p{};
  p.userID = 1234;
  p.groupID = 1234;
  p.mode = S_IFREG | 0666;
  std::memcpy(info.permissions, &p, sizeof p);
  info.contentModDate.lowSeconds = 3000000000u;
  const FSCatalogInfoBitmap which =
      geteuid() == 0 ? kFSCatInfoPermissions | kFSCatInfoContentMod : kFSCatInfoContentMod;
  return FSCreateFileUnicode(&folder, u.length, u.unicode, which, &info, nullptr, nullptr);
}

const Change kChanges[] = {
    {"create a file", [](const FSRef& d, const FSRef&) { return CreateFile(d, "new.txt"); }},
    {"create a folder",
     [](const FSRef& d, const FSRef&) {
       const HFSUniStr255 u = Uni("newdir");
       FSCatalogInfo info{};
       FSPermissionInfo p{};
       p.userID = 1234;
       p.groupID = 1234;
       p.mode = S_IFDIR | 0777;
       std::memcpy(info.permissions, &p, sizeof p);
       info.contentModDate.lowSeconds = 3000000000u;
       const FSCatalogInfoBitmap which = geteuid() == 0 ? kFSCatInfoPermissions | kFSCatInfoContentMod
                                                         : kFSCatInfoContentMod;
       return FSCreateDirectoryUnicode(&d, u.length, u.unicode, which, &info, nullptr, nullptr, nullptr);
     }},
    {"delete a file", [](const FSRef&, const FSRef& v) { return FSDeleteObject(&v); }},
    {"rename a file",
     [](const FSRef&, const FSRef& v) {
       const HFSUniStr255 u = Uni("renamed.txt");
       return FSRenameUnicode(&v, u.length, u.unicode, 0, nullptr);
     }},
    {"write a fork",
     [](const FSRef&, const FSRef& v) {
       HFSUniStr255 data;
       (void)FSGetDataForkName(&data);
       FSIORefNum fork = 0;
       if (OSErr err = FSOpenFork(&v, data.length, data.unicode, fsRdWrPerm, &fork)) {
         RunSwapOnce();  // the open itself is what would have followed the link
         return err;
       }
       const OSErr err = FSWriteFork(fork, fsFromStart, 0, 4, "evil", nullptr);
       (void)FSCloseFork(fork);
       return err;
     }},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.label; }

std::string ChangeName(const ::testing::TestParamInfo<std::tuple<Change, bool, bool>>& info) {
  std::string name = std::get<0>(info.param).label;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name + (std::get<1>(info.param) ? "_AsAnotherUser" : "_AsThisUser") +
         (std::get<2>(info.param) ? "_SwappedAfter" : "_SwappedBefore");
}

INSTANTIATE_TEST_SUITE_P(Changes, PlantedLinkTest,
                         ::testing::Combine(::testing::ValuesIn(kChanges), ::testing::Bool(), ::testing::Bool()),
                         ChangeName);

// A path through a link, or out through "..", is refused by the beneath-root
// open, with openat2 and with the component-by-component fallback.
TEST(OpenBeneath, RefusesLinksAndDotDotOnTheWay) {
  SandboxRoot sandbox;
  const std::string root = sandbox.Path("/vol");
  ASSERT_EQ(0, mkdir(root.c_str(), 0755));
  ASSERT_EQ(0, mkdir((root + "/a").c_str(), 0755));
  ASSERT_EQ(0, mkdir((root + "/a/b").c_str(), 0755));
  ASSERT_EQ(0, symlink((root + "/a").c_str(), (root + "/link").c_str()));
  ASSERT_EQ(0, symlink("a", (root + "/rel").c_str()));
  const int rootFd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  struct Case {
    const char* path;
    int err;  // 0: opens
  } cases[] = {
      {"", 0},          {"a", 0},         {"a/b", 0},    {"a//b/", 0},      {"./a/./b", 0},
      {"link", ELOOP},  {"link/b", ELOOP}, {"rel/b", ELOOP}, {"..", EXDEV},  {"a/../..", EXDEV},
      {"missing", ENOENT},
  };
  // openat2 answering EAGAIN every time (a rename racing each walk) leaves
  // the walk to the fallback as well.
  for (int openat2Error : {0, ENOSYS, EAGAIN}) {
    const bool fallback = openat2Error != 0;
    std::unique_ptr<ScopedSysCallFault> noOpenat2;
    if (fallback) noOpenat2 = std::make_unique<ScopedSysCallFault>("openat2", openat2Error);
    for (const Case& c : cases) {
      errno = 0;
      const int fd = OpenBeneath(rootFd, c.path, O_PATH | O_DIRECTORY);
      if (c.err == 0) {
        EXPECT_GE(fd, 0) << c.path << (fallback ? " (fallback)" : "") << ": " << strerror(errno);
      } else {
        EXPECT_EQ(-1, fd) << c.path << (fallback ? " (fallback)" : "");
        EXPECT_EQ(c.err, errno) << c.path << (fallback ? " (fallback)" : "");
      }
      if (fd >= 0) close(fd);
    }
  }
  close(rootFd);
}

}  // namespace
