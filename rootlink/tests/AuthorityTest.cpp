// Which tools may be run as root: only those nobody but root can change.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Authority.h"
#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Each case builds a small application bundle under a sandbox root, spoils at most one path in it
// by owner or by mode, and asks IsTrustedRootTool about the privset script inside. SetUp must run
// as root to make root-owned files, and a skip there keeps the test body from running. A separate
// test covers paths refused for what they are: a link, a missing file, a relative path.
struct TrustCase {
  const char* what;
  const char* changed;  // path below the bundle ("" the bundle) given to a user or made writable; null: none
  bool byOwner;         // true: chown to a user; false: chmod o+w
  bool trusted;
};

class TrustedTools : public ::testing::TestWithParam<TrustCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make root-owned and user-owned tools";
    fs::create_directories(Bundle() + "/Contents/SharedSupport");
    std::ofstream(Bundle() + "/Contents/SharedSupport/privset") << "#!/bin/sh\n";
    // A file made by ofstream has no execute bit and a mode that hangs on the umask, so the mode
    // is set outright.
    chmod((Bundle() + "/Contents/SharedSupport/privset").c_str(), 0755);
  }
  std::string Bundle() const { return sandbox_.Path("/Applications/Talvane.app"); }
  SandboxRoot sandbox_;
};

TEST_P(TrustedTools, ToolAndItsFoldersUpToTheBundleMustBeRootsAlone) {
  const TrustCase& c = GetParam();
  if (c.changed != nullptr) {
    const std::string path = Bundle() + c.changed;
    // 65534 is neither root's user nor its group, and the tool's content and mode stay as SetUp
    // left them.
    if (c.byOwner) ASSERT_EQ(0, lchown(path.c_str(), 65534, 65534));
    else ASSERT_EQ(0, chmod(path.c_str(), 0757));
  }
  std::string why;
  EXPECT_EQ(c.trusted, IsTrustedRootTool(Bundle() + "/Contents/SharedSupport/privset", &why)) << c.what << ": " << why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedTools,
    ::testing::Values(TrustCase{"all root's", nullptr, true, true},
                      TrustCase{"tool of a user", "/Contents/SharedSupport/privset", true, false},
                      TrustCase{"tool writable by others", "/Contents/SharedSupport/privset", false, false},
                      TrustCase{"folder of a user", "/Contents/SharedSupport", true, false},
                      TrustCase{"bundle of a user", "", true, false},
                      TrustCase{"contents writable by others", "/Contents", false, false}));

TEST(TrustedTool, LinkOrMissingToolIsNotTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  SandboxRoot sandbox;
  const std::string link = sandbox.Path("/Library/tool");
  // The target is normally root's own program, so a refusal has to come from the link itself.
  fs::create_symlink("/bin/true", link);
  EXPECT_FALSE(IsTrustedRootTool(link, nullptr));
  EXPECT_FALSE(IsTrustedRootTool(sandbox.Path("/Library/none"), nullptr));
  EXPECT_FALSE(IsTrustedRootTool("relative/tool", nullptr));
}

}  // namespace
