/*
 * Checks stored folder references: a handle with a 16-byte header and a chain of named elements
 * that runs from the leaf up to the volume. The fixture builds a real directory tree under a
 * sandbox root, makes a reference to an item in it, and then resolves that reference after the
 * tree or the bytes have changed. SetMachineRoot has to be called again after a change to the
 * volumes, so that they are looked up afresh. Path texts are checked from references, from live
 * items and from folder records.
 */
#include "FolderPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "FolderArray.h"
#include "MacMemory.h"
#include "VolumeID.h"
#include "VolumeIDTestSupport.h"

namespace {

// Copies the bytes out instead of casting the pointer, so the offset needs no particular
// alignment.
SInt32 I32At(Handle h, SInt32 off) {
  SInt32 v;
  std::memcpy(&v, *h + off, 4);
  return v;
}
SInt16 I16At(Handle h, SInt32 off) {
  SInt16 v;
  std::memcpy(&v, *h + off, 2);
  return v;
}
std::string UniPathText(Handle h) {
  HFSUniStr255 s;
  UInt16 n;
  std::memcpy(&n, *h, 2);
  // The text starts with a 16-bit count of units. HFSUniStr255 has room for 255, so a longer path
  // is clipped here and not copied past the end.
  s.length = n > 255 ? 255 : n;
  std::memcpy(s.unicode, *h + 2, 2 * size_t(s.length));
  return Utf8(s);
}

// Gives each test its own volume named Vol. Alpha/Cee is there beside Alpha/Be/Cee so that a
// search which skips a level would find a wrong folder of the right name. TearDown disposes path,
// so a test must leave its reference there and dispose other handles itself.
class FolderPathTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox;
  // Uses sandbox, so it has to be declared after it: members are initialised in the order of
  // declaration.
  std::string vol = sandbox.AddFolderVolume("Vol");
  FolderPathHandle path = nullptr;
  void SetUp() override { MakeDirs(vol, {"Alpha", "Alpha/Be", "Alpha/Be/Cee", "Alpha/Cee"}); }
  void TearDown() override { DisposeHandle(path); }
  FSRef Leaf() { return RefOf(vol + "/Alpha/Be/Cee"); }
};

TEST_F(FolderPathTest, AReferenceThreeLevelsDownHasTheDocumentedLayout) {
  FSRef leaf = Leaf();
  ASSERT_EQ(MakeFolderPathFSRef(&path, &leaf), noErr);
  ASSERT_NE(path, nullptr);
  // Elements: Cee (3 units), Be (2), Alpha (5), Vol (3).
  const SInt32 cee = 16, be = cee + 6 + 6, alpha = be + 6 + 4, root = alpha + 6 + 10;
  // An element is 6 bytes (back, forward, length) plus 2 per unit of its name. That puts Cee at
  // 16, Be at 28, Alpha at 38 and Vol at 54, and the total is 66.
  const SInt32 total = root + 6 + 6;
  EXPECT_EQ(I32At(path, 0), total);
  EXPECT_EQ(GetHandleSize(path), total);
  EXPECT_EQ(I32At(path, 4), 4);
  EXPECT_EQ(I32At(path, 8), 16);
  EXPECT_EQ(I32At(path, 12), root);
  struct Element {
    // Back leads towards the leaf and forward towards the volume; 0 ends the chain in either
    // direction.
    SInt32 at, back, forward;
    const char* name;
  } elements[] = {{cee, 0, be, "Cee"}, {be, cee, alpha, "Be"}, {alpha, be, root, "Alpha"},
                  {root, alpha, 0, "Vol"}};
  for (const Element& e : elements) {
    EXPECT_EQ(I16At(path, e.at), e.back) << e.name;
    EXPECT_EQ(I16At(path, e.at + 2), e.forward) << e.name;
    HFSUniStr255 expected = U(e.name);
    ASSERT_EQ(I16At(path, e.at + 4), expected.length) << e.name;
    EXPECT_EQ(std::memcmp(*path + e.at + 6, expected.unicode, 2 * expected.length), 0) << e.name;
  }
  HFSUniStr255 volName, item;
  GetFolderPathNames(path, &volName, &item);
  EXPECT_EQ(Utf8(volName), "Vol");
  EXPECT_EQ(Utf8(item), "Cee");
  Handle text = MakeUniPathFromFolderPath(path);
  // The text runs from the volume down, the reverse of the stored order, and ends with a colon.
  EXPECT_EQ(UniPathText(text), "Vol:Alpha:Be:Cee:");
  DisposeHandle(text);
}

TEST_F(FolderPathTest, AVolumeRootIsOneElement) {
  FSRef root = RefOf(vol);
  ASSERT_EQ(MakeFolderPathFSRef(&path, &root), noErr);
  EXPECT_EQ(I32At(path, 4), 1);
  // With a single element the leaf and the root are the same one, so the root offset is 16 too.
  EXPECT_EQ(I32At(path, 12), 16);
  UInt32 dirID = 0;
  FSVolumeRefNum v = 0;
  ASSERT_TRUE(FindUniDirectory(path, 0, 0, &dirID, &v, nullptr));
  // 2 is the directory ID of a volume's root on HFS.
  EXPECT_EQ(dirID, 2u);
  EXPECT_EQ(v, VolumeNamed("Vol"));
}

TEST_F(FolderPathTest, ResolvesAfterRemountAndRenameByID) {
  FSRef leaf = Leaf();
  UInt32 expectedID = NodeIDOf(leaf);
  ASSERT_EQ(MakeFolderPathFSRef(&path, &leaf), noErr);
  FSVolumeRefNum v = VolumeNamed("Vol");
  UInt32 volumeID = MakeVolumeID(v);
  // A zero ID would make the calls below search by the stored name, and the rename part would then
  // test nothing.
  ASSERT_NE(volumeID, 0u);
  UInt32 dirID = 0;
  FSVolumeRefNum found = 0;
  FSRef ref;
  ASSERT_TRUE(FindUniDirectory(path, volumeID, 0, &dirID, &found, &ref));
  EXPECT_EQ(dirID, expectedID);
  EXPECT_EQ(found, v);
  EXPECT_EQ(FSCompareFSRefs(&ref, &leaf), noErr);
  // Remount: the layer forgets its volumes and finds them again.
  SetMachineRoot(sandbox.Root());
  ASSERT_TRUE(FindUniDirectory(path, volumeID, 0, &dirID, &found, nullptr));
  EXPECT_EQ(dirID, expectedID);
  // Renamed volume: found by its ID, not its stored name.
  ASSERT_EQ(std::rename(vol.c_str(), (sandbox.Root() + "/Volumes/Renamed").c_str()), 0);
  SetMachineRoot(sandbox.Root());
  ASSERT_TRUE(FindUniDirectory(path, volumeID, 0, &dirID, &found, nullptr));
  // The stored name is still Vol, so this match can only come from the ID.
  EXPECT_EQ(found, VolumeNamed("Renamed"));
  EXPECT_EQ(dirID, expectedID);
  // Without the ID the stored name no longer matches.
  EXPECT_FALSE(FindUniDirectory(path, 0, 1, &dirID, &found, nullptr));
}

TEST_F(FolderPathTest, AMissingMiddleFolderIsNotFound) {
  FSRef leaf = Leaf();
  ASSERT_EQ(MakeFolderPathFSRef(&path, &leaf), noErr);
  // Vol:Alpha:Be:Cee with Be renamed: Alpha holds a Cee, which must not be taken.
  ASSERT_EQ(std::rename((vol + "/Alpha/Be").c_str(), (vol + "/Alpha/Bee").c_str()), 0);
  UInt32 dirID = 77;
  FSVolumeRefNum found = 0;
  FSRef ref;
  // The walk stops at the missing Be instead of trying Cee one level higher.
  EXPECT_FALSE(FindUniDirectory(path, 0, 0, &dirID, &found, &ref));
  FSRef zero{};
  // ref was not initialised above, so the zeros come from the failed call: a caller does not get a
  // half-resolved reference.
  EXPECT_EQ(std::memcmp(&ref, &zero, sizeof ref), 0);
}

TEST_F(FolderPathTest, AFileLeafResolvesToItsFolder) {
  std::FILE* f = std::fopen((vol + "/Alpha/Be/note.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  FSRef file = RefOf(vol + "/Alpha/Be/note.txt");
  ASSERT_EQ(MakeFolderPathFSRef(&path, &file), noErr);
  UInt32 dirID = 0;
  FSVolumeRefNum v = 0;
  FSRef ref;
  ASSERT_TRUE(FindUniDirectory(path, 0, 0, &dirID, &v, &ref));
  // For a file the two results differ: dirID names the folder that holds it, and ref is the file
  // itself.
  EXPECT_EQ(dirID, NodeIDOf(RefOf(vol + "/Alpha/Be")));
  EXPECT_EQ(FSCompareFSRefs(&ref, &file), noErr);
}

TEST_F(FolderPathTest, DamagedReferencesAreRefused) {
  FSRef leaf = Leaf();
  ASSERT_EQ(MakeFolderPathFSRef(&path, &leaf), noErr);
  auto put16 = [](Handle h, SInt32 off, SInt16 v) { std::memcpy(*h + off, &v, 2); };
  auto put32 = [](Handle h, SInt32 off, SInt32 v) { std::memcpy(*h + off, &v, 4); };
  // Each case breaks one field of the 66-byte reference. Offsets 0, 4, 8 and 12 are total size,
  // count, leaf and root; 18 and 20 are Cee's forward offset and name length, and 28 is Be's back
  // offset. Cutting two bytes leaves 64 where the header says 66.
  struct Case {
    const char* what;
    std::function<void(Handle)> damage;
  } cases[] = {
      {"back offset loops to itself", [&](Handle h) { put16(h, 28, 28); }},
      {"forward offset past the end", [&](Handle h) { put16(h, 18, 4000); }},
      {"root offset past the end", [&](Handle h) { put32(h, 12, 4000); }},
      {"total size above the block", [&](Handle h) { put32(h, 0, 4000); }},
      {"count above the chain", [&](Handle h) { put32(h, 4, 9); }},
      {"count zero", [&](Handle h) { put32(h, 4, 0); }},
      {"name longer than 255", [&](Handle h) { put16(h, 20, 300); }},
      {"leaf not at 16", [&](Handle h) { put32(h, 8, 22); }},
      {"truncated block", [&](Handle h) { SetHandleSize(h, GetHandleSize(h) - 2); }},
  };
  for (const Case& c : cases) {
    Handle copy = path;
    // HandToHand replaces the handle in copy with a duplicate, so the damage does not reach path,
    // which later cases start from.
    ASSERT_EQ(HandToHand(&copy), noErr);
    c.damage(copy);
    EXPECT_FALSE(ValidFolderPath(copy)) << c.what;
    UInt32 dirID = 0;
    FSVolumeRefNum v = 0;
    EXPECT_FALSE(FindUniDirectory(copy, 0, 0, &dirID, &v, nullptr)) << c.what;
    // The cursor comes from the intact reference and is a valid root offset, 54, so the refusal is
    // due to the damaged block and not to the cursor.
    SInt32 cursor = I32At(path, 12);
    EXPECT_FALSE(NextFolderPathElement(copy, &cursor)) << c.what;
    Handle text = MakeUniPathFromFolderPath(copy);
    // The text call still returns a handle for a damaged reference, with a count of zero, and the
    // caller has to dispose it.
    EXPECT_EQ(UniPathText(text), "") << c.what;
    DisposeHandle(text);
    DisposeHandle(copy);
  }
  EXPECT_TRUE(ValidFolderPath(path));
}

TEST_F(FolderPathTest, EqualityIsExactWordForWord) {
  FSRef leaf = Leaf();
  ASSERT_EQ(MakeFolderPathFSRef(&path, &leaf), noErr);
  Handle other = path;
  ASSERT_EQ(HandToHand(&other), noErr);
  EXPECT_TRUE(EqualFolderPaths(path, other));
  (*other)[22] = 'c';  // "Cee" -> "cee"
  // Byte 22 is where the leaf's name starts, 16 + 6. One letter in another case is enough to make
  // two references differ.
  EXPECT_FALSE(EqualFolderPaths(path, other));
  EXPECT_FALSE(EqualFolderPaths(path, nullptr));
  DisposeHandle(other);
}

TEST(FolderPathText, LongPathsShortenAroundAnEllipsis) {
  // A reference of one element whose name is 255 units, then a deeper one.
  auto makeRef = [](std::vector<HFSUniStr255> names) {
    // Starts with 16 zero bytes for the header, which can be filled in only when the total size
    // and the last element's offset are known. Names are given leaf first.
    std::vector<UInt8> b(16);
    SInt32 prev = 0;
    for (auto& n : names) {
      SInt32 at = SInt32(b.size()), end = at + 6 + 2 * n.length;
      // Resizing may move the storage, so elements are remembered by offset and not by pointer.
      b.resize(size_t(end));
      SInt16 back = SInt16(prev), fwd = SInt16(end);
      std::memcpy(&b[size_t(at)], &back, 2);
      std::memcpy(&b[size_t(at + 2)], &fwd, 2);
      std::memcpy(&b[size_t(at + 4)], &n.length, 2);
      std::memcpy(&b[size_t(at + 6)], n.unicode, 2 * n.length);
      prev = at;
    }
    SInt16 zero = 0;
    // The loop gave the last element a forward offset to the end of the block. The root has to end
    // the chain with 0.
    std::memcpy(&b[size_t(prev + 2)], &zero, 2);
    SInt32 hdr[4] = {SInt32(b.size()), SInt32(names.size()), 16, prev};
    std::memcpy(b.data(), hdr, 16);
    Handle h = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // handle.
    EXPECT_EQ(PtrToHand(b.data(), &h, long(b.size())), noErr);
    return h;
  };
  Handle exact = makeRef({URepeat('a', 254)});  // 254 + ':' = 255 units
  HFSUniStr255 out;
  MakeShortUniPathFromFolderPath(exact, &out);
  EXPECT_EQ(out.length, 255);
  EXPECT_EQ(out.unicode[254], ':');
  Handle longer = makeRef({URepeat('l', 200), URepeat('r', 200)});  // r: root, printed first
  MakeShortUniPathFromFolderPath(longer, &out);
  // The full text is 200 + 1 + 200 + 1 = 402 units. The short form keeps 123 from the front, three
  // dots, and 129 from the end (128 letters and the colon), which is 255.
  ASSERT_EQ(out.length, 255);
  EXPECT_EQ(out.unicode[122], 'r');
  EXPECT_EQ(out.unicode[123], '.');
  EXPECT_EQ(out.unicode[125], '.');
  EXPECT_EQ(out.unicode[126], 'l');
  EXPECT_EQ(out.unicode[254], ':');
  DisposeHandle(exact);
  DisposeHandle(longer);
}

TEST(FolderPathText, LeafNames) {
  struct Case {
    const char* text;
    bool ok;
    const char* leaf;
  } cases[] = {{"V:A:B:", true, "B"}, {"V:A:B", true, "B"}, {"V", false, ""}, {"", false, ""}};
  for (const Case& c : cases) {
    HFSUniStr255 t = U(c.text);
    Handle h = NewHandleClear(2 + 2 * t.length);
    std::memcpy(*h, &t.length, 2);
    std::memcpy(*h + 2, t.unicode, 2 * t.length);
    HFSUniStr255 leaf;
    EXPECT_EQ(GetLeafNameFromUniPath(h, &leaf), c.ok) << c.text;
    EXPECT_EQ(Utf8(leaf), c.leaf) << c.text;
    DisposeHandle(h);
  }
}

TEST_F(FolderPathTest, PathTextsOfLiveItems) {
  FSRef leaf = Leaf();
  Handle text = nullptr;
  ASSERT_EQ(MakeUniPath(&leaf, &text), noErr);
  EXPECT_EQ(UniPathText(text), "Vol:Alpha:Be:Cee");
  DisposeHandle(text);
  UInt16 buffer[10];
  // The text is 16 units and the count takes one more, so 17 places are needed and 10 are too few.
  // The size is given in 16-bit units, not bytes.
  EXPECT_EQ(MakeUniPathToBuffer(&leaf, buffer, 10), memFullErr);
  UInt16 big[64];
  ASSERT_EQ(MakeUniPathToBuffer(&leaf, big, 64), noErr);
  EXPECT_EQ(big[0], 16);
}

TEST_F(FolderPathTest, FolderRecordPathsJoinTheTopFoldersPath) {
  FolderArray* folders = NewFolderArray();
  FSRef top = RefOf(vol + "/Alpha");
  HFSUniStr255 a = U("Alpha"), b = U("Be"), c = U("Cee");
  // Just the top folder gets a reference. The two below have neither reference nor directory ID,
  // so their part of the path has to come from the stored names, followed up through the parent
  // indexes.
  SInt32 t = AddNewFolder(folders, nullptr, &top, &a, 1, NodeIDOf(top), 0, nullptr, -1, 5, 0);
  SInt32 s = AddNewFolder(folders, nullptr, nullptr, &b, 1, 0, 1, nullptr, t, 5, 0);
  SInt32 l = AddNewFolder(folders, nullptr, nullptr, &c, 1, 0, 2, nullptr, s, 5, 0);
  Handle text = nullptr;
  ASSERT_EQ(MakeFolderRecordUniPath(&text, folders, l), noErr);
  EXPECT_EQ(UniPathText(text), "Vol:Alpha:Be:Cee");
  DisposeHandle(text);
  DisposeFolderArray(&folders);
}

}  // namespace
