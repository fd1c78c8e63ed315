/*
 * Exercises the macOS-style ACL calls on real items in a temporary folder: reading, setting from
 * text, clearing with an empty ACL, and the variants for links. One helper turns an item's ACL
 * into text so that results compare as plain strings, and another installs text as an ACL. The
 * installing helper can skip or fail, which returns only from the helper, so a test looks at its
 * own state after the first such call.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "MacAcl.h"
#include "MetaSandbox.h"

namespace {

class MacAcl : public MetaSandbox {
 protected:
  // Text of the extended ACL of `path`, or "none" (with errno kept) when absent.
  static std::string ExtendedText(const std::string& path) {
    acl_t acl = acl_get_link_np(path.c_str(), ACL_TYPE_EXTENDED);
    // ENOENT stands both for an item without an ACL and for a missing item, so a wrong path reads
    // as "none" too.
    if (acl == nullptr) return errno == ENOENT ? "none" : "error";
    char* text = acl_to_text(acl, nullptr);
    std::string out = text ? text : "error";
    acl_free(text);
    acl_free(acl);
    return out;
  }

  static mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(0, ::lstat(path.c_str(), &st));
    return st.st_mode & 07777;
  }

  // Sets `text` as the extended ACL; skips the test where the file system
  // takes no ACLs.
  static void SetExtended(const std::string& path, const char* text) {
    acl_t acl = acl_from_text(text);
    ASSERT_NE(nullptr, acl) << text;
    const int rc = acl_set_file(path.c_str(), ACL_TYPE_EXTENDED, acl);
    // Kept at once, because freeing the ACL may change errno before it is examined.
    const int err = errno;
    acl_free(acl);
    if (rc != 0 && err == ENOTSUP) GTEST_SKIP() << "no ACLs on this file system";
    ASSERT_EQ(0, rc) << strerror(err);
  }
};

TEST_F(MacAcl, PlainFileHasNoExtendedAcl) {
  const std::string file = MakeFile("plain");
  EXPECT_EQ("none", ExtendedText(file));
  // The read just above leaves ENOENT behind; clearing it proves that the next call sets it
  // itself.
  errno = 0;
  EXPECT_EQ(nullptr, acl_get_file(file.c_str(), ACL_TYPE_EXTENDED));
  EXPECT_EQ(ENOENT, errno);
}

TEST_F(MacAcl, TextRoundTripsAndClearingKeepsTheMode) {
  const std::string file = MakeFile("shared");
  ASSERT_EQ(0, ::chmod(file.c_str(), 0640));
  SetExtended(file, "user:65534:r--,group:65534:rw-");
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string text = ExtendedText(file);
  EXPECT_NE(std::string::npos, text.find("user:")) << text;
  EXPECT_NE(std::string::npos, text.find("group:")) << text;
  EXPECT_EQ(std::string::npos, text.find("other")) << "mode entries stay out: " << text;

  // The text read back sets the same ACL on another file.
  const std::string copy = MakeFile("copy");
  SetExtended(copy, text.c_str());
  EXPECT_EQ(text, ExtendedText(copy));

  // An empty ACL clears it and leaves the owner's and others' bits alone.
  acl_t empty = acl_init(0);
  ASSERT_EQ(0, acl_set_file(file.c_str(), ACL_TYPE_EXTENDED, empty));
  acl_free(empty);
  EXPECT_EQ("none", ExtendedText(file));
  // On Linux the group bits of a file with an extended ACL show the ACL's mask, so they are
  // checked apart from the rest: 0640 & 0707 is 0600.
  EXPECT_EQ(0600, ModeOf(file) & 0707);
  // A mask wide enough for the rw- entry would read 0060; 0040 shows that the group's own
  // permission is back.
  EXPECT_EQ(0040, ModeOf(file) & 0070) << "group bits back to the group entry";
}

TEST_F(MacAcl, EmptyAclOnAPlainFileChangesNothing) {
  const std::string file = MakeFile("keep");
  ASSERT_EQ(0, ::chmod(file.c_str(), 0751));
  acl_t empty = acl_init(0);
  EXPECT_EQ(0, acl_set_file(file.c_str(), ACL_TYPE_EXTENDED, empty));
  acl_free(empty);
  EXPECT_EQ(0751, ModeOf(file));
}

TEST_F(MacAcl, SymbolicLinkAnswersAsItemWithoutAcl) {
  const std::string target = MakeFile("target");
  SetExtended(target, "user:65534:r--");
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string link = MakeLink("link", "target");
  EXPECT_EQ("none", ExtendedText(link)) << "the link's own ACL, not the target's";

  acl_t empty = acl_init(0);
  EXPECT_EQ(0, acl_set_link_np(link.c_str(), ACL_TYPE_EXTENDED, empty));
  acl_free(empty);
  acl_t some = acl_from_text("user:65534:r--");
  // A link takes the empty ACL, as there is nothing to store, but refuses one with entries.
  EXPECT_EQ(-1, acl_set_link_np(link.c_str(), ACL_TYPE_EXTENDED, some));
  EXPECT_EQ(EOPNOTSUPP, errno);
  acl_free(some);
  EXPECT_NE("none", ExtendedText(target)) << "the target keeps its ACL";
}

TEST_F(MacAcl, MissingItemIsAnError) {
  errno = 0;
  EXPECT_EQ(nullptr, acl_get_link_np(Path("gone").c_str(), ACL_TYPE_EXTENDED));
  EXPECT_EQ(ENOENT, errno);
  acl_t empty = acl_init(0);
  // Writing tells a missing item from one without an ACL: even an empty ACL fails here.
  EXPECT_EQ(-1, acl_set_link_np(Path("gone").c_str(), ACL_TYPE_EXTENDED, empty));
  acl_free(empty);
}

}  // namespace
