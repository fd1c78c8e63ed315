// Finder info, a 1 MB resource fork and a 100 KB attribute survive copy, rename and exchange.
#include <gtest/gtest.h>

#include <vector>

#include "Files.h"
#include "FilesTestUtil.h"
#include "Metadata.h"
#include "SandboxRoot.h"

namespace {

// The sample content the test stores in a file and looks for again after each step. The four parts
// are held apart so that a loss can be traced to the one that went missing.
struct Payload {
  UInt8 finder[16];          // Finder info, host order
  std::vector<UInt8> rsrc;   // resource fork
  std::vector<UInt8> attr;   // the value of attribute "org.test.big"
  std::string data;          // data fork
};

// Builds content that differs between seeds in all four parts, so data from the wrong file can't
// pass for the right one. The byte patterns wrap at 256: with seed 1 the fork starts 1, 14, 27,
// and with seed 2 it starts 2, 15, 28.
Payload MakePayload(UInt8 seed) {
  Payload p;
  FileInfo fi{FourCC("APPL"), FourCC("Tlvd"), kHasBundle, {1, 2}, 0};
  // Replaces the second number of the location given above, which makes the Finder info depend on
  // the seed too.
  fi.location.h = seed;
  std::memcpy(p.finder, &fi, sizeof fi);
  p.rsrc.resize(1 << 20);
  for (size_t i = 0; i < p.rsrc.size(); ++i) p.rsrc[i] = UInt8(i * 13 + seed);
  p.attr.resize(100 * 1024);
  for (size_t i = 0; i < p.attr.size(); ++i) p.attr[i] = UInt8(i * 3 + seed);
  p.data = "data fork " + std::to_string(seed);
  return p;
}

// Writes from offset 0 and sets no fork size, so it suits the newly made, empty files it is used
// on here. A failed ASSERT leaves this helper but not the test that called it.
void WriteFork(const FSRef& ref, bool resource, const void* bytes, size_t n) {
  HFSUniStr255 name;
  if (resource) (void)FSGetResourceForkName(&name);
  else (void)FSGetDataForkName(&name);
  FSIORefNum f;
  ASSERT_EQ(FSOpenFork(&ref, name.length, name.unicode, fsRdWrPerm, &f), noErr);
  ByteCount done;
  ASSERT_EQ(FSWriteFork(f, fsFromStart, 0, n, bytes, &done), noErr);
  ASSERT_EQ(FSCloseFork(f), noErr);
}

// Gives an empty vector when the fork can't be opened, because ASSERT can't be used in a function
// that returns a value. The caller's comparison with the expected bytes then reports the failure.
std::vector<UInt8> ReadFork(const FSRef& ref, bool resource) {
  HFSUniStr255 name;
  if (resource) (void)FSGetResourceForkName(&name);
  else (void)FSGetDataForkName(&name);
  FSIORefNum f;
  std::vector<UInt8> out;
  if (FSOpenFork(&ref, name.length, name.unicode, fsRdPerm, &f) != noErr) return out;
  SInt64 size = 0;
  (void)FSGetForkSize(f, &size);
  out.resize(size_t(size));
  ByteCount done;
  (void)FSReadFork(f, fsFromStart, 0, out.size(), out.data(), &done);
  (void)FSCloseFork(f);
  return out;
}

void Store(const FSRef& ref, const Payload& p) {
  FSCatalogInfo info{};
  std::memcpy(info.finderInfo, p.finder, 16);
  ASSERT_EQ(FSSetCatalogInfo(&ref, kFSCatInfoFinderInfo, &info), noErr);
  WriteFork(ref, false, p.data.data(), p.data.size());
  WriteFork(ref, true, p.rsrc.data(), p.rsrc.size());
  ASSERT_EQ(MetaSetXattr(PathOf(ref).c_str(), "org.test.big", p.attr.data(), p.attr.size(), 0), 0);
}

void ExpectHolds(const FSRef& ref, const Payload& p) {
  FSCatalogInfo info{};
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoFinderInfo | kFSCatInfoRsrcSizes, &info, nullptr, nullptr, nullptr),
            noErr);
  EXPECT_EQ(std::memcmp(info.finderInfo, p.finder, 16), 0);
  EXPECT_EQ(info.rsrcLogicalSize, p.rsrc.size());
  const std::vector<UInt8> data = ReadFork(ref, false);
  EXPECT_EQ(std::string(data.begin(), data.end()), p.data);
  EXPECT_TRUE(ReadFork(ref, true) == p.rsrc);
  // One byte more than expected, 102,401 in all, so a stored value that had grown by a byte would
  // show in the count instead of just filling the buffer.
  std::vector<UInt8> attr(p.attr.size() + 1);
  const ssize_t n = MetaGetXattr(PathOf(ref).c_str(), "org.test.big", attr.data(), attr.size());
  ASSERT_EQ(n, ssize_t(p.attr.size()));
  attr.resize(size_t(n));
  EXPECT_TRUE(attr == p.attr);
}

// Copies every fork, the Finder info and the attributes through the layer.
void CopyItem(const FSRef& src, const FSRef& destDir, const std::string& name, FSRef* out) {
  const HFSUniStr255 u = Uni(name);
  ASSERT_EQ(FSCreateFileUnicode(&destDir, u.length, u.unicode, 0, nullptr, out, nullptr), noErr);
  const std::vector<UInt8> data = ReadFork(src, false), rsrc = ReadFork(src, true);
  WriteFork(*out, false, data.data(), data.size());
  WriteFork(*out, true, rsrc.data(), rsrc.size());
  const std::string from = PathOf(src), to = PathOf(*out);
  std::vector<char> names(4096);
  const ssize_t len = MetaListXattrs(from.c_str(), names.data(), names.size());
  ASSERT_GE(len, 0);
  // The list is names laid end to end, each closed by a NUL, so a step is the name's length plus
  // one. No other code here carries Finder info to the copy, so it has to arrive as one of these
  // attributes.
  for (ssize_t i = 0; i < len; i += ssize_t(std::strlen(&names[size_t(i)])) + 1) {
    const char* n = &names[size_t(i)];
    if (std::strcmp(n, "com.apple.ResourceFork") == 0) continue;  // copied as a fork
    // The call with no buffer asks for the value's size; the second call must then return exactly
    // that many bytes.
    std::vector<UInt8> v(size_t(MetaGetXattr(from.c_str(), n, nullptr, 0)));
    ASSERT_EQ(MetaGetXattr(from.c_str(), n, v.data(), v.size()), ssize_t(v.size()));
    ASSERT_EQ(MetaSetXattr(to.c_str(), n, v.data(), v.size(), 0), 0) << n;
  }
}

TEST(RoundTrip, MetadataSurvivesCopyRenameAndExchange) {
  SandboxRoot sandbox;
  bool mounted = false;
  const std::string vol = sandbox.AddMountedVolume("Dest", &mounted, 64);
  WriteFile(sandbox.Path("/a"), "");
  const FSRef a = RefOf(sandbox.Path("/a"));
  const Payload pa = MakePayload(1), pb = MakePayload(2);
  Store(a, pa);
  ExpectHolds(a, pa);

  FSRef copy;
  CopyItem(a, RefOf(vol), "copy", &copy);
  ExpectHolds(copy, pa);

  const HFSUniStr255 newName = Uni("Renamed copy");
  // No new reference is asked for, so the checks that follow also show that the old one still
  // finds the file under its new name.
  ASSERT_EQ(FSRenameUnicode(&copy, newName.length, newName.unicode, 0, nullptr), noErr);
  ExpectHolds(copy, pa);
  // A sidecar left under the old name would belong to no file, and a later file called "copy"
  // could pick up its metadata.
  EXPECT_FALSE(Exists(vol + "/._copy"));

  WriteFile(vol + "/b", "");
  const FSRef b = RefOf(vol + "/b");
  Store(b, pb);
  ASSERT_EQ(FSExchangeObjects(&copy, &b), noErr);
  ExpectHolds(copy, pb);  // each reference keeps naming its place
  ExpectHolds(b, pa);
  EXPECT_EQ(PathOf(copy), vol + "/Renamed copy");

  // Deleting must take the sidecar along with the file, while the other file keeps the content it
  // gained in the exchange.
  ASSERT_EQ(FSDeleteObject(&copy), noErr);
  EXPECT_FALSE(Exists(vol + "/Renamed copy"));
  EXPECT_FALSE(Exists(vol + "/._Renamed copy"));
  ExpectHolds(b, pa);
}

}  // namespace
