// Apple events from another process: the sender tool talks to this process,
// registered as the application, over its Apple-event socket. Two documents
// in one 'odoc' open in turn and are listed in the Window menu in title
// order; 'pdoc' is answered -1708; another user's event is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AETransport.h"
#include "AppFixture.h"
#include "PlainDocumentWindow.h"
#include "ProgramSupport.h"
#include "Processes.h"
#include "SampleDocument.h"

namespace {

struct InterProcessApp : AppTest {
  std::string documents = sandbox.Home() + "/Documents";

  void SetUp() override {
    AppTest::SetUp();
    UseRealClock();
    ResetEventLoopForTesting();
    UseGestaltSystem();
    ASSERT_TRUE(SetUpMenuBar());
    InstallAppleEventHandlers();
    InstallDocumentWindowsUI(PlainDocumentWindowsUI());
    ASSERT_EQ(0, chmod(sandbox.Root().c_str(), 0755));  // another user reaches the sockets
    ASSERT_EQ(noErr, RegisterProcess("Talvane", kTalvaneSignature, FourCC("APPL"), "/Applications/Talvane"));
    std::filesystem::create_directories(documents);
  }
  void TearDown() override {
    UnregisterProcess();
    (void)CloseAllWindows();
    AppTest::TearDown();
  }

  std::string Document(const std::string& name) {
    const std::string volume = sandbox.AddFolderVolume("Data " + name);
    std::filesystem::create_directories(volume + "/A");
    std::filesystem::create_directories(volume + "/B");
    const std::string doc = MakeSampleDocument(documents, name, kSyncKindNoMaster, volume + "/A", volume + "/B", false);
    EXPECT_FALSE(doc.empty());
    return doc;
  }

  // Runs `argv` as another process while this one serves its events; its
  // exit status (-1 when it did not end in time) and output.
  int RunServing(const std::vector<std::string>& argv, std::string* output) {
    const std::string outPath = sandbox.Root() + "/sender.out";
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      (void)DoEvent();
    }
    std::ifstream in(outPath);
    *output = std::string(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> Sender(const std::vector<std::string>& words) {
    std::vector<std::string> argv{TALVANE_SEND_PROGRAM, "--machine-root=" + sandbox.Root(), "--wait=10"};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }
};

TEST_F(InterProcessApp, TwoDocumentsOpenInTurnAndAreListedInTitleOrder) {
  const std::string beta = Document("Beta"), alpha = Document("Alpha");
  std::string out;
  ASSERT_EQ(0, RunServing(Sender({"odoc", beta, alpha}), &out)) << out;
  EXPECT_EQ("'odoc' answered 0\n", out);
  EXPECT_EQ(2u, CountQueuedEvents());
  EXPECT_EQ(0, CountDocumentWindows());
  ProcessQueuedEvents();
  ASSERT_EQ(1, CountDocumentWindows());
  EXPECT_EQ("Beta", GetWindowTitleUTF8(GetDocumentWindow(1)));
  ProcessQueuedEvents();
  ASSERT_EQ(2, CountDocumentWindows());
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta"}), WindowMenuDocuments());
  EXPECT_EQ("Alpha", GetWindowTitleUTF8(FrontWindow()));
  // Opening an open document again brings its window forward, no second window.
  ASSERT_EQ(0, RunServing(Sender({"odoc", beta}), &out)) << out;
  ProcessQueuedEvents();
  EXPECT_EQ(2, CountDocumentWindows());
  EXPECT_EQ("Beta", GetWindowTitleUTF8(FrontWindow()));
}

TEST_F(InterProcessApp, PrintDocumentsIsAnsweredNotHandled) {
  std::string out;
  EXPECT_EQ(1, RunServing(Sender({"pdoc"}), &out));
  EXPECT_EQ("'pdoc' answered -1708\n", out);
  EXPECT_EQ(0u, CountQueuedEvents());
}

TEST_F(InterProcessApp, AnEventFromAnotherUserIsRefusedAndQueuesNothing) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
  const int refusedBefore = AERefusedCount();
  std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  for (const std::string& w : Sender({"quit"})) argv.push_back(w);
  std::string out;
  EXPECT_EQ(2, RunServing(argv, &out)) << out;
  EXPECT_GT(AERefusedCount(), refusedBefore);
  EXPECT_EQ(0u, CountQueuedEvents());
  // The same event from this user is taken.
  EXPECT_EQ(0, RunServing(Sender({"quit"}), &out)) << out;
  EXPECT_EQ(1u, CountQueuedEvents());
}

}  // namespace
