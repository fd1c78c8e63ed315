/*
 * Exercises a layer that keeps Mac metadata (Finder info, resource forks, extended attributes,
 * dates, a lock) on Linux files. What fits goes into user.* attributes on the item itself; the
 * rest goes into an AppleDouble file beside it, named "._" plus the item's name. Tests call the
 * Meta* functions on items made in a MetaSandbox, then look past the layer, with raw system calls
 * or by reading the sidecar's bytes, to see where the data landed. The layer does not watch the
 * file system, so after a plain rename() a test calls MetaRenameSidecar itself. The OSErr
 * functions return Mac error codes, while the xattr-style ones return -1 and set errno.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "MacErrors.h"
#include "MetaSandbox.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

using Bytes = std::vector<UInt8>;

// Multiplying by 31 alone would repeat every 256 bytes, so the i >> 8 term shifts each block by
// one. With seed 3, byte 0 is 3 and byte 256 is 4 (256 * 31 vanishes in a UInt8, 256 >> 8 adds 1).
// A block that was lost, repeated or written at the wrong offset therefore shows up in a
// comparison.
Bytes Pattern(size_t n, UInt8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = UInt8(seed + i * 31 + (i >> 8));
  return b;
}

// Asks for the size with a null buffer, then fetches the list, which is a run of NUL-terminated
// names; stepping by strlen + 1 lands on the next one. The names are sorted so that tests need not
// depend on the order in which item and sidecar are merged. A failed size query records a test
// failure and yields an empty list.
std::vector<std::string> ListNames(const std::string& path) {
  const ssize_t size = MetaListXattrs(path.c_str(), nullptr, 0);
  EXPECT_GE(size, 0) << strerror(errno);
  if (size <= 0) return {};
  std::vector<char> buf(static_cast<size_t>(size));
  EXPECT_EQ(size, MetaListXattrs(path.c_str(), buf.data(), buf.size()));
  std::vector<std::string> names;
  for (size_t at = 0; at < buf.size(); at += strlen(&buf[at]) + 1) names.emplace_back(&buf[at]);
  std::sort(names.begin(), names.end());
  return names;
}

// A missing attribute returns an empty vector without failing the test, so it looks the same as
// one with an empty value. Tests that care about the difference call MetaGetXattr directly and
// check errno.
Bytes GetAttr(const std::string& path, const char* name) {
  const ssize_t size = MetaGetXattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return {};
  Bytes b(static_cast<size_t>(size));
  EXPECT_EQ(size, MetaGetXattr(path.c_str(), name, b.data(), b.size()));
  return b;
}

// Bypasses the layer to tell whether a value sits on the item itself and not in the sidecar. It
// takes the full Linux name including "user.", and lgetxattr does not follow a link, so a link's
// target cannot answer for it.
bool HasLinuxXattr(const std::string& path, const char* linuxName) {
  return ::lgetxattr(path.c_str(), linuxName, nullptr, 0) >= 0;
}

// Adds nothing to the sandbox; the class exists so the tests run under their own suite name.
class Metadata : public MetaSandbox {};

// ---- Finder info -----------------------------------------------------------

TEST_F(Metadata, FinderInfoRoundTripsAndZeroRemovesIt) {
  const std::string file = MakeFile("doc");
  UInt8 info[32];
  ASSERT_EQ(noErr, MetaGetFinderInfo(file.c_str(), info));
  EXPECT_TRUE(std::all_of(info, info + 32, [](UInt8 b) { return b == 0; })) << "absent reads zero";

  UInt8 set[32] = {'T', 'E', 'X', 'T', 't', 't', 'x', 't', 0x01, 0x00};
  // A value in the last byte shows that all 32 bytes are kept, not just the leading ones that hold
  // type and creator.
  set[31] = 0x77;
  ASSERT_EQ(noErr, MetaSetFinderInfo(file.c_str(), set));
  ASSERT_EQ(noErr, MetaGetFinderInfo(file.c_str(), info));
  EXPECT_EQ(0, memcmp(set, info, 32));
  EXPECT_TRUE(HasLinuxXattr(file, "user.com.apple.FinderInfo"));
  EXPECT_EQ(Bytes(set, set + 32), GetAttr(file, "com.apple.FinderInfo"));
  EXPECT_EQ(std::vector<std::string>{"com.apple.FinderInfo"}, ListNames(file));

  // Storing 32 zero bytes is how Finder info is removed: the attribute has to disappear from the
  // item, not stay behind holding zeros.
  const UInt8 zero[32] = {};
  ASSERT_EQ(noErr, MetaSetFinderInfo(file.c_str(), zero));
  EXPECT_FALSE(HasLinuxXattr(file, "user.com.apple.FinderInfo"));
  EXPECT_TRUE(ListNames(file).empty());

  // Zeros left on the item by another program read as no Finder info at all.
  ASSERT_EQ(0, ::lsetxattr(file.c_str(), "user.com.apple.FinderInfo", zero, 32, 0));
  EXPECT_TRUE(ListNames(file).empty());
  EXPECT_EQ(-1, MetaGetXattr(file.c_str(), "com.apple.FinderInfo", nullptr, 0));
  EXPECT_EQ(ENODATA, errno);
}

// Linux refuses user.* attributes on symbolic links, so even a value this small cannot live on the
// link and has to go to "._link". The target is read afterwards because a call that followed the
// link would have put the 's' there.
TEST_F(Metadata, FinderInfoOfASymbolicLinkGoesToItsSidecar) {
  MakeFile("target");
  const std::string link = MakeLink("link", "target");
  UInt8 set[32] = {'s', 'l', 'n', 'k', 'r', 'h', 'a', 'p'};
  ASSERT_EQ(noErr, MetaSetFinderInfo(link.c_str(), set));
  UInt8 got[32];
  ASSERT_EQ(noErr, MetaGetFinderInfo(link.c_str(), got));
  EXPECT_EQ(0, memcmp(set, got, 32));
  EXPECT_TRUE(Exists(Path("._link")));
  // The link's target is untouched.
  ASSERT_EQ(noErr, MetaGetFinderInfo(Path("target").c_str(), got));
  EXPECT_EQ(0, got[0]);
}

// Setting a date on a link without a sidecar reports success yet stores nothing, and a later read
// still gives the file system's date. Once Finder info has created the sidecar, the same call does
// store the date. Callers therefore cannot take noErr as proof that a link's date was kept.
TEST_F(Metadata, DatesOfALinkNeverMakeASidecarOfTheirOwn) {
  MakeFile("target");
  const std::string link = MakeLink("link", "target");
  UTCDateTime born{};
  ASSERT_EQ(noErr, MetaGetCreateDate(link.c_str(), &born));
  const UTCDateTime date{0, 3000000000u, 0};
  EXPECT_EQ(noErr, MetaSetCreateDate(link.c_str(), date));
  EXPECT_EQ(noErr, MetaSetBackupDate(link.c_str(), date));
  EXPECT_FALSE(Exists(Path("._link")));
  UTCDateTime got{};
  ASSERT_EQ(noErr, MetaGetCreateDate(link.c_str(), &got));
  // The fields are copied to locals first because UTCDateTime is a packed record and EXPECT_EQ
  // takes its arguments by reference, which cannot bind to a packed field.
  const UInt32 bornSeconds = born.lowSeconds, gotSeconds = got.lowSeconds;
  EXPECT_EQ(bornSeconds, gotSeconds);  // the file system's own
  // A link that has a sidecar for other reasons keeps its dates there too.
  UInt8 info[32] = {'s', 'l', 'n', 'k', 'r', 'h', 'a', 'p'};
  ASSERT_EQ(noErr, MetaSetFinderInfo(link.c_str(), info));
  ASSERT_EQ(noErr, MetaSetCreateDate(link.c_str(), date));
  ASSERT_EQ(noErr, MetaGetCreateDate(link.c_str(), &got));
  const UInt32 keptSeconds = got.lowSeconds;
  EXPECT_EQ(3000000000u, keptSeconds);
}

TEST_F(Metadata, MovingToANameWithNoRoomForASidecarKeepsWhatTheItemTakesAndNamesTheRest) {
  const std::string file = MakeFile("short");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), "fork", 4));
  // Linux limits an attribute value to 64 KB (65536 bytes), and 80 * 1024 is 81920, so this one
  // has to live in the sidecar next to the fork.
  const Bytes big = Pattern(80 * 1024, 5);  // more than the item itself holds
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "big", big.data(), big.size(), 0));
  ASSERT_TRUE(Exists(Path("._short")));
  // A file name may have 255 bytes. 254 fits, but its sidecar would need 254 + 2 = 256, so the
  // item can have this name while its sidecar cannot.
  const std::string longName = Path(std::string(254, 'L'));
  ASSERT_EQ(0, rename(file.c_str(), longName.c_str()));
  (void)MetaTakeDroppedMetadata();
  // The file has already moved, so losing metadata is not reported as an error. The call returns
  // noErr and records each lost attribute as "name: attribute". The list is emptied just before
  // this, so what is read next comes from this call alone.
  EXPECT_EQ(noErr, MetaRenameSidecar(file.c_str(), longName.c_str()));
  EXPECT_FALSE(Exists(Path("._short")));
  const std::vector<std::string> dropped = MetaTakeDroppedMetadata();
  EXPECT_EQ((std::vector<std::string>{std::string(254, 'L') + ": big",
                                      std::string(254, 'L') + ": com.apple.ResourceFork"}),
            dropped);
  // Taking the list also clears it; a second take returns nothing.
  EXPECT_TRUE(MetaTakeDroppedMetadata().empty());
}

TEST_F(Metadata, MovingOntoANameWhoseSidecarNameIsSomeonesFileNeverReplacesIt) {
  const std::string file = MakeFile("from");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), "fork", 4));
  // Four bytes of plain text without the AppleDouble magic, so the layer must treat "._to" as a
  // user's file. The fork then has nowhere to go: it is reported as dropped, the old sidecar is
  // removed and "._to" keeps its content.
  WriteBytes(Path("._to"), Bytes({'m', 'i', 'n', 'e'}));
  ASSERT_EQ(0, rename(file.c_str(), Path("to").c_str()));
  (void)MetaTakeDroppedMetadata();
  EXPECT_EQ(noErr, MetaRenameSidecar(file.c_str(), Path("to").c_str()));
  EXPECT_EQ(Bytes({'m', 'i', 'n', 'e'}), ReadBytes(Path("._to")));
  EXPECT_FALSE(Exists(Path("._from")));
  EXPECT_EQ(std::vector<std::string>{"to: com.apple.ResourceFork"}, MetaTakeDroppedMetadata());
}

TEST_F(Metadata, MissingItemIsFileNotFound) {
  UInt8 info[32];
  // The first byte is 1, so in spite of the name this is a request to store Finder info and not
  // the all-zero form that removes it.
  const UInt8 zero[32] = {1};
  UInt64 size = 0;
  EXPECT_EQ(fnfErr, MetaGetFinderInfo(Path("none").c_str(), info));
  EXPECT_EQ(fnfErr, MetaSetFinderInfo(Path("none").c_str(), zero));
  EXPECT_EQ(fnfErr, MetaGetResourceForkSize(Path("none").c_str(), &size));
  EXPECT_EQ(fnfErr, MetaWriteWholeResourceFork(Path("none").c_str(), "x", 1));
  EXPECT_EQ(-1, MetaSetXattr(Path("none").c_str(), "a", "x", 1, 0));
  EXPECT_EQ(ENOENT, errno);
  // The item has to be checked before a sidecar is created; otherwise the failed writes above
  // would leave an orphan "._none" that a later item of that name could pick up.
  EXPECT_FALSE(Exists(Path("._none"))) << "no sidecar for an item that is not there";
}

// ---- attributes ------------------------------------------------------------

TEST_F(Metadata, LargeAttributeOverflowsToTheSidecarAndBack) {
  const std::string file = MakeFile("big");
  const Bytes big = Pattern(100 * 1024, 3);
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "com.example.big", big.data(), big.size(), 0))
      << strerror(errno);
  EXPECT_TRUE(Exists(Path("._big")));
  EXPECT_EQ(big, GetAttr(file, "com.example.big"));
  EXPECT_EQ(std::vector<std::string>{"com.example.big"}, ListNames(file));

  // A small value fits on the item again; the sidecar copy goes.
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "com.example.big", "tiny", 4, 0));
  EXPECT_EQ(Bytes({'t', 'i', 'n', 'y'}), GetAttr(file, "com.example.big"));
  EXPECT_TRUE(HasLinuxXattr(file, "user.com.example.big"));
  EXPECT_FALSE(Exists(Path("._big"))) << "an empty sidecar is removed";

  ASSERT_EQ(0, MetaRemoveXattr(file.c_str(), "com.example.big"));
  EXPECT_EQ(-1, MetaGetXattr(file.c_str(), "com.example.big", nullptr, 0));
  EXPECT_EQ(ENODATA, errno);
}

// One small value on the item and one of 70 KB in the sidecar have to appear as a single list.
// Buffers that are too small give ERANGE wherever the data is: "b.big" needs 71680 bytes and gets
// 4, and the list needs 8 + 6 = 14 bytes with the terminators and gets 3.
TEST_F(Metadata, ReadsMergeItemAndSidecar) {
  const std::string file = MakeFile("both");
  const Bytes big = Pattern(70 * 1024, 9);
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "a.small", "1", 1, 0));
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "b.big", big.data(), big.size(), 0));
  EXPECT_EQ((std::vector<std::string>{"a.small", "b.big"}), ListNames(file));
  char tooSmall[4];
  EXPECT_EQ(-1, MetaGetXattr(file.c_str(), "b.big", tooSmall, sizeof tooSmall));
  EXPECT_EQ(ERANGE, errno);
  char list[3];
  EXPECT_EQ(-1, MetaListXattrs(file.c_str(), list, sizeof list));
  EXPECT_EQ(ERANGE, errno);
  ASSERT_EQ(0, MetaRemoveXattr(file.c_str(), "b.big"));
  EXPECT_EQ(std::vector<std::string>{"a.small"}, ListNames(file));
}

// One combination of starting state and flags. The text in `what` is used only in failure
// messages.
struct OptionCase {
  const char* what;
  bool present;   // attribute there before the call
  int options;    // XATTR_CREATE / XATTR_REPLACE
  int expectErr;  // 0 for success
};

class MetadataOptions : public MetaSandbox, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(MetadataOptions, CreateAndReplaceAreHonoured) {
  const OptionCase& c = GetParam();
  const std::string file = MakeFile("opt");
  if (c.present) {
    ASSERT_EQ(0, MetaSetXattr(file.c_str(), "k", "old", 3, 0));
  }
  // The old and new values are both three bytes long, so the content has to be compared to see
  // whether the call replaced anything.
  const int rc = MetaSetXattr(file.c_str(), "k", "new", 3, c.options);
  if (c.expectErr == 0) {
    EXPECT_EQ(0, rc) << c.what;
    EXPECT_EQ(Bytes({'n', 'e', 'w'}), GetAttr(file, "k"));
  } else {
    EXPECT_EQ(-1, rc) << c.what;
    EXPECT_EQ(c.expectErr, errno) << c.what;
  }
}

// Create fails with EEXIST when the name is taken and replace with ENODATA when it is not. The
// last case passes both flags for an absent attribute: EINVAL is expected and not the ENODATA that
// replace alone would give, so the contradictory flags take precedence over the attribute's state.
INSTANTIATE_TEST_SUITE_P(Cases, MetadataOptions,
                         ::testing::Values(OptionCase{"plain, absent", false, 0, 0},
                                           OptionCase{"plain, present", true, 0, 0},
                                           OptionCase{"create, absent", false, XATTR_CREATE, 0},
                                           OptionCase{"create, present", true, XATTR_CREATE, EEXIST},
                                           OptionCase{"replace, present", true, XATTR_REPLACE, 0},
                                           OptionCase{"replace, absent", false, XATTR_REPLACE,
                                                      ENODATA},
                                           OptionCase{"both", false, XATTR_CREATE | XATTR_REPLACE,
                                                      EINVAL}));

struct BadNameCase {
  std::string name;
  int expectErr;
};

class MetadataBadNames : public MetaSandbox, public ::testing::WithParamInterface<BadNameCase> {};

// The file exists, so the error can only be about the name and not about a missing item.
TEST_P(MetadataBadNames, AreRefused) {
  const std::string file = MakeFile("names");
  EXPECT_EQ(-1, MetaSetXattr(file.c_str(), GetParam().name.c_str(), "v", 1, 0));
  EXPECT_EQ(GetParam().expectErr, errno);
}

// Covers an empty name, a name that is too long (macOS allows 127 bytes, so 128 is the first
// length over) and two keys the layer uses for its own bookkeeping. Those get EPERM, because a
// caller able to write them could change the lock or the date without going through the functions
// meant for that.
INSTANTIATE_TEST_SUITE_P(Cases, MetadataBadNames,
                         ::testing::Values(BadNameCase{"", EINVAL},
                                           BadNameCase{std::string(128, 'n'), ENAMETOOLONG},
                                           BadNameCase{"talvane.locked", EPERM},
                                           BadNameCase{"talvane.createDate", EPERM}));

// Internal keys are really on the item, as the raw check shows, but the attribute interface acts
// as if they were absent: they are not listed, reading gives ENODATA, and removing fails and
// leaves the key in place.
TEST_F(Metadata, ListingHidesBookkeeping) {
  const std::string file = MakeFile("kept");
  const UTCDateTime date = {0, 3000000000u, 0x8000};
  ASSERT_EQ(noErr, MetaSetCreateDate(file.c_str(), date));
  ASSERT_EQ(noErr, MetaSetBackupDate(file.c_str(), date));
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "visible", "v", 1, 0));
  EXPECT_TRUE(HasLinuxXattr(file, "user.talvane.createDate"));
  EXPECT_EQ(std::vector<std::string>{"visible"}, ListNames(file));
  EXPECT_EQ(-1, MetaGetXattr(file.c_str(), "talvane.createDate", nullptr, 0));
  EXPECT_EQ(ENODATA, errno);
  EXPECT_EQ(-1, MetaRemoveXattr(file.c_str(), "talvane.createDate"));
  EXPECT_TRUE(HasLinuxXattr(file, "user.talvane.createDate"));
}

TEST_F(Metadata, LongAttributeListsAreListedWhole) {
  // Names beyond what one first look at the list takes (1 KB).
  const std::string file = MakeFile("many");
  std::vector<std::string> want;
  for (int i = 0; i < 60; ++i) {
    // Each name is 39 characters plus three digits and a NUL, 43 bytes, so 60 of them need 2580
    // bytes, well over 1 KB. Counting from 100 keeps every number at three digits, so all names
    // have the same length.
    want.push_back("org.example.attribute-with-a-long-name-" + std::to_string(100 + i));
    ASSERT_EQ(0, MetaSetXattr(file.c_str(), want.back().c_str(), "v", 1, 0)) << strerror(errno);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, ListNames(file));
}

// ---- resource fork -----------------------------------------------------------

TEST_F(Metadata, MegabyteResourceForkRoundTrips) {
  const std::string file = MakeFile("app", "data fork");
  const Bytes fork = Pattern(1024 * 1024, 5);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), fork.data(), fork.size()));
  UInt64 size = 0;
  ASSERT_EQ(noErr, MetaGetResourceForkSize(file.c_str(), &size));
  EXPECT_EQ(fork.size(), size);
  Bytes back;
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(file.c_str(), &back));
  EXPECT_EQ(fork, back);
  EXPECT_EQ(std::vector<std::string>{"com.apple.ResourceFork"}, ListNames(file));
  EXPECT_EQ(fork, GetAttr(file, "com.apple.ResourceFork"));
  EXPECT_EQ(Bytes({'d', 'a', 't', 'a', ' ', 'f', 'o', 'r', 'k'}), ReadBytes(file)) << "data fork kept";
}

// The size of a found item's fork reads the sidecar alone: the same answer
// while the item is there, and no fork (not an error) once it is gone.
TEST_F(Metadata, FoundItemResourceForkSize) {
  const std::string file = MakeFile("found", "data");
  const std::string bare = MakeFile("bare", "data");
  const Bytes fork = Pattern(3000, 7);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), fork.data(), fork.size()));
  // Starts at a value that is neither expected answer, so a call that returned noErr without
  // filling it in would be noticed. The same is done again before the query on the deleted file.
  UInt64 size = 1;
  ASSERT_EQ(noErr, MetaGetFoundItemResourceForkSize(file.c_str(), &size));
  EXPECT_EQ(fork.size(), size);
  ASSERT_EQ(noErr, MetaGetFoundItemResourceForkSize(bare.c_str(), &size));
  EXPECT_EQ(0u, size);
  ASSERT_EQ(0, unlink(bare.c_str()));
  size = 1;
  EXPECT_EQ(noErr, MetaGetFoundItemResourceForkSize(bare.c_str(), &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(paramErr, MetaGetFoundItemResourceForkSize(file.c_str(), nullptr));
}

TEST_F(Metadata, FoundItemWholeResourceFork) {
  const std::string file = MakeFile("found", "data");
  const std::string bare = MakeFile("bare", "data");
  const Bytes fork = Pattern(3000, 7);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), fork.data(), fork.size()));
  // Holds one byte beforehand to show that the call replaces the vector's content: appending would
  // give 3001 bytes here, and leaving it alone would fail the empty checks below.
  Bytes back{1};
  ASSERT_EQ(noErr, MetaReadFoundItemWholeResourceFork(file.c_str(), &back));
  EXPECT_EQ(fork, back);
  ASSERT_EQ(noErr, MetaReadFoundItemWholeResourceFork(bare.c_str(), &back));
  EXPECT_TRUE(back.empty());
  ASSERT_EQ(0, unlink(bare.c_str()));
  back.assign(1, 1);
  EXPECT_EQ(noErr, MetaReadFoundItemWholeResourceFork(bare.c_str(), &back));
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(paramErr, MetaReadFoundItemWholeResourceFork(file.c_str(), nullptr));
}

// The stored lock alone: set through the store it shows, the immutable flag
// (read by the caller) does not count, and kept in a link's sidecar it shows.
TEST_F(Metadata, StoredLockShowsTheStoresLockOnly) {
  const std::string file = MakeFile("file");
  const std::string link = MakeLink("link", "file");
  // Starts out locked so that the false below must have been written by the call.
  Boolean locked = 1;
  ASSERT_EQ(noErr, MetaGetStoredLock(file.c_str(), &locked));
  EXPECT_FALSE(locked);
  UInt8 info[kMetaFinderInfoSize] = {'s', 'l', 'n', 'k'};
  ASSERT_EQ(noErr, MetaSetFinderInfo(link.c_str(), info));  // the link gets a sidecar
  ASSERT_EQ(noErr, MetaSetLocked(link.c_str(), 1));
  ASSERT_EQ(noErr, MetaGetStoredLock(link.c_str(), &locked));
  EXPECT_TRUE(locked);
  ASSERT_EQ(noErr, MetaSetLocked(link.c_str(), 0));
  ASSERT_EQ(noErr, MetaGetStoredLock(link.c_str(), &locked));
  EXPECT_FALSE(locked);
  EXPECT_EQ(paramErr, MetaGetStoredLock(file.c_str(), nullptr));
}

// Writing 3 bytes at offset 10 of an empty fork makes it 13 bytes long, with the first ten filled
// with zeros.
TEST_F(Metadata, ResourceForkPiecesAndEnd) {
  const std::string file = MakeFile("pieces");
  ASSERT_EQ(noErr, MetaWriteResourceFork(file.c_str(), 10, "abc", 3));
  Bytes all;
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(file.c_str(), &all));
  EXPECT_EQ(Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}), all) << "gap reads as zeros";

  char buf[8];
  ByteCount actual = 99;
  EXPECT_EQ(noErr, MetaReadResourceFork(file.c_str(), 10, buf, 2, &actual));
  EXPECT_EQ(2u, actual);
  // A read that runs past the end returns what there is together with eofErr: from offset 11 of 13
  // only 2 of the 8 bytes remain. Callers must use `actual` even when the result is an error.
  // Starting beyond the end, at 100, gives eofErr with 0 bytes.
  EXPECT_EQ(eofErr, MetaReadResourceFork(file.c_str(), 11, buf, 8, &actual));
  EXPECT_EQ(2u, actual);
  EXPECT_EQ(0, memcmp(buf, "bc", 2));
  EXPECT_EQ(eofErr, MetaReadResourceFork(file.c_str(), 100, buf, 8, &actual));
  EXPECT_EQ(0u, actual);

  ASSERT_EQ(noErr, MetaSetResourceForkSize(file.c_str(), 11));
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(file.c_str(), &all));
  EXPECT_EQ(11u, all.size());
  // Setting the size to 0 removes the fork, and as the sidecar holds nothing else, the file goes
  // with it.
  ASSERT_EQ(noErr, MetaSetResourceForkSize(file.c_str(), 0));
  EXPECT_FALSE(Exists(Path("._pieces"))) << "nothing left to keep";
  EXPECT_TRUE(ListNames(file).empty());
}

// ---- damaged sidecars ----------------------------------------------------------

struct DamagedSidecarCase {
  const char* what;
  // Edits the raw bytes of a sidecar the layer has just written, so the offsets used by the cases
  // depend on the layout it writes.
  std::function<void(Bytes&)> damage;
  bool tableDamaged;  // the entry table itself (seen even by a size query)
};

class MetadataDamaged : public MetaSandbox,
                        public ::testing::WithParamInterface<DamagedSidecarCase> {};

// Writes a good sidecar, damages it on disk and then tries every kind of access. Reads and writes
// have to fail, and the bytes must stay as they were, because rewriting from a half-understood
// file would lose whatever could still be recovered. Only an explicit MetaDeleteSidecar may remove
// it.
TEST_P(MetadataDamaged, IsReportedAndLeftAlone) {
  const std::string file = MakeFile("hurt");
  const Bytes fork = Pattern(4000, 1);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), fork.data(), fork.size()));
  Bytes side = ReadBytes(Path("._hurt"));
  GetParam().damage(side);
  WriteBytes(Path("._hurt"), side);

  UInt64 size = 0;
  Bytes back;
  // The size comes from the entry table alone, so it is still correct when the damage lies further
  // in; reading the fork itself fails in both situations.
  EXPECT_EQ(GetParam().tableDamaged ? ioErr : noErr, MetaGetResourceForkSize(file.c_str(), &size))
      << GetParam().what;
  EXPECT_EQ(GetParam().tableDamaged ? ioErr : noErr, MetaGetFoundItemResourceForkSize(file.c_str(), &size))
      << GetParam().what;
  EXPECT_EQ(ioErr, MetaReadWholeResourceFork(file.c_str(), &back)) << GetParam().what;
  EXPECT_EQ(ioErr, MetaWriteResourceFork(file.c_str(), 0, "x", 1));
  // Over the 64 KB limit for the item, so storing it would mean rewriting the damaged sidecar. The
  // attribute calls report that as EUCLEAN where the fork calls return ioErr.
  const Bytes big = Pattern(80 * 1024, 2);
  EXPECT_EQ(-1, MetaSetXattr(file.c_str(), "big", big.data(), big.size(), 0));
  EXPECT_EQ(EUCLEAN, errno);
  EXPECT_EQ(-1, MetaListXattrs(file.c_str(), nullptr, 0));
  EXPECT_EQ(EUCLEAN, errno);
  EXPECT_EQ(side, ReadBytes(Path("._hurt"))) << "never rewritten";
  // The caller may decide to drop it, when it is a sidecar at all.
  EXPECT_EQ(noErr, MetaDeleteSidecar(file.c_str()));
  // Deletion depends on the magic, not on whether the rest can be parsed. None of the damages
  // below touches the first eight bytes, so in each of these cases the file has to be gone.
  const bool hasMagic = side.size() >= 8 && side[0] == 0x00 && side[1] == 0x05 &&
                        side[2] == 0x16 && side[3] == 0x07;
  EXPECT_EQ(!hasMagic, Exists(Path("._hurt"))) << GetParam().what;
}

// Writes x with the high byte first, as AppleDouble stores its numbers: 0x10000000 at 42 puts 10
// 00 00 00 into bytes 42 to 45. The caller makes sure that at + 4 does not pass the end of the
// vector.
void PutBe32(Bytes& v, size_t at, UInt32 x) {
  for (int i = 0; i < 4; ++i) v[at + i] = UInt8(x >> (24 - 8 * i));
}

// In AppleDouble the entry count is at byte 24 and 12-byte entries (id, offset, length) start at
// 26, so the first entry's offset is at 30 and the second's at 42. A count starting with 0x40
// claims at least 16384 entries, a table of 196608 bytes. An offset of 0xFFFFFFFF also tests the
// bounds arithmetic: adding 32 in 32 bits would wrap to 31 and seem to lie inside the file. The
// attribute count lies beyond the table, so a size query still works in that case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetadataDamaged,
    ::testing::Values(
        DamagedSidecarCase{"truncated", [](Bytes& v) { v.resize(v.size() / 2); }, true},
        DamagedSidecarCase{"header only", [](Bytes& v) { v.resize(30); }, true},
        DamagedSidecarCase{"entry count lies", [](Bytes& v) { v[24] = 0x40; }, true},
        DamagedSidecarCase{"fork offset outside", [](Bytes& v) { PutBe32(v, 42, 0x10000000); },
                           true},
        DamagedSidecarCase{"finder info entry outside",
                           [](Bytes& v) { PutBe32(v, 30, 0xFFFFFFFF); }, true},
        DamagedSidecarCase{"attribute count lies", [](Bytes& v) { v[84 + 35] = 50; }, false}));

// A "._" file without the AppleDouble magic and version is someone's own
// file: never read as the item's metadata, never replaced or removed.
TEST_F(Metadata, FileUnderTheSidecarNameWithoutTheMagicIsSomeonesOwnFile) {
  // The cases differ in why the file is not a sidecar: no magic, no bytes at all, the right magic
  // with another version, and one wrong byte in an otherwise correct header. Unlike a damaged
  // sidecar, these must not produce errors on reading; the item simply has no metadata there.
  const struct {
    const char* what;
    Bytes content;
  } cases[] = {
      {"plain text", Bytes({'m', 'y', ' ', 'n', 'o', 't', 'e', 's'})},
      {"empty", Bytes()},
      {"magic of another version", Bytes({0x00, 0x05, 0x16, 0x07, 0x00, 0x01, 0x00, 0x00, 1, 2, 3})},
      {"damaged magic", [] {
         // Version bytes are correct and 200 bytes are ample for a header, so the wrong first byte
         // (0x7F where 0x00 belongs) is what disqualifies the file.
         Bytes v(200, 0);
         v[0] = 0x7F;
         v[1] = 0x05;
         v[2] = 0x16;
         v[3] = 0x07;
         v[5] = 0x02;
         return v;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Item and "._" file are made anew for each case and unlinked at the end of the pass, so the
    // attribute set in one round cannot appear in the empty listing expected in the next.
    const std::string file = MakeFile("notes.txt");
    WriteBytes(Path("._notes.txt"), c.content);
    UInt64 size = 99;
    EXPECT_EQ(noErr, MetaGetResourceForkSize(file.c_str(), &size));
    EXPECT_EQ(0u, size);
    Bytes back{1};
    EXPECT_EQ(noErr, MetaReadWholeResourceFork(file.c_str(), &back));
    EXPECT_TRUE(back.empty());
    EXPECT_TRUE(ListNames(file).empty());
    // What the item holds itself is stored as always.
    EXPECT_EQ(0, MetaSetXattr(file.c_str(), "small", "v", 1, 0));
    EXPECT_EQ(Bytes({'v'}), GetAttr(file, "small"));
    // What only a sidecar could hold has no place, and says so.
    EXPECT_EQ(dupFNErr, MetaWriteWholeResourceFork(file.c_str(), "abc", 3));
    // Emptying a fork that does not exist needs no sidecar, so this succeeds where the write above
    // is refused. Deletion also reports success while leaving the foreign file alone.
    EXPECT_EQ(noErr, MetaSetResourceForkSize(file.c_str(), 0));
    EXPECT_EQ(noErr, MetaDeleteSidecar(file.c_str()));
    EXPECT_EQ(c.content, ReadBytes(Path("._notes.txt"))) << "left as it was";
    ASSERT_EQ(0, unlink(Path("._notes.txt").c_str()));
    ASSERT_EQ(0, unlink(file.c_str()));
  }
}

// A link or a folder under the sidecar's name is someone's own item: never
// followed, read, replaced or removed.
TEST_F(Metadata, SidecarThatIsALinkIsRefusedNotFollowed) {
  const std::string file = MakeFile("item");
  const std::string secret = MakeFile("secret", "do not touch");
  // If the layer followed this link, a write for "item" would overwrite "secret", and a read would
  // take its text for metadata.
  MakeLink("._item", "secret");
  UInt64 size = 99;
  EXPECT_EQ(noErr, MetaGetResourceForkSize(file.c_str(), &size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(dupFNErr, MetaWriteWholeResourceFork(file.c_str(), "abc", 3));
  const Bytes expected = {'d', 'o', ' ', 'n', 'o', 't', ' ', 't', 'o', 'u', 'c', 'h'};
  EXPECT_EQ(expected, ReadBytes(secret));
  EXPECT_EQ(noErr, MetaDeleteSidecar(file.c_str()));
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a regular file.
  EXPECT_EQ(0, lstat(Path("._item").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const std::string other = MakeFile("other");
  MakeFolder("._other");
  EXPECT_EQ(noErr, MetaGetResourceForkSize(other.c_str(), &size));
  EXPECT_EQ(dupFNErr, MetaWriteWholeResourceFork(other.c_str(), "abc", 3));
  EXPECT_TRUE(Exists(Path("._other")));
}

TEST_F(Metadata, WriteOnlyFolderStillTakesSidecars) {
  // Root bypasses permission checks, so the mode set below would have no effect and the test would
  // prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  const std::string box = MakeFolder("drop box");
  const std::string item = MakeFile("drop box/item");
  // Mode 0333 allows creating files and opening them by name but not listing the folder, so the
  // layer may not depend on opening the folder for reading.
  ASSERT_EQ(0, ::chmod(box.c_str(), 0333));
  const Bytes fork = Pattern(5000, 4);
  const OSErr err = MetaWriteWholeResourceFork(item.c_str(), fork.data(), fork.size());
  Bytes back;
  const OSErr readErr = MetaReadWholeResourceFork(item.c_str(), &back);
  // Access is restored before any result is checked. A failed ASSERT leaves the test at once and
  // would otherwise leave behind a folder that cannot be listed.
  ASSERT_EQ(0, ::chmod(box.c_str(), 0755));
  EXPECT_EQ(noErr, err);
  EXPECT_EQ(noErr, readErr);
  EXPECT_EQ(fork, back);
}

// ---- full disk -------------------------------------------------------------------

TEST_F(Metadata, FullDiskLosesNothingStoredBefore) {
  const std::string file = MakeFile("full");
  const Bytes fork = Pattern(200 * 1024, 7);
  const Bytes big = Pattern(90 * 1024, 8);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(file.c_str(), fork.data(), fork.size()));
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "big", big.data(), big.size(), 0));
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "small", "old", 3, 0));
  const std::vector<std::string> before = Listing();

  {
    ScopedSysCallFault fault("write", ENOSPC);
    const Bytes other = Pattern(300 * 1024, 9);
    EXPECT_EQ(dskFulErr, MetaWriteWholeResourceFork(file.c_str(), other.data(), other.size()));
    EXPECT_EQ(dskFulErr, MetaWriteResourceFork(file.c_str(), 5, "zz", 2));
    EXPECT_EQ(-1, MetaSetXattr(file.c_str(), "big", other.data(), other.size(), 0));
    EXPECT_EQ(ENOSPC, errno);
  }
  {
    // Both calls have to fail here. When only the item is out of room, a small value moves to the
    // sidecar, so the write to the sidecar must fail too before the caller sees ENOSPC.
    ScopedSysCallFault noRoomOnItem("lsetxattr", ENOSPC);
    ScopedSysCallFault noRoomOnDisk("write", ENOSPC);
    EXPECT_EQ(-1, MetaSetXattr(file.c_str(), "small", "new", 3, 0));
    EXPECT_EQ(ENOSPC, errno);
  }
  {
    // Here the new content is written without trouble and the last step, renaming it into place,
    // fails. The old sidecar must still be whole, and the error is ioErr because the injected
    // errno is EIO.
    ScopedSysCallFault fault("renameat2", EIO);
    EXPECT_EQ(ioErr, MetaWriteWholeResourceFork(file.c_str(), "x", 1));
  }
  Bytes back;
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(file.c_str(), &back));
  EXPECT_EQ(fork, back);
  EXPECT_EQ(big, GetAttr(file, "big"));
  EXPECT_EQ(Bytes({'o', 'l', 'd'}), GetAttr(file, "small"));
  EXPECT_EQ(before, Listing()) << "no temporary file left behind";
}

// The value is a single byte, so it is the item's lack of room and not the size of the value that
// sends it to the sidecar. The injected error lasts until the end of the test and does not affect
// reading.
TEST_F(Metadata, ItemWithoutRoomForAttributesUsesTheSidecar) {
  const std::string file = MakeFile("cramped");
  ScopedSysCallFault fault("lsetxattr", ENOSPC);
  ASSERT_EQ(0, MetaSetXattr(file.c_str(), "k", "v", 1, 0));
  EXPECT_EQ(Bytes({'v'}), GetAttr(file, "k"));
  EXPECT_TRUE(Exists(Path("._cramped")));
}

// ---- lock ---------------------------------------------------------------------------

struct LockCase {
  const char* what;
  int kind;  // 0 file, 1 folder, 2 symbolic link
};

class MetadataLock : public MetaSandbox, public ::testing::WithParamInterface<LockCase> {};

// Locks the item, expects every kind of metadata write to be refused, then unlocks it and expects
// the same Finder info to be accepted. The OSErr calls answer fLckdErr and the attribute call
// EPERM for the same lock.
TEST_P(MetadataLock, IsHonoured) {
  std::string item;
  switch (GetParam().kind) {
    case 0: item = MakeFile("it"); break;
    case 1: item = MakeFolder("it"); break;
    // A link is locked separately from what it points to, so a real target is created and checked
    // at the end to be unlocked.
    default: MakeFile("target"); item = MakeLink("it", "target"); break;
  }
  Boolean locked = 1;
  ASSERT_EQ(noErr, MetaIsLocked(item.c_str(), &locked));
  EXPECT_FALSE(locked);
  ASSERT_EQ(noErr, MetaSetLocked(item.c_str(), true)) << GetParam().what;
  ASSERT_EQ(noErr, MetaIsLocked(item.c_str(), &locked));
  EXPECT_TRUE(locked);

  const UInt8 info[32] = {'T', 'E', 'X', 'T'};
  const UTCDateTime date = {0, 1, 0};
  EXPECT_EQ(fLckdErr, MetaSetFinderInfo(item.c_str(), info));
  EXPECT_EQ(fLckdErr, MetaWriteWholeResourceFork(item.c_str(), "r", 1));
  EXPECT_EQ(fLckdErr, MetaSetCreateDate(item.c_str(), date));
  EXPECT_EQ(-1, MetaSetXattr(item.c_str(), "k", "v", 1, 0));
  EXPECT_EQ(EPERM, errno);
  EXPECT_TRUE(ListNames(item).empty()) << "the lock is bookkeeping, not an attribute";

  ASSERT_EQ(noErr, MetaSetLocked(item.c_str(), false));
  ASSERT_EQ(noErr, MetaIsLocked(item.c_str(), &locked));
  EXPECT_FALSE(locked);
  EXPECT_EQ(noErr, MetaSetFinderInfo(item.c_str(), info));
  if (GetParam().kind == 2) {
    Boolean targetLocked = 1;
    ASSERT_EQ(noErr, MetaIsLocked(Path("target").c_str(), &targetLocked));
    EXPECT_FALSE(targetLocked) << "the link's lock is its own";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MetadataLock,
                         ::testing::Values(LockCase{"file", 0}, LockCase{"folder", 1},
                                           LockCase{"symbolic link", 2}));

// The immutable flag set by another program (chattr +i) counts as the lock,
// and clearing the lock clears it.
TEST_F(Metadata, ImmutableFlagSetElsewhereIsTheLock) {
  const std::string file = MakeFile("frozen");
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flag is added to those just read, so the file's other flags are written back unchanged,
  // and && skips the second ioctl when the first fails. Setting this flag takes a privilege and a
  // file system that supports it, hence the skip below.
  const bool settable = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!settable) GTEST_SKIP() << "the process may not set the immutable flag here";
  Boolean locked = 0;
  ASSERT_EQ(noErr, MetaIsLocked(file.c_str(), &locked));
  EXPECT_TRUE(locked);
  ASSERT_EQ(noErr, MetaSetLocked(file.c_str(), false));
  ASSERT_EQ(noErr, MetaIsLocked(file.c_str(), &locked));
  EXPECT_FALSE(locked);
  // Opening an immutable file for writing fails, so a successful write shows that the flag itself
  // was cleared and not just the layer's own record of the lock.
  std::ofstream out(file);
  out << "thawed";
  EXPECT_TRUE(out.flush().good()) << "writable again";
}

// A caller that has just unlocked an item vouches for exactly that path on
// its own thread, for as long as the scope lasts.
TEST_F(Metadata, AssumedUnlockedCoversOnePathOnOneThreadForTheScope) {
  const std::string vouched = MakeFile("vouched");
  const std::string other = MakeFile("other");
  ASSERT_EQ(noErr, MetaSetLocked(other.c_str(), true));
  const UTCDateTime date = {0, 7, 0};
  {
    MetaAssumeUnlocked assume(vouched.c_str());
    EXPECT_EQ(noErr, MetaSetCreateDate(vouched.c_str(), date));
    EXPECT_EQ(fLckdErr, MetaSetCreateDate(other.c_str(), date));
  }
  {
    // Vouching for `other` here does not reach another thread's check.
    MetaAssumeUnlocked assume(other.c_str());
    OSErr onAnotherThread = noErr;
    // join() comes before the result is read, so the thread has finished writing to the captured
    // variable and no longer uses `date` or `other`.
    std::thread([&] { onAnotherThread = MetaSetCreateDate(other.c_str(), date); }).join();
    EXPECT_EQ(fLckdErr, onAnotherThread);
  }
  // The first scope has ended, so a new lock on the same path counts again; vouching that outlived
  // its scope would let this date through.
  ASSERT_EQ(noErr, MetaSetLocked(vouched.c_str(), true));
  EXPECT_EQ(fLckdErr, MetaSetCreateDate(vouched.c_str(), date));
  ASSERT_EQ(noErr, MetaSetLocked(vouched.c_str(), false));
  ASSERT_EQ(noErr, MetaSetLocked(other.c_str(), false));
}

// ---- dates ------------------------------------------------------------------------------

TEST_F(Metadata, CreateAndBackupDatesAreStored) {
  const std::string file = MakeFile("dated");
  UTCDateTime got = {};
  ASSERT_EQ(noErr, MetaGetCreateDate(file.c_str(), &got));
  // Without a stored date: the birth time (or mtime), some time after 2001.
  const UInt64 seconds = (UInt64(got.highSeconds) << 32) | got.lowSeconds;
  EXPECT_GT(seconds, 3061152000ull);
  // There is no file system value to fall back on for a backup date, so an unset one reads as zero
  // with noErr.
  ASSERT_EQ(noErr, MetaGetBackupDate(file.c_str(), &got));
  const UInt32 low = got.lowSeconds;  // copied out of the packed record
  const UInt16 high = got.highSeconds;
  EXPECT_EQ(0u, low);
  EXPECT_EQ(0u, high);

  // Every field is non-zero and the high part is 1, so a store that kept only 32 bits of seconds
  // or dropped the fraction would fail the comparison.
  const UTCDateTime created = {1, 0x12345678, 0x4000};
  const UTCDateTime backedUp = {0, 0xABCDEF01, 0x0001};
  ASSERT_EQ(noErr, MetaSetCreateDate(file.c_str(), created));
  ASSERT_EQ(noErr, MetaSetBackupDate(file.c_str(), backedUp));
  ASSERT_EQ(noErr, MetaGetCreateDate(file.c_str(), &got));
  EXPECT_EQ(0, memcmp(&created, &got, sizeof got));
  ASSERT_EQ(noErr, MetaGetBackupDate(file.c_str(), &got));
  EXPECT_EQ(0, memcmp(&backedUp, &got, sizeof got));
  // Fixes the format on disk: high 00 01, low 12 34 56 78, fraction 40 00. The bytes are compared
  // raw because a round trip through the layer would also succeed in the machine's own byte order,
  // and dates already stored would become unreadable if the order changed.
  const UInt8 stored[8] = {0x00, 0x01, 0x12, 0x34, 0x56, 0x78, 0x40, 0x00};
  UInt8 raw[8];
  ASSERT_EQ(8, ::lgetxattr(file.c_str(), "user.talvane.createDate", raw, sizeof raw));
  EXPECT_EQ(0, memcmp(stored, raw, 8)) << "big-endian UTCDateTime";
}

// ---- sidecars travelling -------------------------------------------------------------------

TEST_F(Metadata, SidecarPathsAndNames) {
  // A trailing slash is ignored and a relative name gets "./" in front. An empty result means that
  // no sidecar is possible: the root and ".." have no name to build on, and 254 characters plus
  // "._" come to 256, one over the limit.
  EXPECT_EQ("/a/b/._c", MetaSidecarPath("/a/b/c"));
  EXPECT_EQ("/a/b/._c", MetaSidecarPath("/a/b/c/"));
  EXPECT_EQ("/._top", MetaSidecarPath("/top"));
  EXPECT_EQ("./._rel", MetaSidecarPath("rel"));
  EXPECT_EQ("", MetaSidecarPath("/"));
  EXPECT_EQ("", MetaSidecarPath("/a/.."));
  EXPECT_EQ("", MetaSidecarPath(("/a/" + std::string(254, 'x')).c_str()));
  EXPECT_TRUE(IsSidecarName("._x"));
  EXPECT_TRUE(IsSidecarName("._.talvane-tmp"));
  // The prefix alone names no item, so it is an ordinary file name.
  EXPECT_FALSE(IsSidecarName("._"));
  EXPECT_FALSE(IsSidecarName(".x"));
  EXPECT_FALSE(IsSidecarName("x._y"));
  EXPECT_FALSE(IsSidecarName(""));
  EXPECT_FALSE(IsSidecarName(nullptr));
}

TEST_F(Metadata, SidecarFollowsRenameExchangeAndDelete) {
  const std::string a = MakeFile("a");
  const std::string b = MakeFile("b");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(a.c_str(), "AAA", 3));
  // The file moves first and its sidecar second. Between the two calls the metadata is still under
  // the old name, so code that renames an item has to make both.
  ASSERT_EQ(0, ::rename(a.c_str(), Path("a2").c_str()));
  ASSERT_EQ(noErr, MetaRenameSidecar(a.c_str(), Path("a2").c_str()));
  Bytes fork;
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(Path("a2").c_str(), &fork));
  EXPECT_EQ(Bytes({'A', 'A', 'A'}), fork);
  EXPECT_FALSE(Exists(Path("._a")));

  // Only the sidecars trade places here; the two files stay where they are. On the first exchange
  // just one side has a sidecar, which amounts to a move and leaves a2 without a fork. The second
  // exchange has one on each side.
  ASSERT_EQ(noErr, MetaExchangeSidecars(Path("a2").c_str(), b.c_str()));
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(b.c_str(), &fork));
  EXPECT_EQ(Bytes({'A', 'A', 'A'}), fork);
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(Path("a2").c_str(), &fork));
  EXPECT_TRUE(fork.empty());

  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(Path("a2").c_str(), "BB", 2));
  ASSERT_EQ(noErr, MetaExchangeSidecars(Path("a2").c_str(), b.c_str()));
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(Path("a2").c_str(), &fork));
  EXPECT_EQ(Bytes({'A', 'A', 'A'}), fork);
  ASSERT_EQ(noErr, MetaReadWholeResourceFork(b.c_str(), &fork));
  EXPECT_EQ(Bytes({'B', 'B'}), fork);

  ASSERT_EQ(noErr, MetaDeleteSidecar(b.c_str()));
  EXPECT_FALSE(Exists(Path("._b")));
  EXPECT_EQ(noErr, MetaDeleteSidecar(b.c_str())) << "none is fine";
}

// Delete, rename and exchange all succeed here without touching the "._" files, one being plain
// text and the other a link. Success therefore means that nothing of the layer's own is left to
// do, not that the "._" name is free.
TEST_F(Metadata, OtherFilesUnderSidecarNamesAreLeftAlone) {
  const std::string notes = MakeFile("notes");
  MakeFile("._notes", "my own text, not a sidecar");
  MakeFile("elsewhere");
  MakeLink("._other", "elsewhere");
  const std::string other = MakeFile("other");
  EXPECT_EQ(noErr, MetaDeleteSidecar(notes.c_str()));
  EXPECT_TRUE(Exists(Path("._notes")));
  EXPECT_EQ(noErr, MetaRenameSidecar(other.c_str(), Path("moved").c_str()));
  EXPECT_TRUE(Exists(Path("._other")));
  EXPECT_FALSE(Exists(Path("._moved")));
  // The source has no sidecar, which would normally clear an outdated one at the destination, but
  // this one is a user's file and has to stay.
  EXPECT_EQ(noErr, MetaRenameSidecar(Path("none").c_str(), notes.c_str()));
  EXPECT_TRUE(Exists(Path("._notes"))) << "not ours, so not stale either";
  EXPECT_EQ(noErr, MetaExchangeSidecars(notes.c_str(), other.c_str()));
  EXPECT_TRUE(Exists(Path("._notes")));
  EXPECT_TRUE(Exists(Path("._other")));
}

// The sidecar of a deleted file stays behind when the deletion does not go through the layer. An
// item later renamed to that name would inherit the old fork, so MetaRenameSidecar has to clear
// the destination's sidecar even though the source has none to move.
TEST_F(Metadata, StaleSidecarDoesNotAttachToARenamedItem) {
  const std::string plain = MakeFile("plain");
  const std::string gone = MakeFile("gone");
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(gone.c_str(), "old", 3));
  ASSERT_EQ(0, ::unlink(gone.c_str()));  // removed behind the layer's back
  ASSERT_EQ(0, ::rename(plain.c_str(), gone.c_str()));
  ASSERT_EQ(noErr, MetaRenameSidecar(plain.c_str(), gone.c_str()));
  UInt64 size = 1;
  ASSERT_EQ(noErr, MetaGetResourceForkSize(gone.c_str(), &size));
  EXPECT_EQ(0u, size);
}

}  // namespace
