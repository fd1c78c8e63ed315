// An attribute list handed to the store (MetaNoteItemXattrList) answers the
// thread's next listing of that item while the item is unchanged, and never
// once it changed, was replaced, or changed too recently to tell.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "MetaSandbox.h"
#include "Metadata.h"

namespace {

using KeptList = MetaSandbox;

// Long enough for a change time to count as settled.
void LetChangesSettle() { usleep(150'000); }

std::vector<std::string> Listed(const std::string& path) {
  char buf[1024];
  const ssize_t n = MetaListXattrs(path.c_str(), buf, sizeof buf);
  std::vector<std::string> names;
  for (ssize_t at = 0; at < n;) {
    names.emplace_back(buf + at);
    at += ssize_t(names.back().size()) + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Hands the store `list` as the item's, as a caller that has just listed it.
void Note(const std::string& path, const std::string& list) {
  struct stat st {};
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  MetaNoteItemXattrList(st, now, list.data(), list.size());
}

const std::string kNoted("user.a\0user.b\0", 14);  // "b" is not on the item

TEST_F(KeptList, AnUnchangedItemIsListedFromTheListHandedOver) {
  const std::string path = MakeFile("file");
  ASSERT_EQ(0, lsetxattr(path.c_str(), "user.a", "1", 1, 0));
  LetChangesSettle();
  Note(path, kNoted);
  const UInt64 reads = MetaXattrListReads();
  EXPECT_EQ(Listed(path), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(MetaXattrListReads(), reads);
}

// A listing the store read itself serves the next one the same way.
TEST_F(KeptList, TheStoresOwnListingServesTheNext) {
  const std::string path = MakeFile("file");
  ASSERT_EQ(0, lsetxattr(path.c_str(), "user.a", "1", 1, 0));
  LetChangesSettle();
  EXPECT_EQ(Listed(path), (std::vector<std::string>{"a"}));
  const UInt64 reads = MetaXattrListReads();
  EXPECT_EQ(Listed(path), (std::vector<std::string>{"a"}));
  EXPECT_EQ(MetaXattrListReads(), reads);
}

// Every way the list could go stale: an attribute set or removed from
// outside the store, the item replaced under its name, an item changed just
// before its listing, another item.
TEST_F(KeptList, AChangedReplacedFreshOrOtherItemIsListedAgain) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path, const std::string& other);
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"attribute set",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(0, lsetxattr(p.c_str(), "user.c", "3", 1, 0));
       },
       {"a", "c"}},
      {"attribute removed",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(0, lremovexattr(p.c_str(), "user.a"));
       },
       {}},
      {"replaced",
       [](const std::string& p, const std::string& other) {
         ASSERT_EQ(0, rename(other.c_str(), p.c_str()));
       },
       {"o"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeFile("file");
    const std::string other = MakeFile("other");
    ASSERT_EQ(0, lsetxattr(path.c_str(), "user.a", "1", 1, 0));
    ASSERT_EQ(0, lsetxattr(other.c_str(), "user.o", "1", 1, 0));
    LetChangesSettle();
    Note(path, kNoted);
    c.change(path, other);
    EXPECT_EQ(Listed(path), c.expected);
    unlink(path.c_str());
    unlink(other.c_str());
  }
  // Changed a moment before the list was read: a change right after might
  // keep the same change time, so the list is not kept.
  const std::string fresh = MakeFile("fresh");
  ASSERT_EQ(0, lsetxattr(fresh.c_str(), "user.a", "1", 1, 0));
  Note(fresh, kNoted);
  EXPECT_EQ(Listed(fresh), (std::vector<std::string>{"a"}));
  // Another item is never listed from it.
  const std::string second = MakeFile("second");
  LetChangesSettle();
  Note(fresh, kNoted);
  EXPECT_EQ(Listed(second), (std::vector<std::string>{}));
}

}  // namespace
