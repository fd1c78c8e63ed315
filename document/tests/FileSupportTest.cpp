// The tagged-record header, its writer and its bounds-checked reader.
#include <gtest/gtest.h>

#include "DocTestUtil.h"
#include "FileSupport.h"

namespace {

// Builds record files in memory with WriteFileChunk, WriteFileChunkBytes and WriteEndChunk, then
// checks the raw bytes or reads them back. The writers append to one growing image handle, while
// ReadFileChunk moves a position held by the caller past each record it takes. HandleGuard
// disposes of a handle when its scope ends, even if a failed ASSERT leaves the test early; handles
// returned by a successful read are disposed of by hand.
struct HandleGuard {
  Handle h;
  ~HandleGuard() { DisposeHandle(h); }
};

TEST(FileSupport, HeaderIsTwelveBigEndianBytesWithZeroReserved) {
  HandleGuard image{NewHandle(0)};
  HandleGuard payload{NewHandle(3)};
  std::memcpy(*payload.h, "abc", 3);
  ASSERT_EQ(WriteFileChunk(image.h, -2, FourCC("TEST"), payload.h), noErr);
  ASSERT_EQ(WriteEndChunk(image.h), noErr);
  std::vector<UInt8> bytes = HandleBytes(image.h);
  // Payloads are not padded, so the end record starts at 12 + 3 = 15. Its type is then at 19, its
  // size at 23 and its two payload bytes at 27 and 28.
  ASSERT_EQ(bytes.size(), 12u + 3 + 12 + 2);
  EXPECT_EQ(GetBE16(bytes.data(), 0), 0xFFFE);
  EXPECT_EQ(GetBE16(bytes.data(), 2), 0);
  EXPECT_EQ(GetBE32(bytes.data(), 4), FourCC("TEST"));
  EXPECT_EQ(GetBE32(bytes.data(), 8), 3u);
  EXPECT_EQ(bytes[12], 'a');
  EXPECT_EQ(GetBE16(bytes.data(), 15), 0);  // end record: index 0
  EXPECT_EQ(GetBE32(bytes.data(), 19), kEndChunkType);
  EXPECT_EQ(GetBE32(bytes.data(), 23), 2u);
  EXPECT_EQ(bytes[27] | bytes[28], 0);
}

TEST(FileSupport, MissingHandleWritesNothingAndEmptyHandleReadsBackEmpty) {
  HandleGuard image{NewHandle(0)};
  EXPECT_EQ(WriteFileChunk(image.h, 1, FourCC("NONE"), nullptr), noErr);
  EXPECT_EQ(GetHandleSize(image.h), 0);
  HandleGuard empty{NewHandle(0)};
  ASSERT_EQ(WriteFileChunk(image.h, 1, FourCC("EMPT"), empty.h), noErr);
  std::vector<UInt8> bytes = HandleBytes(image.h);
  ASSERT_EQ(bytes.size(), 12u);
  UInt32 position = 0;
  FileChunkHeader header;
  Handle got;
  ASSERT_EQ(ReadFileChunk(bytes.data(), &position, UInt32(bytes.size()), &header, &got), noErr);
  EXPECT_EQ(GetHandleSize(got), 0);
  EXPECT_EQ(position, 12u);
  DisposeHandle(got);
}

TEST(FileSupport, ReadsEveryRecordOfAFileEndingOnARecord) {
  HandleGuard image{NewHandle(0)};
  for (SInt16 i = 1; i <= 3; ++i) {
    ASSERT_EQ(WriteFileChunkBytes(image.h, i, FourCC("RECS"), "xyz", i), noErr);
  }
  std::vector<UInt8> bytes = HandleBytes(image.h);
  UInt32 position = 0;
  int read = 0;
  // Only the position ends the loop, so the reader must land exactly on the end: 13 + 14 + 15 = 42
  // bytes for the three records.
  while (position < bytes.size()) {
    FileChunkHeader header;
    Handle got;
    ASSERT_EQ(ReadFileChunk(bytes.data(), &position, UInt32(bytes.size()), &header, &got), noErr);
    // Record i was written with index i and i payload bytes, so one counter checks both.
    EXPECT_EQ(header.fTableIndex, ++read);
    EXPECT_EQ(GetHandleSize(got), read);
    DisposeHandle(got);
  }
  EXPECT_EQ(read, 3);
}

TEST(FileSupport, BadSizesEndReadingWithoutAHandle) {
  struct Case {
    const char* what;
    size_t fileSize;   // bytes of the file given to the reader
    SInt32 sizeField;  // the header's payload size
  } cases[] = {
      {"ends inside the header", 11, 4},
      {"ends inside the payload", 15, 4},
      {"negative size", 16, -1},
      {"size past the end", 16, 0x7FFFFFFF},
      {"size wraps the position", 16, SInt32(0x80000000)},
  };
  for (const Case& c : cases) {
    // Twelve header bytes leave room for a payload of 4. With a file size of 15 that payload would
    // end at 16, one byte too far.
    std::vector<UInt8> file(16, 0);
    PutBE32(file.data(), 4, FourCC("BAD "));
    PutBE32(file.data(), 8, UInt32(c.sizeField));
    UInt32 position = 0;
    FileChunkHeader header;
    Handle got = reinterpret_cast<Handle>(1);
    EXPECT_EQ(ReadFileChunk(file.data(), &position, UInt32(c.fileSize), &header, &got), kChunkTruncatedErr)
        << c.what;
    EXPECT_EQ(got, nullptr) << c.what;
    EXPECT_FALSE(ReadHandle(file.data(), &position, UInt32(c.fileSize), &header, &got)) << c.what;
  }
}

}  // namespace
