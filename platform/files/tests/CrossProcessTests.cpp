// IDs, vRefNums and FSRefs mean the same in another process of the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <chrono>
#include <thread>

#include "Files.h"
#include "FilesTestUtil.h"
#include "KeptFolders.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"

namespace {

constexpr const char* kChildEnv = "TALVANE_FILES_CHILD_REQUEST";

std::string Hex(const FSRef& ref) {
  std::string s;
  char b[3];
  for (UInt8 c : ref.hidden) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

FSRef FromHex(const std::string& hex) {
  FSRef ref{};
  for (size_t i = 0; i < sizeof ref.hidden && 2 * i + 1 < hex.size(); ++i)
    ref.hidden[i] = UInt8(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return ref;
}

// Runs the request lines in a child process, which answers a line each.
std::string RunChildLines(const std::string& root, const std::vector<std::string>& lines) {
  const std::string request = root + "/.request", answer = root + "/.answer";
  {
    std::ofstream out(request);
    out << root << "\n";
    for (const std::string& l : lines) out << l << "\n";
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(kChildEnv, request.c_str(), 1);
    execl("/proc/self/exe", "child", "--gtest_filter=CrossProcessChild.Answer", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return ReadFile(answer);
}

// One line per reference: "<path the child resolves it to> <child's own ref of that path> <vRefNum> <nodeID>".
std::string RunChild(const std::string& root, const std::vector<FSRef>& refs) {
  std::vector<std::string> lines;
  for (const FSRef& r : refs) lines.push_back(Hex(r));
  return RunChildLines(root, lines);
}

TEST(CrossProcessChild, Answer) {
  const char* request = std::getenv(kChildEnv);
  if (!request) GTEST_SKIP() << "runs only as the child of CrossProcess tests";
  std::ifstream in(request);
  std::string root, line;
  std::getline(in, root);
  SetMachineRoot(root);
  std::ofstream out(root + "/.answer");
  while (std::getline(in, line)) {
    // "move <item> <folder>": moves the item there, answers the error.
    if (line.rfind("move ", 0) == 0) {
      const FSRef item = FromHex(line.substr(5, 2 * sizeof(FSRef))),
                  folder = FromHex(line.substr(6 + 2 * sizeof(FSRef)));
      out << FSMoveObject(&item, &folder, nullptr) << "\n";
      continue;
    }
    // "exchange <item> <item>": exchanges the two, answers the error.
    if (line.rfind("exchange ", 0) == 0) {
      const FSRef a = FromHex(line.substr(9, 2 * sizeof(FSRef))),
                  b = FromHex(line.substr(10 + 2 * sizeof(FSRef)));
      out << FSExchangeObjects(&a, &b) << "\n";
      continue;
    }
    const FSRef theirs = FromHex(line);
    const std::string path = PathOf(theirs);
    const FSRef mine = RefOf(path);
    FSCatalogInfo info{};
    (void)FSGetCatalogInfo(&theirs, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
    out << path << " " << Hex(mine) << " " << info.volume << " " << info.nodeID << "\n";
  }
}

TEST(CrossProcess, RefsIDsAndVolumesAgreeInAnotherProcess) {
  SandboxRoot sandbox;
  bool mounted = false;
  const std::string vol = sandbox.AddMountedVolume("Second", &mounted, 16);
  const std::string dir = vol + "/deep/er";
  mkdir((vol + "/deep").c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/one", "1");
  WriteFile(dir + "/two", "2");
  WriteFile(sandbox.Path("/top"), "t");
  FSRef one = RefOf(dir + "/one"), two = RefOf(dir + "/two");
  // Renames and an exchange made here must be understood there.
  const HFSUniStr255 name = Uni("ONE");
  ASSERT_EQ(FSRenameUnicode(&one, name.length, name.unicode, 0, nullptr), noErr);
  ASSERT_EQ(FSExchangeObjects(&one, &two), noErr);
  FSRef deep = RefOf(vol + "/deep");
  const HFSUniStr255 deepName = Uni("Deeper");
  ASSERT_EQ(FSRenameUnicode(&deep, deepName.length, deepName.unicode, 0, nullptr), noErr);
  const std::vector<FSRef> refs = {one, two, RefOf(sandbox.Path("/top")), RefOf(vol), deep};
  std::istringstream answer(RunChild(sandbox.Root(), refs));
  for (const FSRef& r : refs) {
    std::string path, mine;
    int volume = 0;
    unsigned nodeID = 0;
    ASSERT_TRUE(answer >> path >> mine >> volume >> nodeID);
    EXPECT_EQ(path, PathOf(r));
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&r, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(volume, info.volume) << path;
    EXPECT_EQ(nodeID, info.nodeID) << path;
    const FSRef childRef = FromHex(mine);
    EXPECT_EQ(FSCompareFSRefs(&childRef, &r), noErr) << path;
  }
  EXPECT_EQ(PathOf(one), vol + "/Deeper/er/ONE");
}

TEST(CrossProcess, RefsOfAVolumeOnlyReadHereResolveThereAndNeitherWritesToIt) {
  // Nothing records where the folders are: the other process finds them by
  // a search of the volume, and writes nothing either.
  SandboxRoot sandbox;
  const std::string vol = sandbox.AddFolderVolume("ReadOnly");
  const std::string deep = vol + "/one/two/three";
  for (const char* d : {"/one", "/one/two", "/one/two/three", "/one/side"})
    ASSERT_EQ(mkdir((vol + d).c_str(), 0755), 0);
  WriteFile(deep + "/leaf.txt", "leaf");
  const std::vector<FSRef> refs = {RefOf(deep + "/leaf.txt"), RefOf(deep), RefOf(vol + "/one/side")};
  std::istringstream answer(RunChild(sandbox.Root(), refs));
  for (const FSRef& r : refs) {
    std::string path, mine;
    int volume = 0;
    unsigned nodeID = 0;
    ASSERT_TRUE(answer >> path >> mine >> volume >> nodeID);
    EXPECT_EQ(path, PathOf(r));
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&r, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    EXPECT_EQ(nodeID, info.nodeID) << path;
  }
  struct stat st;
  EXPECT_NE(lstat((vol + "/.talvane_catalog").c_str(), &st), 0);
  EXPECT_NE(lstat((sandbox.Root() + "/.talvane_catalog").c_str(), &st), 0);
}

TEST(CrossProcess, AMoveMadeThereBetweenChangesMadeHereIsSeenHere) {
  // Renames made here are recorded before and after the move made there; a
  // folder moved to another folder is found by no search, only by its record.
  SandboxRoot sandbox;
  for (const char* d : {"/a", "/b", "/c", "/d"}) ASSERT_EQ(0, mkdir(sandbox.Path(d).c_str(), 0755));
  FSRef a = RefOf(sandbox.Path("/a")), b = RefOf(sandbox.Path("/b")), c = RefOf(sandbox.Path("/c"));
  const FSRef d = RefOf(sandbox.Path("/d"));
  const auto rename = [](FSRef* ref, const char* name) {
    const HFSUniStr255 n = Uni(name);
    ASSERT_EQ(noErr, FSRenameUnicode(ref, n.length, n.unicode, 0, ref));
  };
  rename(&a, "a1");
  EXPECT_EQ("0\n", RunChildLines(sandbox.Root(), {"move " + Hex(b) + " " + Hex(d)}));
  EXPECT_EQ(sandbox.Path("/d/b"), PathOf(b));
  rename(&c, "c1");
  EXPECT_EQ("0\n", RunChildLines(sandbox.Root(), {"move " + Hex(a) + " " + Hex(d)}));
  rename(&c, "c2");
  EXPECT_EQ(sandbox.Path("/d/a1"), PathOf(a));
  EXPECT_EQ(sandbox.Path("/c2"), PathOf(c));
}

TEST(CrossProcess, AnExchangeMadeThereDuringARunIsSeenHereOnceTheStoreIsLookedAtAgain) {
  // While descriptors are kept, the store is looked at for other processes'
  // records at most every few milliseconds: an ID moved there is still
  // found with its name here once that interval has passed.
  SandboxRoot sandbox;
  const std::string dir = sandbox.Path("/pair");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  WriteFile(dir + "/one", "1");
  WriteFile(dir + "/two", "22");
  FSKeepFolderDescriptors keep;
  const FSRef folder = RefOf(dir), one = RefOf(dir + "/one"), two = RefOf(dir + "/two");
  const auto idOf = [](const FSRef& ref) {
    FSCatalogInfo info{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr));
    return info.nodeID;
  };
  const UInt32 idOne = idOf(one), idTwo = idOf(two);
  ASSERT_NE(idOne, idTwo);
  EXPECT_EQ("0\n", RunChildLines(sandbox.Root(), {"exchange " + Hex(one) + " " + Hex(two)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto& [name, id] : {std::pair{"one", idOne}, std::pair{"two", idTwo}}) {
    const HFSUniStr255 n = Uni(name);
    FSRef found;
    ASSERT_EQ(noErr, FSMakeFSRefUnicode(&folder, n.length, n.unicode, 0, &found));
    EXPECT_EQ(id, idOf(found)) << name;
  }
  EXPECT_EQ("22", ReadFile(dir + "/one"));
}

}  // namespace
