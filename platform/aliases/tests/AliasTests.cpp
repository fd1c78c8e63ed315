/*
 * Exercises alias records and alias files against real files in the home folder of a SandboxRoot.
 * A test makes a target, stores it in an alias, then leaves, renames, moves, deletes or replaces
 * it, and checks what resolving finds or which error comes back. To imitate a lost volume or a
 * damaged record, a test edits the record's fields or raw bytes and puts the result back into the
 * same handle. The alias file tests build a resource fork and Finder info by hand and follow them
 * with the FSResolveAliasFile calls.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "AliasRecordFormat.h"
#include "Aliases.h"
#include "Files.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"
#include "SandboxRoot.h"
#include "TextUtils.h"

namespace {

// A failed conversion is recorded with EXPECT, not ASSERT, because ASSERT needs a function
// returning void; the test goes on with whatever is in `u`.
HFSUniStr255 Uni(const std::string& utf8) {
  HFSUniStr255 u{};
  EXPECT_EQ(noErr, HostNameToHFSUniStr255(utf8.data(), utf8.size(), &u));
  return u;
}

FSRef RefOf(const std::string& path) {
  FSRef ref{};
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr))
      << path;
  return ref;
}

// An unresolvable reference gives an empty string, so a comparison with an expected path fails
// instead of reading an unset buffer.
std::string PathOf(const FSRef& ref) {
  UInt8 buf[4096];
  if (FSRefMakePath(&ref, buf, sizeof buf) != noErr) return {};
  return reinterpret_cast<const char*>(buf);
}

// An existing file is truncated in place and keeps its node, so references to it stay good. The
// temporary stream closes at the end of the statement, so the content is written before the caller
// goes on.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Owns an alias handle for the length of a test.
struct AliasHolder {
  AliasHandle h = nullptr;
  // The handle is still null when an assertion ended the test before the alias was made, hence the
  // check.
  ~AliasHolder() {
    if (h != nullptr) DisposeHandle(reinterpret_cast<Handle>(h));
  }
};

class Aliases : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  std::string Docs() const { return sandbox_.Home() + "/Documents"; }
  // create_directories returns true only if it made something, so this also asserts that the
  // sandbox did not have the folder yet.
  void SetUp() override { ASSERT_TRUE(std::filesystem::create_directories(Docs())); }

  // The fields of a record, for tests that craft records.
  static AliasFields FieldsOf(AliasHandle alias) {
    AliasFields f;
    // The handle's own size is passed, not the size the record states, so the reader can check one
    // against the other.
    EXPECT_TRUE(UnpackAliasRecord(reinterpret_cast<const UInt8*>(*alias),
                                  size_t(GetHandleSize(reinterpret_cast<Handle>(alias))), &f));
    return f;
  }
  static void Replace(AliasHandle alias, const std::vector<UInt8>& bytes) {
    // Resizing may move the block, so *alias is read only afterwards, for the copy. MemError is
    // asked straight after the resize because it tells of the last Memory Manager call.
    SetHandleSize(reinterpret_cast<Handle>(alias), Size(bytes.size()));
    ASSERT_EQ(noErr, MemError());
    std::memcpy(*alias, bytes.data(), bytes.size());
  }
};

TEST_F(Aliases, ResolvesUnchangedTargetWithoutChange) {
  WriteFile(Docs() + "/report.txt", "r");
  const FSRef target = RefOf(Docs() + "/report.txt");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias.h));
  // The handle holds the record and nothing more: its length equals the size the record states.
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(alias.h)), Size(GetAliasSize(alias.h)));
  SetAliasUserType(alias.h, FourCC("SDOC"));
  EXPECT_EQ(FourCC("SDOC"), GetAliasUserType(alias.h));

  FSRef found;
  // Starts as the opposite of the expected answer, so a call that left it unwritten would fail the
  // test.
  Boolean changed = true;
  ASSERT_EQ(noErr, FSResolveAliasWithMountFlags(nullptr, alias.h, &found, &changed,
                                                kResolveAliasFileNoUI));
  EXPECT_EQ(noErr, FSCompareFSRefs(&target, &found));
  EXPECT_FALSE(changed);
  EXPECT_EQ(FourCC("SDOC"), GetAliasUserType(alias.h));
}

TEST_F(Aliases, FollowsRenameByIDAndUpdatesTheRecord) {
  WriteFile(Docs() + "/old name", "x");
  FSRef target = RefOf(Docs() + "/old name");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAliasMinimal(&target, &alias.h));
  const HFSUniStr255 newName = Uni("new name");
  // Nothing is left under the recorded name after this, so a lookup by the old path alone could
  // not succeed.
  ASSERT_EQ(noErr, FSRenameUnicode(&target, newName.length, newName.unicode, 0, nullptr));

  FSRef found;
  Boolean changed = false;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, alias.h, &found, &changed));
  EXPECT_EQ(Docs() + "/new name", PathOf(found));
  EXPECT_TRUE(changed);
  // Resolving rewrites the caller's record as well as reporting the change; the second resolve
  // below then has nothing to update.
  EXPECT_NE(std::string::npos, FieldsOf(alias.h).pathInVolume.find("new name"));
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, alias.h, &found, &changed));
  EXPECT_FALSE(changed) << "the updated record is current";
}

TEST_F(Aliases, FollowsMoveToAnotherFolder) {
  std::filesystem::create_directory(Docs() + "/elsewhere");
  WriteFile(Docs() + "/moving", "m");
  FSRef target = RefOf(Docs() + "/moving");
  const FSRef dest = RefOf(Docs() + "/elsewhere");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias.h));
  // Only the parent folder changes here; the leaf name stays `moving`, so the new path shows that
  // the target was followed into the other folder.
  ASSERT_EQ(noErr, FSMoveObject(&target, &dest, nullptr));

  FSRef found;
  Boolean changed = false;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, alias.h, &found, &changed));
  EXPECT_EQ(Docs() + "/elsewhere/moving", PathOf(found));
  EXPECT_TRUE(changed);
}

TEST_F(Aliases, FolderFollowsRenameAndMove) {
  std::filesystem::create_directories(Docs() + "/a/sub");
  std::filesystem::create_directory(Docs() + "/b");
  FSRef sub = RefOf(Docs() + "/a/sub");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &sub, &alias.h));
  const HFSUniStr255 name = Uni("renamed");
  FSRef renamed;
  // The reference after the rename comes back in `renamed`, which the move then uses. By the end
  // neither the name nor the parent matches the record.
  ASSERT_EQ(noErr, FSRenameUnicode(&sub, name.length, name.unicode, 0, &renamed));
  const FSRef b = RefOf(Docs() + "/b");
  ASSERT_EQ(noErr, FSMoveObject(&renamed, &b, nullptr));

  FSRef found;
  Boolean changed = false;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, alias.h, &found, &changed));
  EXPECT_EQ(Docs() + "/b/renamed", PathOf(found));
}

TEST_F(Aliases, FindsAReplacedFileByPath) {
  const std::string path = Docs() + "/saved";
  WriteFile(path, "v1");
  const FSRef target = RefOf(path);
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias.h));
  // A safe save: a new file is written beside the old one, then takes its name.
  WriteFile(path + ".new", "v2");
  // The replacement was written while the old file still existed, so the two cannot have the same
  // node number, even on a file system that reuses freed ones. Deleting first and writing
  // afterwards would lose that certainty.
  FSRef old = target;
  ASSERT_EQ(noErr, FSDeleteObject(&old));
  ASSERT_EQ(0, ::rename((path + ".new").c_str(), path.c_str()));

  FSRef found;
  Boolean changed = false;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, alias.h, &found, &changed));
  EXPECT_EQ(path, PathOf(found));
  EXPECT_TRUE(changed) << "the new file has another node ID";
}

TEST_F(Aliases, GoneTargetAndGoneVolume) {
  WriteFile(Docs() + "/gone", "g");
  FSRef target = RefOf(Docs() + "/gone");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias.h));
  // The untouched record is kept because the same alias serves two failures: first with a foreign
  // volume name, then with its true volume but a deleted target.
  std::vector<UInt8> original(reinterpret_cast<UInt8*>(*alias.h),
                              reinterpret_cast<UInt8*>(*alias.h) + GetAliasSize(alias.h));

  AliasFields elsewhere = FieldsOf(alias.h);
  elsewhere.volumeName = "Server Share";
  std::vector<UInt8> bytes;
  ASSERT_TRUE(PackAliasRecord(elsewhere, &bytes));
  Replace(alias.h, bytes);
  FSRef found;
  // An unknown volume gives nsvErr although the path and node in the record are still right. The
  // null last argument shows that a caller may decline the changed flag.
  EXPECT_EQ(nsvErr, FSResolveAlias(nullptr, alias.h, &found, nullptr)) << "no server mounting";

  Replace(alias.h, original);
  // With the original record back the volume is found again, so the error becomes fnfErr: the
  // volume is there, the item is not.
  ASSERT_EQ(noErr, FSDeleteObject(&target));
  EXPECT_EQ(fnfErr, FSResolveAlias(nullptr, alias.h, &found, nullptr));
}

TEST_F(Aliases, ItemsOnOtherVolumesAndVanishedVolumes) {
  const std::string vol = sandbox_.AddFolderVolume("Backup");
  std::filesystem::create_directory(vol + "/set");
  const FSRef root = RefOf(vol);
  const FSRef set = RefOf(vol + "/set");
  AliasHolder rootAlias, setAlias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &root, &rootAlias.h));
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &set, &setAlias.h));
  EXPECT_EQ("Backup", FieldsOf(rootAlias.h).volumeName);
  // The root of a volume is recorded as an empty path, while an item directly below it has its
  // bare name without a leading slash.
  EXPECT_EQ("", FieldsOf(rootAlias.h).pathInVolume);
  EXPECT_EQ("set", FieldsOf(setAlias.h).pathInVolume);

  FSRef found;
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, rootAlias.h, &found, nullptr));
  EXPECT_EQ(noErr, FSCompareFSRefs(&root, &found));
  ASSERT_EQ(noErr, FSResolveAlias(nullptr, setAlias.h, &found, nullptr));
  EXPECT_EQ(noErr, FSCompareFSRefs(&set, &found));

  // Removing the folder takes the volume itself away, so the answer is nsvErr rather than the
  // fnfErr of a missing item.
  std::filesystem::remove_all(vol);
  EXPECT_EQ(nsvErr, FSResolveAlias(nullptr, setAlias.h, &found, nullptr));
}

TEST_F(Aliases, RelativePathFindsTargetWhenTheVolumeIsGone) {
  std::filesystem::create_directories(Docs() + "/proj/data");
  WriteFile(Docs() + "/proj/doc", "d");
  WriteFile(Docs() + "/proj/data/input", "i");
  const FSRef from = RefOf(Docs() + "/proj/doc");
  const FSRef target = RefOf(Docs() + "/proj/data/input");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(&from, &target, &alias.h));
  AliasFields f = FieldsOf(alias.h);
  // The path counts from the folder holding `from`, not from the file: from proj/doc to
  // proj/data/input it is data/input.
  EXPECT_EQ("data/input", f.relativePath);
  // With a volume name that matches nothing, the relative path is the way left to the target, and
  // it needs the same `from` passed to the resolve.
  f.volumeName = "Old Disk";
  std::vector<UInt8> bytes;
  ASSERT_TRUE(PackAliasRecord(f, &bytes));
  Replace(alias.h, bytes);
  FSRef found;
  ASSERT_EQ(noErr, FSResolveAlias(&from, alias.h, &found, nullptr));
  EXPECT_EQ(noErr, FSCompareFSRefs(&target, &found));
}

TEST_F(Aliases, RelativePathNeverLeavesTheMachineRoot) {
  WriteFile(Docs() + "/doc", "d");
  WriteFile(Docs() + "/t", "t");
  const FSRef from = RefOf(Docs() + "/doc");
  const FSRef target = RefOf(Docs() + "/t");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(&from, &target, &alias.h));
  AliasFields f = FieldsOf(alias.h);
  f.volumeName = "Old Disk";
  f.kind = kAliasKindFile;
  f.relativePath.clear();
  // Forty steps up are meant to be more than the folders above the document. POSIX keeps `..` at
  // the root, so a path followed literally would end at /etc/passwd; the test expects nsvErr, as
  // if there were no relative path.
  for (int i = 0; i < 40; ++i) f.relativePath += "../";
  f.relativePath += "etc/passwd";
  std::vector<UInt8> bytes;
  ASSERT_TRUE(PackAliasRecord(f, &bytes));
  Replace(alias.h, bytes);
  FSRef found;
  EXPECT_EQ(nsvErr, FSResolveAlias(&from, alias.h, &found, nullptr));
}

struct BadRecordCase {
  // Printed with a failed check, as the only readable hint to which case broke.
  const char* what;
  // Edits a valid packed record in place and may change its length.
  std::function<void(std::vector<UInt8>&)> damage;
};

// Aliases already derives from ::testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class AliasBadRecords : public Aliases, public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(AliasBadRecords, AreRefused) {
  WriteFile(Docs() + "/t", "t");
  const FSRef target = RefOf(Docs() + "/t");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias.h));
  std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(*alias.h),
                           reinterpret_cast<UInt8*>(*alias.h) + GetAliasSize(alias.h));
  // The alias is new for every case, so damage never adds up. A refused record must give paramErr
  // when resolved and a size of 0 when asked.
  GetParam().damage(bytes);
  Replace(alias.h, bytes);
  FSRef found;
  EXPECT_EQ(paramErr, FSResolveAlias(nullptr, alias.h, &found, nullptr)) << GetParam().what;
  EXPECT_EQ(0, GetAliasSize(alias.h));
}

// Rewrites the path below the volume (the record is re-packed around it).
std::function<void(std::vector<UInt8>&)> WithPath(const std::string& path) {
  // The path is captured by copy because the closure outlives the argument. Packing accepts these
  // bad paths, which the inner ASSERT confirms, so the refusal has to come when the record is
  // read.
  return [path](std::vector<UInt8>& v) {
    AliasFields f;
    ASSERT_TRUE(UnpackAliasRecord(v.data(), v.size(), &f));
    f.pathInVolume = path;
    ASSERT_TRUE(PackAliasRecord(f, &v));
  };
}

// Runs AreRefused for ten cases. Seven cut the buffer or change one byte, leaving the rest of the
// record as it was; the three WithPath cases repack it, so the lengths agree and only the path is
// wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, AliasBadRecords,
    ::testing::Values(
        BadRecordCase{"empty", [](std::vector<UInt8>& v) { v.resize(1); }},
        BadRecordCase{"cut short", [](std::vector<UInt8>& v) { v.resize(v.size() - 3); }},
        BadRecordCase{"size beyond the handle", [](std::vector<UInt8>& v) { v[4] = 0xFF; }},
        BadRecordCase{"other signature", [](std::vector<UInt8>& v) { v[6] = 'X'; }},
        BadRecordCase{"other version", [](std::vector<UInt8>& v) { v[11] = 9; }},
        BadRecordCase{"unknown kind", [](std::vector<UInt8>& v) { v[13] = 7; }},
        BadRecordCase{"name length past the end", [](std::vector<UInt8>& v) { v[32] = 0xFF; }},
        BadRecordCase{"path climbing out", WithPath("Users/../../etc/passwd")},
        BadRecordCase{"absolute path", WithPath("/etc/passwd")},
        BadRecordCase{"empty component", WithPath("a//b")}));

// ---- alias files ----------------------------------------------------------------------

// Makes an alias file at `path` pointing at `target`.
void MakeAliasFile(const std::string& path, const FSRef& target, bool withRecord = true) {
  // The file must exist before the fork and Finder info can be attached to its path.
  WriteFile(path, "");
  AliasHolder alias;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias.h));
  ResourceFileImage image;
  ResourceFileType type;
  // Without a record the same bytes are stored under another type, so the file has a readable
  // resource fork but no alias resource in it.
  type.type = withRecord ? kAliasResourceType : FourCC("icns");
  ResourceFileEntry entry;
  entry.id = 0;
  entry.data.assign(reinterpret_cast<UInt8*>(*alias.h),
                    reinterpret_cast<UInt8*>(*alias.h) + GetAliasSize(alias.h));
  // push_back copies, so the entry must be complete before it goes into the type, and the type
  // before it goes into the image.
  type.entries.push_back(entry);
  image.types.push_back(type);
  std::vector<UInt8> fork;
  ASSERT_EQ(noErr, SerializeResourceFile(image, &fork));
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(path.c_str(), fork.data(), fork.size()));
  // Bytes 0-3 are the file type, 4-7 the creator and 8-9 the big-endian Finder flags; 0x8000 is
  // the flag that marks an alias file.
  UInt8 finder[32] = {'a', 'l', 'i', 's', 'M', 'A', 'C', 'S', 0x80, 0x00};
  ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), finder));
}

TEST_F(Aliases, AliasFileResolvesThroughAChain) {
  std::filesystem::create_directory(Docs() + "/real folder");
  const FSRef folder = RefOf(Docs() + "/real folder");
  MakeAliasFile(Docs() + "/first alias", folder);
  const FSRef first = RefOf(Docs() + "/first alias");
  MakeAliasFile(Docs() + "/second alias", first);

  // Both start opposite to what is expected of the second alias, and the call on the folder must
  // then flip both.
  Boolean isAlias = false, isFolder = true;
  const FSRef second = RefOf(Docs() + "/second alias");
  ASSERT_EQ(noErr, FSIsAliasFile(&second, &isAlias, &isFolder));
  EXPECT_TRUE(isAlias);
  EXPECT_FALSE(isFolder);
  ASSERT_EQ(noErr, FSIsAliasFile(&folder, &isAlias, &isFolder));
  EXPECT_FALSE(isAlias);
  EXPECT_TRUE(isFolder);

  // The call takes `ref` as input and overwrites it with the target, so each check starts from a
  // fresh copy.
  FSRef ref = second;
  Boolean targetIsFolder = false, wasAliased = false;
  ASSERT_EQ(noErr, FSResolveAliasFileWithMountFlags(&ref, true, &targetIsFolder, &wasAliased,
                                                    kResolveAliasFileNoUI));
  EXPECT_EQ(noErr, FSCompareFSRefs(&folder, &ref));
  EXPECT_TRUE(targetIsFolder);
  EXPECT_TRUE(wasAliased);

  ref = second;
  ASSERT_EQ(noErr, FSResolveAliasFile(&ref, false, &targetIsFolder, &wasAliased));
  EXPECT_EQ(noErr, FSCompareFSRefs(&first, &ref)) << "one step without chains";
  EXPECT_FALSE(targetIsFolder);

  // An item that is not an alias file is no error: the reference stays as it was and wasAliased is
  // false.
  ref = folder;
  ASSERT_EQ(noErr, FSResolveAliasFile(&ref, true, &targetIsFolder, &wasAliased));
  EXPECT_FALSE(wasAliased);
  EXPECT_EQ(noErr, FSCompareFSRefs(&folder, &ref));
}

TEST_F(Aliases, AliasFileLoopEndsAndMissingRecordIsReported) {
  // The file comes first so that there is a reference to point at. MakeAliasFile then truncates
  // that file without replacing it, so the alias names itself.
  WriteFile(Docs() + "/loop", "");
  const FSRef loop = RefOf(Docs() + "/loop");
  MakeAliasFile(Docs() + "/loop", loop);  // points at itself
  FSRef ref = loop;
  Boolean isFolder = false, aliased = false;
  // Following the chain has to stop by itself and report fnfErr instead of going round forever.
  EXPECT_EQ(fnfErr, FSResolveAliasFile(&ref, true, &isFolder, &aliased));
  EXPECT_EQ(noErr, FSCompareFSRefs(&loop, &ref)) << "unchanged on failure";

  WriteFile(Docs() + "/target", "t");
  MakeAliasFile(Docs() + "/no record", RefOf(Docs() + "/target"), false);
  ref = RefOf(Docs() + "/no record");
  EXPECT_EQ(resNotFound, FSResolveAliasFile(&ref, true, &isFolder, &aliased));

  WriteFile(Docs() + "/flag only", "");
  // The alias flag without type or creator is enough to be treated as an alias file. There is no
  // resource fork, hence resFNotFound, not the resNotFound of a fork that lacks the record.
  UInt8 finder[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00};
  ASSERT_EQ(noErr, MetaSetFinderInfo((Docs() + "/flag only").c_str(), finder));
  ref = RefOf(Docs() + "/flag only");
  EXPECT_EQ(resFNotFound, FSResolveAliasFile(&ref, true, &isFolder, &aliased));
}

}  // namespace
