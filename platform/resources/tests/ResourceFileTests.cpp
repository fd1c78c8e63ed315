// The resource-file reader and writer: known bytes, round trips, damaged files.
#include <gtest/gtest.h>

#include <functional>

#include "ResourceFile.h"

namespace {

// A file with one 'STR ' resource, ID 128, named "Hi", holding "\x03abc",
// laid out by hand as the Mac writes it.
std::vector<UInt8> HandBuiltFile() {
  // The lengths follow from the parts below. The data entry is a 4-byte length plus 4 bytes, so
  // the map starts at 256 + 8 = 264. The map is 16 (header copy) + 6 + 6 + 2 (type count) + 8
  // (type entry) + 12 (reference) + 3 (name) = 53. Changing a part means changing these words too.
  std::vector<UInt8> f = {
      0x00, 0x00, 0x01, 0x00,  // data offset 256
      0x00, 0x00, 0x01, 0x08,  // map offset 264
      0x00, 0x00, 0x00, 0x08,  // data length 8
      0x00, 0x00, 0x00, 0x35,  // map length 53
  };
  f.resize(256, 0);                                            // reserved areas
  f.insert(f.end(), {0, 0, 0, 4, 3, 'a', 'b', 'c'});  // the data entry
  // Copies the first 16 bytes, so it must run after the header is final. push_back copes with an
  // argument from its own vector, even when it reallocates.
  for (size_t i = 0; i < 16; ++i) f.push_back(f[i]);           // header copy
  f.insert(f.end(), {0, 0, 0, 0, 0, 0});           // next map, file ref
  // Both offsets count from the start of the map: the type list at 16 + 6 + 6 = 28 (0x1C), the
  // name list at 28 + 2 + 8 + 12 = 50 (0x32).
  f.insert(f.end(), {0x00, 0x00, 0x00, 0x1C, 0x00, 0x32});  // attrs, offsets
  // Counts are stored less one, so 0 stands for one type here and for one resource in the type
  // entry below.
  f.insert(f.end(), {0x00, 0x00});                 // one type
  // The last word is the reference list's offset from the start of the type list, not of the map:
  // 2 for the count + 8 for this entry = 10.
  f.insert(f.end(), {'S', 'T', 'R', ' ', 0x00, 0x00, 0x00, 0x0A});
  // In order: ID 0x0080 = 128, name offset 0 in the name list, attribute byte 0x20, a 3-byte data
  // offset of 0, and 4 bytes the file leaves zero for a handle in memory.
  f.insert(f.end(), {0x00, 0x80, 0x00, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0});
  f.insert(f.end(), {2, 'H', 'i'});                // name list
  return f;
}

// A null `name` gives a resource without a name, while "" would give one whose name is empty; the
// format keeps the two apart.
ResourceFileEntry Entry(ResID id, std::vector<UInt8> data, const char* name = nullptr,
                        UInt8 attrs = 0) {
  ResourceFileEntry e;
  e.id = id;
  e.data = std::move(data);
  e.attributes = attrs;
  if (name != nullptr) {
    e.hasName = true;
    e.name.assign(name, name + std::char_traits<char>::length(name));
  }
  return e;
}

// Two types, several resources, names and attributes.
ResourceFileImage SampleImage() {
  // The TEXT IDs are deliberately out of order (130, -5, 128), so a writer that sorted them would
  // be caught. The set also covers a negative ID, empty data and a missing name. The damage cases
  // below rely on this exact layout.
  ResourceFileImage image;
  image.types.push_back({FourCC("STR#"), {Entry(600, {0, 1, 2, 'h', 'i'}, "sizes", resPurgeable)}});
  image.types.push_back({FourCC("TEXT"),
                         {Entry(130, {'o', 'n', 'e'}), Entry(-5, {}, "empty"),
                          Entry(128, std::vector<UInt8>(1000, 0xAB), nullptr, resLocked)}});
  return image;
}

// Uses EXPECT because ASSERT needs a void function; after a failure the caller still gets whatever
// bytes there are.
std::vector<UInt8> Serialized(const ResourceFileImage& image) {
  std::vector<UInt8> bytes;
  EXPECT_EQ(SerializeResourceFile(image, &bytes), noErr);
  return bytes;
}

// Big-endian, as the format stores its numbers: 0x7FFFFFF0 becomes 7F FF FF F0. Overwrites in
// place, so `at` + 3 must lie inside the vector.
void Put32At(std::vector<UInt8>& v, size_t at, UInt32 x) {
  v[at] = UInt8(x >> 24);
  v[at + 1] = UInt8(x >> 16);
  v[at + 2] = UInt8(x >> 8);
  v[at + 3] = UInt8(x);
}

void Put16At(std::vector<UInt8>& v, size_t at, UInt16 x) {
  v[at] = UInt8(x >> 8);
  v[at + 1] = UInt8(x);
}

TEST(ResourceFileFormat, ParsesHandBuiltFile) {
  std::vector<UInt8> bytes = HandBuiltFile();
  ResourceFileImage image;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), noErr);
  ASSERT_EQ(image.types.size(), 1u);
  EXPECT_EQ(image.types[0].type, FourCC("STR "));
  ASSERT_EQ(image.types[0].entries.size(), 1u);
  const ResourceFileEntry& e = image.types[0].entries[0];
  EXPECT_EQ(e.id, 128);
  EXPECT_TRUE(e.hasName);
  EXPECT_EQ(std::string(e.name.begin(), e.name.end()), "Hi");
  EXPECT_EQ(e.attributes, resPurgeable);
  EXPECT_EQ(e.data, (std::vector<UInt8>{3, 'a', 'b', 'c'}));
}

// Parsing alone could hide a mistake shared by reader and writer; comparing with bytes laid out by
// hand pins the writer to the real layout.
TEST(ResourceFileFormat, WritesHandBuiltFileExactly) {
  std::vector<UInt8> bytes = HandBuiltFile();
  ResourceFileImage image;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), noErr);
  EXPECT_EQ(Serialized(image), bytes);
}

TEST(ResourceFileFormat, EmptyFileIsHeaderAndEmptyMap) {
  std::vector<UInt8> bytes = EmptyResourceFileBytes();
  // 256 bytes of header and reserved areas, then a 30-byte map: 16 + 6 + 6 + 2.
  ASSERT_EQ(bytes.size(), 286u);
  // Data and map both start at 256 since the data length is 0; the map length is 0x1E = 30. The
  // same 16 bytes therefore recur at 256 as the map's header copy.
  std::vector<UInt8> header = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin() + 256));
  // Seven bytes, beginning with the low byte of the attributes. The name list offset 0x1E equals
  // the map's length, as there are no names, and the count 0xFFFF is zero less one.
  std::vector<UInt8> tail = {0, 0, 0x1C, 0, 0x1E, 0xFF, 0xFF};  // attrs, offsets, no types
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - 7));
  ResourceFileImage image;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), noErr);
  EXPECT_TRUE(image.types.empty());
}

TEST(ResourceFileFormat, RoundTripsByteForByte) {
  std::vector<UInt8> first = Serialized(SampleImage());
  ResourceFileImage parsed;
  ASSERT_EQ(ParseResourceFile(first.data(), first.size(), &parsed), noErr);
  ASSERT_EQ(parsed.types.size(), 2u);
  EXPECT_EQ(parsed.types[1].entries[1].id, -5);
  EXPECT_TRUE(parsed.types[1].entries[1].data.empty());
  EXPECT_EQ(parsed.types[1].entries[2].attributes, resLocked);
  EXPECT_FALSE(parsed.types[1].entries[2].hasName);
  EXPECT_EQ(Serialized(parsed), first);
}

TEST(ResourceFileFormat, WriterKeepsAddOrderAndDropsChangedMarks) {
  ResourceFileImage image = SampleImage();
  // resChanged and mapChanged describe a map in memory with unsaved edits. Each is set beside a
  // flag that must survive, so clearing the whole byte or word would fail too.
  image.types[0].entries[0].attributes |= resChanged;
  image.mapAttributes = mapChanged | mapReadOnly;
  std::vector<UInt8> bytes = Serialized(image);
  ResourceFileImage parsed;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &parsed), noErr);
  EXPECT_EQ(parsed.types[0].type, FourCC("STR#"));
  EXPECT_EQ(parsed.types[1].entries[0].id, 130);
  EXPECT_EQ(parsed.types[1].entries[2].id, 128);
  EXPECT_EQ(parsed.types[0].entries[0].attributes, resPurgeable);
  EXPECT_EQ(parsed.mapAttributes, mapReadOnly);
}

TEST(ResourceFileFormat, WriterLeavesOutEmptyTypes) {
  ResourceFileImage image = SampleImage();
  // Placed between the two real types, so leaving it out must also keep the count and the offsets
  // of the type after it right.
  image.types.insert(image.types.begin() + 1, ResourceFileType{FourCC("none"), {}});
  std::vector<UInt8> bytes = Serialized(image);
  EXPECT_EQ(bytes, Serialized(SampleImage()));
}

TEST(ResourceFileFormat, WriterRefusesOversizedName) {
  ResourceFileImage image = SampleImage();
  // One more than the length byte of a Pascal string can hold. The entry already has a name, so
  // only the length can be the reason for refusal.
  image.types[0].entries[0].name.assign(256, 'x');
  std::vector<UInt8> bytes;
  EXPECT_EQ(SerializeResourceFile(image, &bytes), addResFailed);
}

// A damaged variant of a good file and the error it must give.
struct Damage {
  // Also becomes the test's name, so it must stay unique after punctuation is replaced.
  const char* what;
  // Edits the serialised sample in place.
  std::function<void(std::vector<UInt8>&)> apply;
  OSErr expected;
};

class DamagedFile : public ::testing::TestWithParam<Damage> {};

// Offsets into the serialised SampleImage(): map at the header's second word.
size_t MapAt(const std::vector<UInt8>& f) {
  // In the undamaged sample the data entries take 9 + 7 + 4 + 1004 = 1024 bytes, each with its
  // 4-byte length, so the map is at 256 + 1024 = 1280.
  return (size_t(f[4]) << 24) | (size_t(f[5]) << 16) | (size_t(f[6]) << 8) | f[7];
}
// First reference of the first type (type list at 28, one type entry of 8 per type, 2 types).
size_t FirstRefAt(const std::vector<UInt8>& f) { return MapAt(f) + 28 + 2 + 2 * 8; }

TEST_P(DamagedFile, IsRefused) {
  std::vector<UInt8> bytes = Serialized(SampleImage());
  GetParam().apply(bytes);
  ResourceFileImage image;
  // Starts with a leftover type to show that a refused file clears the image instead of leaving
  // old or half-read contents in it.
  image.types.push_back({FourCC("junk"), {}});
  EXPECT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), GetParam().expected);
  EXPECT_TRUE(image.types.empty());
}

// Each case breaks one field and leaves the rest good. From the map start, +24 and +26 hold the
// type and name list offsets and +28 the type count. In a type entry, +4 is the count less one and
// +6 the reference list offset. For shared lists, 2 + 16 = 18 is where the first type's list
// begins, just past both type entries. Only a file with no bytes gives eofErr.
INSTANTIATE_TEST_SUITE_P(
    ResourceFileFormat, DamagedFile,
    ::testing::Values(
        Damage{"empty", [](auto& f) { f.clear(); }, eofErr},
        Damage{"truncated header", [](auto& f) { f.resize(10); }, mapReadErr},
        Damage{"truncated map", [](auto& f) { f.erase(f.end() - 3, f.end()); }, mapReadErr},
        Damage{"truncated data", [](auto& f) { f.resize(300); }, mapReadErr},
        Damage{"map offset past end", [](auto& f) { Put32At(f, 4, 0x7FFFFFF0); }, mapReadErr},
        Damage{"map offset wraps", [](auto& f) { Put32At(f, 4, 0xFFFFFFF0); }, mapReadErr},
        Damage{"data length past end", [](auto& f) { Put32At(f, 8, UInt32(f.size())); }, mapReadErr},
        Damage{"map shorter than its header", [](auto& f) { Put32At(f, 12, 20); }, mapReadErr},
        Damage{"data offset inside header", [](auto& f) { Put32At(f, 0, 4); }, mapReadErr},
        Damage{"map overlaps data", [](auto& f) { Put32At(f, 4, 256); }, mapReadErr},
        Damage{"type list past map",
               [](auto& f) { Put16At(f, MapAt(f) + 24, 0xFFF0); }, mapReadErr},
        Damage{"name list past map",
               [](auto& f) { Put16At(f, MapAt(f) + 26, 0xFFF0); }, mapReadErr},
        Damage{"type count past map",
               [](auto& f) { Put16At(f, MapAt(f) + 28, 0x7FFF); }, mapReadErr},
        Damage{"reference count past map",
               [](auto& f) { Put16At(f, MapAt(f) + 28 + 2 + 4, 0x4000); }, mapReadErr},
        Damage{"reference count of -1", 
               [](auto& f) { Put16At(f, MapAt(f) + 28 + 2 + 4, 0xFFFF); }, mapReadErr},
        Damage{"reference list loops onto the type list",
               [](auto& f) { Put16At(f, MapAt(f) + 28 + 2 + 6, 0); }, mapReadErr},
        Damage{"two types share a reference list",
               [](auto& f) { Put16At(f, MapAt(f) + 28 + 2 + 8 + 6, 2 + 16); }, mapReadErr},
        Damage{"duplicate type",
               [](auto& f) { Put32At(f, MapAt(f) + 28 + 2 + 8, FourCC("STR#")); }, mapReadErr},
        Damage{"name offset past map",
               [](auto& f) { Put16At(f, FirstRefAt(f) + 2, 0x7000); }, mapReadErr},
        Damage{"name runs past map",
               [](auto& f) { f[f.size() - 1] = 0; f[f.size() - 6] = 200; }, mapReadErr},
        Damage{"data offset past data",
               [](auto& f) { f[FirstRefAt(f) + 5] = 0x7F; }, mapReadErr},
        Damage{"data length past data", [](auto& f) { Put32At(f, 256, 0x00100000); }, mapReadErr},
        Damage{"two references share data",
               [](auto& f) {
                 // 'STR#' has a single 12-byte reference, so the next one belongs to TEXT.
                 size_t second = FirstRefAt(f) + 12;  // first TEXT reference
                 // Bytes 5 to 7 are the 3-byte data offset. It was 9, just past the 'STR#' entry
                 // (4 + 5 bytes); zero points it at that entry instead.
                 f[second + 5] = 0;
                 f[second + 6] = 0;
                 f[second + 7] = 0;
               },
               mapReadErr}),
    [](const ::testing::TestParamInfo<Damage>& info) {
      // Test names may hold only letters, digits and underscores, so "reference count of -1"
      // becomes reference_count_of__1. The UInt8 cast keeps isalnum within its allowed range.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(UInt8(*p)) ? *p : '_';
      return name;
    });

}  // namespace
