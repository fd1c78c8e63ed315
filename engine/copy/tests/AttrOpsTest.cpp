// Attribute handlers on real trees: modes, owners, locks, extended
// attributes, ACLs and labels of existing destination items.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "CopyEA.h"
#include "ItemOpsFixture.h"
#include "MacAcl.h"
#include "Metadata.h"

namespace {

// Runs the attribute handlers on real files and folders below a source and a destination root and
// compares what the disk then holds. A test builds both items, names them to the engine context
// with Load (source folder record, item name, destination folder record), sets the options in ctx
// and calls one handler directly. Handlers report through ctx, so its error flags and read state
// are checked beside the disk. The mode rules, the attribute copy to a path and the packed list
// are plain functions, tested without Load.
struct ModeCase {
  SInt16 rule;
  UInt16 bits;
  UInt16 option;
  bool setOwners;
  UInt16 in;
  UInt16 expected;
};

// Rule 1 takes the incoming mode and rule 2 the forced bits, to which the item's own execute bits
// are added unless the option is 1. So 0751 forced to 0644 gives 0644 | 0111 = 0755, or plain 0644
// with the option.
TEST(ForcedFileMode, RulesAndSetIdStripping) {
  const ModeCase cases[] = {
      {1, 0, 0, false, 04755, 0755},        // special bits go without owners
      {1, 0, 0, true, 04755, 04755},        // and stay with them
      {2, 0644, 0, true, 0751, 0755},       // execute bits stay
      {2, 0644, 1, true, 0751, 0644},       // execute option clears them
      {2, 0666, 0, false, 06711, 0777},     // forced bits never carry execute
      {1, 0, 0, false, 01777, 0777},        // sticky goes too
  };
  for (const ModeCase& c : cases) {
    PermissionSettings p{};
    p.fileModeRule = c.rule;
    p.fileModeBits = c.bits;
    p.fileModeOption = c.option;
    EXPECT_EQ(c.expected, ForcedFileMode(&p, UInt16(S_IFREG | c.in), c.setOwners) & 07777)
        << std::oct << c.in << " rule " << c.rule;
    // The file type bits must come through unchanged, because the function takes and returns a
    // whole st_mode.
    EXPECT_EQ(UInt16(S_IFREG), ForcedFileMode(&p, UInt16(S_IFREG | c.in), c.setOwners) & S_IFMT);
  }
  PermissionSettings p{};
  p.folderModeRule = 2;
  p.folderModeBits = 0644;
  // Folders differ from files: there is no owner argument and set-group-ID survives a forced mode.
  // Here 02711 keeps 02000 and its execute bits 0111, and 0644 fills in the rest, giving 02755.
  EXPECT_EQ(02755, ForcedFolderMode(&p, UInt16(S_IFDIR | 02711)) & 07777);
}

struct PermsFixture : ItemOpsFixture {
  std::string s, d;
  // The two contents differ so that a test can tell an attribute copy from a data copy. The modes
  // are set by chmod after writing, which keeps the umask out of them.
  void Pair(const std::string& name, mode_t srcMode, mode_t dstMode) {
    s = src + "/" + name;
    d = dst + "/" + name;
    WriteFile(s, "src");
    WriteFile(d, "dst");
    ASSERT_EQ(0, chmod(s.c_str(), srcMode));
    ASSERT_EQ(0, chmod(d.c_str(), dstMode));
    Load(0, name, 1);
  }
  // Uses lstat, so a link put in the item's place would show its own mode and not its target's.
  mode_t Mode(const std::string& p) {
    struct stat st{};
    EXPECT_EQ(0, lstat(p.c_str(), &st));
    return st.st_mode & 07777;
  }
};

TEST_F(PermsFixture, FileModeCopiedWithSetIdStrippedAndOwnerKept) {
  Pair("tool", 04755, 0600);
  // Gives the destination an owner unlike the source's, so an unwanted owner copy would show.
  // Changing to a foreign owner needs root.
  ASSERT_EQ(0, chown(d.c_str(), 1234, 5678));
  ctx->permOptions.flags = 0x1;
  ctx->permOptions.fileModeRule = 1;
  ctx->setOwners = 0;
  DoCopyFilePerms(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  EXPECT_EQ(0755u, Mode(d));
  struct stat st{};
  ASSERT_EQ(0, lstat(d.c_str(), &st));
  EXPECT_EQ(1234u, st.st_uid);
  EXPECT_EQ(5678u, st.st_gid);
  EXPECT_EQ("dst", ReadFile(d));
}

TEST_F(PermsFixture, SetOwnersGivesOwnerThenSetIdMode) {
  Pair("tool", 04755, 0600);
  ASSERT_EQ(0, chown(s.c_str(), 4321, 8765));
  ASSERT_EQ(0, chmod(s.c_str(), 04755));  // chown cleared it
  ctx->permOptions.flags = 0x1 | 0x4;
  ctx->permOptions.fileModeRule = 1;
  ctx->setOwners = 1;
  DoCopyFilePerms(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  struct stat st{};
  ASSERT_EQ(0, lstat(d.c_str(), &st));
  EXPECT_EQ(4321u, st.st_uid);
  EXPECT_EQ(8765u, st.st_gid);
  // Linux clears the set-ID bits of an executable file on chown, so the handler has to set the
  // owner first and the mode last; the other order would end at 0755.
  EXPECT_EQ(04755u, st.st_mode & 07777);
}

struct LockCase {
  const char* label;
  UInt16 flags;
  bool copyLockState;
  bool srcLocked;
  bool dstLocked;
  bool expectLocked;
  mode_t expectMode;
};

// Pair always sets 0640 on the source and 0600 on the destination, so expectMode also tells
// whether the mode was copied: 0640 if it was, 0600 if only the lock was in question.
class FileLockTest : public PermsFixture, public ::testing::WithParamInterface<LockCase> {};

TEST_P(FileLockTest, LockRuleAtTheEnd) {
  const LockCase& c = GetParam();
  Pair("f", 0640, 0600);
  if (c.srcLocked) SetLocked(s, true);
  if (c.dstLocked) SetLocked(d, true);
  ctx->permOptions.flags = c.flags;
  ctx->permOptions.fileModeRule = 1;
  ctx->copyLockState = c.copyLockState;
  DoCopyFilePerms(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(c.expectLocked, IsLocked(d));
  EXPECT_EQ(c.expectMode, Mode(d));
  // Asks for the destination's real state, since the handler may have set or removed the lock
  // itself.
  if (IsLocked(d)) SetLocked(d, false);
  if (c.srcLocked) SetLocked(s, false);
}

// With copyLockState off, the destination keeps the lock state it had, whatever the source's is;
// with it on, it takes the source's. A destination locked beforehand must still receive the new
// mode, as the two 0x1 cases that start locked show.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileLockTest,
    ::testing::Values(LockCase{"NothingToDo", 0x8, false, true, false, false, 0600},
                      LockCase{"OnlyTheLock", 0x8, true, true, false, true, 0600},
                      LockCase{"LockedBeforeStaysLocked", 0x1, false, false, true, true, 0640},
                      LockCase{"UnlockedSourceUnlocks", 0x1, true, false, true, false, 0640},
                      LockCase{"LockedSourceLocks", 0x1, true, true, false, true, 0640}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PermsFixture, FolderPermsKeepSpecialBitsAndNeverFollowALink) {
  const std::string sf = src + "/F", df = dst + "/F";
  ASSERT_EQ(0, mkdir(sf.c_str(), 0755));
  ASSERT_EQ(0, mkdir(df.c_str(), 0700));
  ASSERT_EQ(0, chmod(sf.c_str(), 02775));
  const SInt32 si = AddChildRecord(sf, "F", 0), di = AddChildRecord(df, "F", 1);
  // For a folder, Load gets the records of the two folders themselves, where the file tests pass
  // those of the parents.
  Load(si, "F", di);
  ctx->permOptions.flags = 0x2;
  ctx->permOptions.folderModeRule = 1;
  DoCopyFolderPerms(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  EXPECT_EQ(02775u, Mode(df));
  // The destination folder replaced by a link to a folder outside: refused.
  const std::string outside = sandbox.Path("/outside");
  ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
  // Only the disk changes here: record di still stands for the folder that was at this path, as
  // when someone swaps it between the scan and the copy.
  ASSERT_EQ(0, rmdir(df.c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), df.c_str()));
  ctx->copyErrorFlags = 0;
  Load(si, "F", di);
  DoCopyFolderPerms(ctx);
  // Had the link been followed, the outside folder would now have the source's 02775.
  EXPECT_EQ(0700u, Mode(outside));
}

TEST_F(ItemOpsFixture, FileExtAttrsReplaceTheDestinationsOfEverySize) {
  WriteFile(src + "/a", "s");
  WriteFile(dst + "/a", "d");
  const std::string sp = src + "/a", dp = dst + "/a";
  // The lengths are chosen around the fixed buffer: far below it, filling it exactly, and 60000
  // bytes; an empty value is added below.
  const std::string small = "v", edge(kXAttrFixedBufferSize, 'e'), big(60000, 'b');
  ASSERT_EQ(0, MetaSetXattr(sp.c_str(), "user.small", small.data(), small.size(), 0));
  ASSERT_EQ(0, MetaSetXattr(sp.c_str(), "user.edge", edge.data(), edge.size(), 0));
  ASSERT_EQ(0, MetaSetXattr(sp.c_str(), "user.big", big.data(), big.size(), 0));
  ASSERT_EQ(0, MetaSetXattr(sp.c_str(), "user.empty", "", 0, 0));
  ASSERT_EQ(0, MetaSetXattr(dp.c_str(), "user.stale", "x", 1, 0));
  Load(0, "a", 1);
  DoCopyFileExtAttrs(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  // Larger than the biggest value, so a result of -1 means the attribute is missing and not that
  // the buffer was too short.
  std::vector<char> buf(70000);
  EXPECT_EQ(-1, MetaGetXattr(dp.c_str(), "user.stale", buf.data(), buf.size()));
  struct Want {
    const char* name;
    const std::string* value;
  };
  const std::string empty;
  for (const Want& w : {Want{"user.small", &small}, Want{"user.edge", &edge}, Want{"user.big", &big},
                        Want{"user.empty", &empty}}) {
    const ssize_t n = MetaGetXattr(dp.c_str(), w.name, buf.data(), buf.size());
    ASSERT_EQ(ssize_t(w.value->size()), n) << w.name;
    EXPECT_EQ(*w.value, std::string(buf.data(), size_t(n))) << w.name;
  }
}

// The destination's path is asked for once, and only when the source has an
// attribute to copy; a destination without a path gets nothing.
TEST_F(ItemOpsFixture, AttributeCopyAsksForTheDestinationOnlyWhenThereIsOne) {
  WriteFile(src + "/none", "");
  WriteFile(src + "/two", "");
  WriteFile(dst + "/two", "");
  const std::string two = src + "/two", dp = dst + "/two";
  ASSERT_EQ(0, MetaSetXattr(two.c_str(), "user.one", "1", 1, 0));
  ASSERT_EQ(0, MetaSetXattr(two.c_str(), "user.two", "22", 2, 0));
  int asked = 0;
  CopyAllXAttrsTo((src + "/none").c_str(), [&] {
    ++asked;
    return dp.c_str();
  });
  // The count runs on through all three calls: 0 without attributes, 1 after the refused path, 2
  // after the real copy. Two attributes still cost one request per call.
  EXPECT_EQ(0, asked);
  CopyAllXAttrsTo(two.c_str(), [&]() -> const char* {
    ++asked;
    return nullptr;
  });
  EXPECT_EQ(1, asked);
  char v[4] = {};
  EXPECT_EQ(-1, MetaGetXattr(dp.c_str(), "user.one", v, sizeof v));
  CopyAllXAttrsTo(two.c_str(), [&] {
    ++asked;
    return dp.c_str();
  });
  EXPECT_EQ(2, asked);
  EXPECT_EQ(1, MetaGetXattr(dp.c_str(), "user.one", v, sizeof v));
  EXPECT_EQ(2, MetaGetXattr(dp.c_str(), "user.two", v, sizeof v));
}

TEST_F(ItemOpsFixture, PackedListRoundTripsAndStopsAtATruncatedEntry) {
  WriteFile(src + "/p", "");
  WriteFile(dst + "/p", "");
  const std::string sp = src + "/p", dp = dst + "/p";
  ASSERT_EQ(0, MetaSetXattr(sp.c_str(), "user.one", "1", 1, 0));
  ASSERT_EQ(0, MetaSetXattr(sp.c_str(), "user.two", "22", 2, 0));
  std::vector<UInt8> list(4096);
  size_t length = 0;
  ASSERT_EQ(0, PackXAttrList(sp.c_str(), list.data(), list.size(), &length));
  UInt32 count;
  std::memcpy(&count, list.data(), 4);
  EXPECT_EQ(2u, count);
  // Four bytes of count, then for each entry two 4-byte fields and nine bytes of name (one more
  // than the eight characters of "user.one"), then the values of 1 and 2 bytes: 4 + 34 + 3 = 41.
  EXPECT_EQ(4u + 2 * (4 + 9 + 4) + 1 + 2, length);
  // One byte short cuts the last value. The entry before it is still written and counted, and the
  // cut one is not.
  EXPECT_EQ(1, WritePackedXAttrList(dp.c_str(), list.data(), length - 1));  // second entry cut
  EXPECT_EQ(2, WritePackedXAttrList(dp.c_str(), list.data(), length));
  size_t tiny = 0;
  // Twenty bytes cannot hold even the count and one entry, which take at least 4 + 17 + 1 = 22;
  // packing then fails as a whole.
  EXPECT_EQ(-1, PackXAttrList(sp.c_str(), list.data(), 20, &tiny));
}

TEST_F(ItemOpsFixture, FileAclCopiedAndClearedWhenTheSourceHasNone) {
  WriteFile(src + "/acl", "");
  WriteFile(dst + "/acl", "");
  const std::string sp = src + "/acl", dp = dst + "/acl";
  // An ACL with a named user needs a mask entry to be valid. The number 1234 is what the test
  // later looks for in the copy's text.
  acl_t named = acl_from_text("u::rw-,u:1234:r--,g::r--,m::r--,o::r--");
  ASSERT_NE(nullptr, named);
  ASSERT_EQ(0, acl_set_file(sp.c_str(), ACL_TYPE_ACCESS, named));
  acl_free(named);
  Load(0, "acl", 1);
  DoCopyFileACLs(ctx);
  EXPECT_FALSE(ReadErrorPosted());
  acl_t got = acl_get_file(dp.c_str(), ACL_TYPE_EXTENDED);
  ASSERT_NE(nullptr, got);
  char* text = acl_to_any_text(got, nullptr, ',', 0);
  EXPECT_NE(nullptr, std::strstr(text, "1234"));
  acl_free(text);
  acl_free(got);
  // Source without an ACL: the destination's is cleared.
  acl_t plain = acl_from_text("u::rw-,g::r--,o::r--");
  ASSERT_EQ(0, acl_set_file(sp.c_str(), ACL_TYPE_ACCESS, plain));
  acl_free(plain);
  Load(0, "acl", 1);
  DoCopyFileACLs(ctx);
  // The source now has only the three base entries, which say no more than its mode, and that
  // counts as having no ACL.
  EXPECT_EQ(nullptr, acl_get_file(dp.c_str(), ACL_TYPE_EXTENDED));
}

TEST_F(ItemOpsFixture, LabelCopyChangesOnlyTheLabelBits) {
  WriteFile(src + "/l", "");
  WriteFile(dst + "/l", "");
  // Reads the Finder info before writing it back, so that only the two flag bytes at offset 8
  // change.
  auto setFlags = [&](const std::string& p, UInt16 flags) {
    FSRef ref = RefOf(p);
    FSCatalogInfo info{};
    ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr));
    std::memcpy(info.finderInfo + 8, &flags, 2);
    ASSERT_EQ(noErr, FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info));
  };
  auto flagsOf = [&](const std::string& p) {
    FSRef ref = RefOf(p);
    FSCatalogInfo info{};
    EXPECT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr));
    UInt16 f;
    std::memcpy(&f, info.finderInfo + 8, 2);
    return f;
  };
  setFlags(src + "/l", 0x000C);
  setFlags(dst + "/l", UInt16(kIsInvisible | 0x0002));
  SetLocked(dst + "/l", true);
  Load(0, "l", 1);
  DoCopyFileLabel(ctx);
  EXPECT_EQ(kReadStateNextElement, ctx->readState);
  // The old label 0x0002 must be replaced, not merged: or-ing the two would give 0x000E. The
  // invisible bit lies outside the label and stays.
  EXPECT_EQ(UInt16(kIsInvisible | 0x000C), flagsOf(dst + "/l"));
  // The label has to reach a locked file, and the lock must be back in place afterwards.
  EXPECT_TRUE(IsLocked(dst + "/l"));
  SetLocked(dst + "/l", false);
}

TEST_F(ItemOpsFixture, MissingDestinationFolderRecordIsErrorFourteenWithEachCode) {
  struct Case {
    ItemOpHandler handler;
    OSErr code;
  };
  for (const Case& c : {Case{DoCopyFileExtAttrs, 0}, Case{DoCopyFileACLs, 0}, Case{DoCopyFolderLabel, -1},
                        Case{DoCopyFileLabel, 997}}) {
    // Without this reset, the error posted by the previous handler would satisfy the check for the
    // next one.
    ctx->copyErrorFlags = 0;
    // Folder record 99 does not exist, so each handler must post error 14 by itself; only the
    // accompanying code differs from handler to handler.
    Load(0, "x", 99);
    c.handler(ctx);
    EXPECT_TRUE(ReadErrorPosted());
    EXPECT_EQ(14, ctx->readErrorType.load());
    EXPECT_EQ(c.code, ctx->readErrorCode.load());
  }
}

}  // namespace
