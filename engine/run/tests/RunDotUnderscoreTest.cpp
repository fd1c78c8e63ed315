// Files whose names start with "._" on real trees: only an AppleDouble file
// of ours beside its item is the item's metadata; any other "._" file is an
// ordinary user file, and none is ever the cause of its neighbour's copy
// failing.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "DebugLog.h"
#include "Metadata.h"
#include "RunTreeFixture.h"
#include "SysCalls.h"

namespace {

constexpr time_t kBase = 1700000000;

using RunDotUnderscoreTest = RunTreeTest;

TEST_F(RunDotUnderscoreTest, UserFilesNamedLikeSidecarsAreSynchronisedAndHarmNoNeighbour) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents (in A)
  } cases[] = {
      {"plain text beside its base item", {{"notes.txt", "my notes"}, {"._notes.txt", "just text, no header"}}},
      {"no base item", {{"._orphan", "an orphan's text"}}},
      {"short binary beside its base item", {{"data", "bytes"}, {"._data", std::string("\x00\x05\x16", 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    for (const auto& [name, content] : c.files) PutFile(a, name, content, kBase);
    SyncPlan plan;
    const SyncResult r = Run(SyncRunKind::kMirror, &plan);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.issues.empty()) << FormatSyncPlan(plan) << FormatSyncResult(r);
    for (const auto& [name, content] : c.files) {
      EXPECT_EQ(content, ReadAll(b + "/" + name)) << name << "\n" << FormatSyncPlan(plan);
      EXPECT_EQ(content, ReadAll(a + "/" + name)) << name;
    }
    // A second run finds nothing to do.
    SyncPlan again;
    (void)Run(SyncRunKind::kMirror, &again);
    EXPECT_EQ(0, again.filesToCopy) << FormatSyncPlan(again);
  }
}

// The names in `root` (one level) that start with "._".
std::vector<std::string> DotUnderscoreNames(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(root))
    if (e.path().filename().string().rfind("._", 0) == 0) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(RunDotUnderscoreTest, ACopiedLinkGetsNoSidecarForDatesAlone) {
  PutFile(a, "target.txt", "the target", kBase);
  ASSERT_EQ(0, symlink("target.txt", (a + "/link").c_str()));
  SyncPlan plan;
  const SyncResult r = Run(SyncRunKind::kMirror, &plan);
  EXPECT_TRUE(r.finished);
  EXPECT_TRUE(r.issues.empty()) << FormatSyncPlan(plan) << FormatSyncResult(r);
  ASSERT_TRUE(std::filesystem::is_symlink(b + "/link")) << FormatSyncPlan(plan);
  EXPECT_EQ("target.txt", std::filesystem::read_symlink(b + "/link").string());
  EXPECT_EQ(std::vector<std::string>{}, DotUnderscoreNames(b));
  EXPECT_EQ(std::vector<std::string>{}, DotUnderscoreNames(a));
  SyncPlan again;
  (void)Run(SyncRunKind::kMirror, &again);
  EXPECT_EQ(0, again.filesToCopy) << FormatSyncPlan(again);
}

TEST_F(RunDotUnderscoreTest, NamesTooLongForASidecarStillCopy) {
  for (size_t length : {size_t(253), size_t(254), size_t(255)}) {
    SCOPED_TRACE(length);
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    const std::string name(length, 'n');
    PutFile(a, name, "long-named contents", kBase);
    ASSERT_EQ(0, symlink(name.c_str(), (a + "/" + std::string(length, 'l')).c_str()));
    SyncPlan plan;
    const SyncResult r = Run(SyncRunKind::kMirror, &plan);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.issues.empty()) << FormatSyncResult(r);
    EXPECT_EQ("long-named contents", ReadAll(b + "/" + name));
    struct stat st;
    ASSERT_EQ(0, stat((b + "/" + name).c_str(), &st));
    EXPECT_EQ(kBase, st.st_mtim.tv_sec);
    EXPECT_EQ(name, std::filesystem::read_symlink(b + "/" + std::string(length, 'l')).string());
    SyncPlan again;
    (void)Run(SyncRunKind::kMirror, &again);
    EXPECT_EQ(0, again.filesToCopy);
  }
}

// Where the destination holds no attribute on its items, what they carry
// goes to sidecars; an item whose name leaves no room for one is still
// copied, and the debug log names what it could not keep.
TEST_F(RunDotUnderscoreTest, AttributeWithNoPlaceIsReportedAndTheItemStillCopies) {
  const std::string name(254, 'n');
  PutFile(a, name, "long-named contents", kBase);
  PutFile(a, "short", "short-named contents", kBase);
  for (const std::string& item : {name, std::string("short")})
    ASSERT_EQ(0, lsetxattr((a + "/" + item).c_str(), "user.note", "kept", 4, 0));
  InitDebugLog("talvaneApp.log", "");  // the memory ring only
  SyncPlan plan;
  SyncResult r;
  {
    ScopedSysCallFault noAttributes("fsetxattr", ENOTSUP);
    ScopedSysCallFault noAttributesByName("lsetxattr", ENOTSUP);
    r = Run(SyncRunKind::kMirror, &plan);
  }
  EXPECT_TRUE(r.finished);
  EXPECT_EQ("long-named contents", ReadAll(b + "/" + name)) << FormatSyncResult(r);
  EXPECT_EQ("short-named contents", ReadAll(b + "/short")) << FormatSyncResult(r);
  char value[8] = {};
  EXPECT_EQ(4, MetaGetXattr((b + "/short").c_str(), "note", value, sizeof value));  // in its sidecar
  EXPECT_TRUE(r.issues.empty()) << FormatSyncResult(r);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  DumpDebugLog(0, 2000, f);
  std::fclose(f);
  const std::string log(buf, size);
  std::free(buf);
  StopDebugLog();
  // The line names the attribute and the item (as far as a log line holds it).
  EXPECT_NE(std::string::npos, log.find("WARNING: 'note' not kept, the name leaves no room for a metadata file "
                                        "beside '" + name.substr(0, 100)))
      << log;
}

}  // namespace
