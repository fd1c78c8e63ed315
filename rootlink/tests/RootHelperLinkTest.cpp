// The application's side, run as an unprivileged user, against the
// set-user-ID root helper in a sandbox root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <signal.h>
#include <sys/wait.h>

#include "HelperSandbox.h"

namespace fs = std::filesystem;

namespace {

class RootHelperLink : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!HelperSandbox::CanRun(&why)) GTEST_SKIP() << why;
    box_ = std::make_unique<HelperSandbox>();
  }
  void TearDown() override { box_.reset(); }
  std::unique_ptr<HelperSandbox> box_;
};

TEST_F(RootHelperLink, HelperAttachesAsRootToOneBlockOfTheUser) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "connect", "show", "disconnect"});
  ASSERT_EQ("alias ok", StepLine(lines, "alias"));
  ASSERT_EQ(0u, StepLine(lines, "connect").rfind("connect ok", 0)) << StepLine(lines, "connect");
  const std::string show = StepLine(lines, "show");
  EXPECT_NE(std::string::npos, show.find("identity=Talvane 6.8.2 ready=1")) << show;
  EXPECT_NE(std::string::npos, show.find("helperUid=65534 helperEuid=0 ownerUid=-1")) << show;
  EXPECT_NE(std::string::npos, show.find("size=65536 mode=600 uid=65534")) << show;
  EXPECT_TRUE(std::regex_search(show, std::regex(" name=[0-9]{10} "))) << show;
  // Disconnected: the helper keeps running, the block file is gone.
  EXPECT_EQ(1u, box_->HelperPids().size());
  EXPECT_TRUE(box_->BlockFiles().empty());
}

TEST_F(RootHelperLink, OneBlockFileExistsWhileAttached) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "connect", "running", "show"});
  ASSERT_EQ(0u, StepLine(lines, "connect").rfind("connect ok", 0));
  EXPECT_EQ("running yes", StepLine(lines, "running"));
  // The client has ended without deleting its block: the helper lets it go.
  EXPECT_EQ(1u, box_->BlockFiles().size());
}

TEST_F(RootHelperLink, QuitEndsTheHelperAndRemovesTheBlock) {
  const auto lines = box_->RunClient(kTestUser, {"alias", "connect", "quit"});
  ASSERT_EQ(0u, StepLine(lines, "connect").rfind("connect ok", 0));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
  EXPECT_TRUE(box_->BlockFiles().empty());
}

TEST_F(RootHelperLink, RunningHelperAttachesAgainAfterDisconnect) {
  ASSERT_EQ(0u, StepLine(box_->RunClient(kTestUser, {"alias", "connect", "disconnect"}), "connect")
                    .rfind("connect ok", 0));
  ASSERT_EQ(1u, box_->HelperPids().size());
  const auto lines = box_->RunClient(kTestUser, {"connect", "show", "quit"});
  EXPECT_EQ(0u, StepLine(lines, "connect").rfind("connect ok", 0)) << StepLine(lines, "connect");
  EXPECT_NE(std::string::npos, StepLine(lines, "show").find("ready=1"));
  EXPECT_TRUE(box_->WaitForNoHelper(5));
}

TEST_F(RootHelperLink, SecondUserIsRefusedAndLeavesNothing) {
  ASSERT_EQ(0u, StepLine(box_->RunClient(kTestUser, {"alias", "connect", "disconnect"}), "connect")
                    .rfind("connect ok", 0));
  const auto lines = box_->RunClient(kOtherTestUser, {"connect"});
  EXPECT_EQ(0u, StepLine(lines, "connect").rfind("connect fail", 0)) << StepLine(lines, "connect");
  EXPECT_TRUE(box_->BlockFiles().empty());
  EXPECT_EQ(1u, box_->HelperPids().size());
}

TEST_F(RootHelperLink, PlantedLinkIsNeitherMappedNorFollowed) {
  // Another user's file, and a link to it in the temp folder under a block name.
  const std::string victim = box_->Sandbox().Path("/Library/victim");
  const std::string bytes(65536, 'k');
  std::ofstream(victim) << bytes;
  ASSERT_EQ(0, chown(victim.c_str(), kTestUser, kTestUser));
  // And a block-sized file of another user under a block name.
  const std::string foreign = box_->TempFolder() + "/4000000001";
  std::ofstream(foreign) << bytes;
  ASSERT_EQ(0, chown(foreign.c_str(), kOtherTestUser, kOtherTestUser));
  const std::string link = box_->TempFolder() + "/4000000000";
  fs::create_symlink(victim, link);
  ASSERT_EQ(0, lchown(link.c_str(), kTestUser, kTestUser));
  const auto lines = box_->RunClient(kTestUser, {"alias", "connect", "disconnect", "open=" + link,
                                                 "odoc=" + link, "odoc=" + foreign, "wait=600"});
  EXPECT_EQ("open fail", StepLine(lines, "open"));
  for (const std::string& path : {victim, foreign}) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, text) << path;
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(1u, box_->HelperPids().size());
}
}  // namespace

namespace {

TEST(RootHelperSetUID, MachineRootComesFromTheRootOwnedFileNotTheCommandLine) {
  std::string why;
  if (!HelperSandbox::CanRun(&why)) GTEST_SKIP() << why;
  HelperSandbox box;
  char other[] = "/tmp/talvane-other-root-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(other));
  chmod(other, 0777);
  const std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" + box.HelperProgram() +
                              "' --machine-root=" + other + " >/dev/null 2>&1 &";
  ASSERT_EQ(0, system(command.c_str()));
  // The helper registers itself under the root it was given by its file.
  const fs::path registry = box.Sandbox().Path("/.talvane_tmp/.talvane_processes");
  bool registered = false;
  for (int i = 0; i < 100 && !registered; ++i) {
    usleep(50000);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(registry, ec))
      registered = registered || e.path().extension() == ".proc";
  }
  EXPECT_TRUE(registered);
  EXPECT_TRUE(fs::is_empty(other));
  box.KillHelpers();
  fs::remove_all(other);
}

}  // namespace

namespace {

TEST(RootHelperDaemon, DaemonStartsTheHelperForTheUserWithTheLaunchRequest) {
  std::string why;
  if (!HelperSandbox::CanRun(&why)) GTEST_SKIP() << why;
  HelperSandbox box;
  const std::string record = box.Sandbox().Path("/Library/request");
  const std::string helperBundle = box.SharedSupport() + "/TalvaneHelper.app";
  int out[2];
  ASSERT_EQ(0, pipe(out));
  const pid_t daemon = fork();
  if (daemon == 0) {
    dup2(out[1], STDOUT_FILENO);
    const std::string args[] = {"--machine-root=" + box.Sandbox().Root(), "--label=org.talvane.talvanehelper",
                                "--record=" + record, "--version=Talvane 6.8.2", "--helper=" + helperBundle};
    execl(TALVANE_DAEMON_PROGRAM, TALVANE_DAEMON_PROGRAM, args[0].c_str(), args[1].c_str(), args[2].c_str(),
          args[3].c_str(), args[4].c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char ready[8] = {};
  ASSERT_GT(read(out[0], ready, sizeof ready - 1), 0);
  close(out[0]);

  const auto lines = box.RunClient(kTestUser, {"daemon=on", "alias", "connect", "show", "quit"});
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  EXPECT_EQ("daemon on", StepLine(lines, "daemon"));
  const std::string connect = StepLine(lines, "connect");
  ASSERT_EQ(0u, connect.rfind("connect ok ", 0)) << connect;
  const std::string block = connect.substr(11);
  const std::string show = StepLine(lines, "show");
  EXPECT_NE(std::string::npos, show.find("identity=Talvane 6.8.2 ready=1")) << show;
  EXPECT_NE(std::string::npos, show.find("helperEuid=0")) << show;
  // The daemon heard the version request, then the launch naming the block.
  std::ifstream launch(record + ".2", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(launch)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(fs::exists(record + ".1"));
  EXPECT_NE(std::string::npos, bytes.find("<string>" + block + "</string>"));
  EXPECT_NE(std::string::npos, bytes.find("<string>" + helperBundle + "</string>"));
  EXPECT_TRUE(box.WaitForNoHelper(5));
  EXPECT_TRUE(box.BlockFiles().empty());
}

}  // namespace

namespace {

// A block file of the test user, as the application makes it.
void MakeUserBlock(const std::string& path) {
  std::ofstream(path, std::ios::binary) << std::string(kSharedMemLength, '\0');
  ASSERT_EQ(0, chown(path.c_str(), kTestUser, kTestUser));
  ASSERT_EQ(0, chmod(path.c_str(), 0600));
}

SharedMemBlock ReadBlock(const std::string& path) {
  SharedMemBlock block{};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&block), sizeof block);
  return block;
}

TEST_F(RootHelperLink, OpenDocumentsOfTwoBlocksAttachesToTheSecond) {
  const std::string a = box_->TempFolder() + "/4000000010", b = box_->TempFolder() + "/4000000011";
  MakeUserBlock(a);
  MakeUserBlock(b);
  // The client stays alive while the test looks, so the helper keeps its block.
  std::string command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" + box_->Bundle() +
                        "/Contents/MacOS/Talvane' --machine-root=" + box_->Sandbox().Root() +
                        " alias connect disconnect odoc2=" + a + "," + b + " wait=3000";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char line[512];
  bool sent = false;
  while (!sent && std::fgets(line, sizeof line, p)) sent = std::string(line).rfind("odoc2 0", 0) == 0;
  ASSERT_TRUE(sent);
  SharedMemBlock first{}, second{};
  for (int i = 0; i < 100; ++i) {
    usleep(20000);
    first = ReadBlock(a);
    second = ReadBlock(b);
    if (second.ready == 1) break;
  }
  EXPECT_EQ(1u, first.ready);
  EXPECT_EQ(1u, first.request.done);  // let go for the second
  EXPECT_EQ(1u, second.ready);
  EXPECT_EQ(0u, second.request.done);  // still attached
  while (std::fgets(line, sizeof line, p)) {
  }
  pclose(p);
}

}  // namespace
