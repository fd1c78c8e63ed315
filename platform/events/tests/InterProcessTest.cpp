// Two real processes exchange Apple events over the registry's sockets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "AETransport.h"
#include "AppleEvents.h"
#include "ProcessClock.h"
#include "Processes.h"

namespace {

constexpr OSType kServerSig = FourCC("Srvr");
// fork gives the server its own copy. The test process learns the value by sending 'cnt ' and
// reading ServerCount's reply.
int gEchoes = 0;  // in the server process: echo events handled

// The "got " prefix shows that the answer was made by the handler and is not the request's own
// text coming back.
OSErr ServerEcho(const AppleEvent* event, AppleEvent* reply, SRefCon) {
  ++gEchoes;
  char buf[64];
  Size size = 0;
  OSErr e = AEGetParamPtr(event, keyDirectObject, typeUTF8Text, nullptr, buf, sizeof buf, &size);
  if (e != noErr) return e;
  std::string answer = "got " + std::string(buf, size_t(size));
  return AEPutParamPtr(reply, keyDirectObject, typeUTF8Text, answer.data(), Size(answer.size()));
}

OSErr ServerCount(const AppleEvent*, AppleEvent* reply, SRefCon) {
  SInt32 n = gEchoes;
  return AEPutParamPtr(reply, keyDirectObject, typeSInt32, &n, 4);
}

bool gQuitting = false;  // in the server process: 'quit' received

// Serves both kinds of server: the flag ends RunClassicLoop, and the call ends
// RunApplicationEventLoop.
OSErr ServerQuit(const AppleEvent*, AppleEvent*, SRefCon) {
  gQuitting = true;
  QuitApplicationEventLoop();
  return noErr;
}

// The classic main loop: WaitNextEvent hands Apple events out as high-level events.
void RunClassicLoop() {
  while (!gQuitting) {
    EventRecord event;
    // The sleep is in ticks, so 120 is two seconds. Other events, such as updates, are dropped
    // here. The quit handler runs inside AEProcessAppleEvent, so the loop's condition sees the
    // flag right after it.
    if (WaitNextEvent(everyEvent, &event, 120, nullptr) && event.what == kHighLevelEvent)
      (void)AEProcessAppleEvent(&event);
  }
}

// A window that always needs drawing and is never drawn.
char gUndrawnWindow;
// The address of a static gives a handle that is not null and is unlike any other object's.
WindowRef UndrawnWindow() { return reinterpret_cast<WindowRef>(&gUndrawnWindow); }

// Forks a server that registers, serves events until 'quit', and exits.
pid_t StartServer(uid_t runAs, bool classicLoop = false, bool undrawnWindow = false) {
  pid_t pid = fork();
  // The parent leaves here, with the child's pid or -1 if fork failed. The child never returns
  // from this function.
  if (pid != 0) return pid;
  UseRealClock();
  if (undrawnWindow) SetEventLoopUpdateSource(UndrawnWindow);
  // The user changes before registration, so what registration creates belongs to that user. A
  // runAs of 0 means keeping the current one.
  if (runAs != 0 && setuid(runAs) != 0) _exit(3);
  (void)AEInstallEventHandler(FourCC("test"), FourCC("echo"), ServerEcho, nullptr, false);
  (void)AEInstallEventHandler(FourCC("test"), FourCC("cnt "), ServerCount, nullptr, false);
  (void)AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, ServerQuit, nullptr, false);
  // Handlers are installed first because tests take registration as the sign that the server is
  // ready and may send at once.
  if (RegisterProcess("Server", kServerSig, FourCC("APPL"), "/bin/server") != noErr) _exit(2);
  if (classicLoop) RunClassicLoop();
  else RunApplicationEventLoop();
  UnregisterProcess();
  // Leaves without running exit handlers or flushing buffers copied from the test program, and
  // without going on to the remaining tests.
  _exit(0);
}

// Polls 500 times at 10 ms, about 5 seconds in all; false means the server did not show up in that
// time.
bool WaitForRegistration(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    ProcessSerialNumber psn;
    if (GetProcessForPID(pid, &psn) == noErr) return true;
    usleep(10000);
  }
  return false;
}

// Builds the event, sends it and waits for the reply. The first error skips the remaining steps
// and is returned after the cleanup; answer may be null when the text does not matter.
OSErr SendEcho(pid_t pid, const std::string& text, std::string* answer) {
  AEAddressDesc target;
  SInt32 p = pid;
  OSErr e = AECreateDesc(typeKernelProcessID, &p, 4, &target);
  AppleEvent event, reply;
  AEInitializeDesc(&reply);
  if (e == noErr) e = AECreateAppleEvent(FourCC("test"), FourCC("echo"), &target, kAutoGenerateReturnID, 0, &event);
  if (e == noErr) e = AEPutParamPtr(&event, keyDirectObject, typeUTF8Text, text.data(), Size(text.size()));
  // The timeout is in ticks: 600 is ten seconds.
  if (e == noErr) e = AESend(&event, &reply, kAEWaitReply, kAENormalPriority, 600, nullptr, nullptr);
  if (e == noErr && answer != nullptr) {
    char buf[64];
    Size size = 0;
    e = AEGetParamPtr(&reply, keyDirectObject, typeUTF8Text, nullptr, buf, sizeof buf, &size);
    if (e == noErr) *answer = std::string(buf, size_t(size));
  }
  AEDisposeDesc(&reply);
  AEDisposeDesc(&event);
  AEDisposeDesc(&target);
  return e;
}

struct InterProcess : ::testing::Test {
  std::string folder;
  void SetUp() override {
    char tmpl[] = "/tmp/talvane-ipc-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    // mkdtemp creates the folder for its owner alone, which would shut out the processes that
    // switch to another user.
    chmod(tmpl, 0755);
    folder = std::string(tmpl) + "/procs";
    // Set before a test forks, so the children inherit the same registry. A fresh folder per test
    // keeps servers of other tests out of the lookups.
    ASSERT_EQ(noErr, SetProcessRegistryFolder(folder));
  }
  // Six characters are the length of "/procs", so the whole temporary folder goes. The "!" uses
  // the result of system, which a cast to void alone may not do for a function marked as must-use.
  void TearDown() override { (void)!system(("rm -rf " + folder.substr(0, folder.size() - 6)).c_str()); }
  void Quit(pid_t pid) {
    ProcessSerialNumber psn{0, UInt32(pid)};
    EXPECT_EQ(noErr, QuitProcess(&psn));
    int status = 0;
    // Collects the child as well as waiting for it, so no zombie keeps the pid in use when a test
    // goes on to look for it.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // Status 0 is reached after the loop ended and the server unregistered; 2 and 3 are its early
    // failures.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
};

TEST_F(InterProcess, EventWithParameterGetsItsReplyAndRegistryKnowsTheServer) {
  pid_t server = StartServer(0);
  ASSERT_TRUE(WaitForRegistration(server));
  ProcessSerialNumber psn;
  ASSERT_EQ(noErr, FindProcessBySignature(kServerSig, &psn));
  EXPECT_EQ(UInt32(server), psn.lowLongOfPSN);
  Str31 name;
  ProcessInfoRec info{sizeof info, name};
  ASSERT_EQ(noErr, GetProcessInformation(&psn, &info));
  EXPECT_EQ(kServerSig, info.processSignature);
  // A Pascal string: the first byte is the length, here 6, and the text follows it.
  EXPECT_EQ("Server", std::string(reinterpret_cast<char*>(name + 1), name[0]));
  std::string answer;
  ASSERT_EQ(noErr, SendEcho(server, "hello", &answer));
  EXPECT_EQ("got hello", answer);
  Quit(server);
  // Gone from the registry once it has quit.
  EXPECT_EQ(procNotFound, FindProcessBySignature(kServerSig, &psn));
  EXPECT_EQ(procNotFound, SendEcho(server, "late", nullptr));
}

TEST_F(InterProcess, ClassicLoopServesEventsThroughWaitNextEvent) {
  pid_t server = StartServer(0, true);
  ASSERT_TRUE(WaitForRegistration(server));
  std::string answer;
  ASSERT_EQ(noErr, SendEcho(server, "classic", &answer));
  EXPECT_EQ("got classic", answer);
  Quit(server);
}

TEST_F(InterProcess, AWindowWaitingForItsUpdateNeverHoldsBackAppleEvents) {
  // Its update comes on every call, but a high-level event comes first.
  pid_t server = StartServer(0, true, true);
  ASSERT_TRUE(WaitForRegistration(server));
  std::string answer;
  // If updates went first, the echo would never be handed out and this call would run into its
  // timeout.
  ASSERT_EQ(noErr, SendEcho(server, "first", &answer));
  EXPECT_EQ("got first", answer);
  Quit(server);
}

TEST_F(InterProcess, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes as two users";
  // The server and the sender below get two different users, neither of them root, so neither
  // acceptance rule applies between them.
  pid_t server = StartServer(65534);
  ASSERT_TRUE(WaitForRegistration(server));
  pid_t other = fork();
  if (other == 0) {
    if (setuid(65533) != 0) _exit(3);
    OSErr e = SendEcho(server, "intruder", nullptr);
    // The verdict travels in the exit status, because a failed expectation in a forked child would
    // not reach this test.
    _exit(e == connectionInvalid ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(other, waitpid(other, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Root is accepted, and the refused event never reached a handler.
  std::string answer;
  ASSERT_EQ(noErr, SendEcho(server, "root", &answer));
  EXPECT_EQ("got root", answer);
  AEAddressDesc target;
  SInt32 p = server;
  ASSERT_EQ(noErr, AECreateDesc(typeKernelProcessID, &p, 4, &target));
  AppleEvent count, reply;
  ASSERT_EQ(noErr, AECreateAppleEvent(FourCC("test"), FourCC("cnt "), &target, kAutoGenerateReturnID, 0, &count));
  ASSERT_EQ(noErr, AESend(&count, &reply, kAEWaitReply, kAENormalPriority, 600, nullptr, nullptr));
  SInt32 n = -1;
  ASSERT_EQ(noErr, AEGetParamPtr(&reply, keyDirectObject, typeSInt32, nullptr, &n, 4, nullptr));
  // One echo, from root. If the refused event had reached ServerEcho, the count would be 2.
  EXPECT_EQ(1, n);
  AEDisposeDesc(&reply);
  AEDisposeDesc(&count);
  AEDisposeDesc(&target);
  Quit(server);
}

TEST(AEPeerRule, OwnUserOrRootOnly) {
  struct Case { uid_t peer, own; bool accepted; };
  // The pair 1000 and 0 shows that the rule is one-sided: root may reach any user, but a process
  // running as root still refuses an ordinary one.
  for (Case c : {Case{1000, 1000, true}, Case{0, 1000, true}, Case{1001, 1000, false},
                 Case{1000, 0, false}, Case{0, 0, true}})
    EXPECT_EQ(c.accepted, AEPeerIsAccepted(c.peer, c.own)) << c.peer << " " << c.own;
}

}  // namespace

namespace {

TEST_F(InterProcess, LaunchedProgramGetsTheDocumentAsOneArgument) {
  std::string dir = folder.substr(0, folder.size() - 6);
  std::string out = dir + "/args";
  std::string script = dir + "/prog.sh";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(nullptr, f);
  // The script writes a "|" after each argument, so a document split in two would show as two
  // pieces. fprintf turns %%s into the %s that the script's printf uses.
  fprintf(f, "#!/bin/sh\nprintf '%%s|' \"$@\" > '%s'\n", out.c_str());
  fclose(f);
  chmod(script.c_str(), 0755);
  // The space, semicolon and $HOME would be split or expanded if a shell read this name as part of
  // a command line.
  std::string doc = dir + "/My Doc; rm -rf $HOME.talvane";
  pid_t pid = 0;
  ASSERT_EQ(noErr, LaunchProgramWithDocument(script, doc, &pid));
  std::string got;
  // The program runs on its own, so its output is polled for. An empty file counts as not yet
  // written, since the shell creates it before printf fills it.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    usleep(10000);
    FILE* in = fopen(out.c_str(), "r");
    if (in == nullptr) continue;
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, in);
    fclose(in);
    got.assign(buf, n);
  }
  EXPECT_EQ(doc + "|", got);
  EXPECT_EQ(fnfErr, LaunchProgramWithDocument(dir + "/missing", "", &pid));
}

}  // namespace
