// The client of the privileged helper daemon against the test daemon on a
// sandbox socket, and the install tool's output protocol.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BetterAuthorizationSampleLib.h"
#include "KPPrefsCore.h"
#include "RHLaunch.h"
#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Most tests here fork the test daemon on a socket below the fixture's sandbox root, call the
// client, and then check either the returned status or the request bytes the daemon recorded.
// Connections are numbered from 1, so the file suffix tells which request of a sequence is being
// read. The remaining tests need no daemon: they check status mapping, the base 52 proof text, the
// job property list, and the install tool's output lines, which a shell script written on the spot
// produces.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives null when the text does not parse. The caller owns the result and releases it. The cast is
// unchecked, so the text must hold a dictionary at its top level.
CFDictionaryRef ParseDict(const std::string& xml) {
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(xml.data()), CFIndex(xml.size()));
  CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  return static_cast<CFDictionaryRef>(p);
}

std::string StringIn(CFDictionaryRef dict, const std::string& key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  char buf[2048] = {};
  if (v == nullptr || !CFStringGetCString(static_cast<CFStringRef>(v), buf, sizeof buf, kCFStringEncodingUTF8))
    return "<none>";
  return buf;
}

class DaemonClient : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so no daemon is left behind. The sandbox is a member and is
  // destroyed later than this, so the daemon ends before its root goes.
  void TearDown() override { StopDaemon(); }
  std::string Record() const { return sandbox_.Path("/Library/request"); }
  std::string Label() const { return HelperDaemonLabel(); }
  // Starts the test daemon; it ends after `count` connections.
  void StartDaemon(const std::string& reply = "", const std::string& version = kTalvaneIdentity, int count = 10) {
    int out[2];
    // The pipe carries the daemon's "ready" line. The daemon prints it after listen, so a client
    // call made once StartDaemon returns finds the socket there.
    ASSERT_EQ(0, pipe(out));
    daemon_ = fork();
    if (daemon_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const std::string root = "--machine-root=" + sandbox_.Root();
      const std::string label = "--label=" + Label();
      const std::string record = "--record=" + Record();
      const std::string ver = "--version=" + version;
      const std::string rep = "--reply=" + reply;
      const std::string cnt = "--count=" + std::to_string(count);
      execl(TALVANE_DAEMON_PROGRAM, TALVANE_DAEMON_PROGRAM, root.c_str(), label.c_str(), record.c_str(), ver.c_str(),
            rep.c_str(), cnt.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // With the parent's copy of the write end closed, a daemon that dies before it is ready makes
    // the read return 0, and the assertion fails instead of waiting forever.
    close(out[1]);
    char line[16] = {};
    ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
    close(out[0]);
    ASSERT_EQ(std::string("ready\n"), line);
  }
  void StopDaemon() {
    // Testing for more than 0 also keeps the -1 of a failed fork away from kill, where it would
    // address every process the user may signal.
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      // Until it is reaped, a daemon that already ended by its count keeps its pid, so the signal
      // above cannot reach a stranger.
      waitpid(daemon_, nullptr, 0);
    }
    daemon_ = 0;
  }
  SandboxRoot sandbox_;
  pid_t daemon_ = 0;
};

TEST_F(DaemonClient, LaunchSendsTheVersionRequestThenTheLaunchRequest) {
  StartDaemon();
  const std::string helper = "/Applications/Talvane.app/Contents/SharedSupport/TalvaneHelper.app";
  const std::string block = sandbox_.Path("/.talvane_tmp/3900000000");
  // No --helper is passed to this daemon, so it checks the proof and answers "Launch OK." without
  // starting a program.
  ASSERT_EQ(0, LaunchTLVHelper(helper, block));

  // First: the 32-byte external form, the length, and exactly the XML of the request.
  const std::string first = ReadAll(Record() + ".1");
  // 36 is the 32 bytes of the external form plus the 4 of the length; anything beyond is the body.
  ASSERT_GT(first.size(), 36u);
  CFMutableDictionaryRef expected =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef k = CFStringCreateWithCString(nullptr, (Label() + ".command").c_str(), kCFStringEncodingUTF8);
  CFStringRef v = CFStringCreateWithCString(nullptr, "GetVersion", kCFStringEncodingUTF8);
  CFDictionarySetValue(expected, k, v);
  CFRelease(k);
  CFRelease(v);
  // The expected text comes from the same property list writer, so the comparison is byte for byte
  // and does not depend on how that writer formats XML.
  CFDataRef xml = CFPropertyListCreateXMLData(nullptr, expected);
  CFRelease(expected);
  const std::string expectedXML(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), size_t(CFDataGetLength(xml)));
  CFRelease(xml);
  const UInt32 n = expectedXML.size();
  // Most significant byte first, whatever the host's order: a length of 300 gives 0, 0, 1, 44.
  const char length[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  EXPECT_EQ(std::string(length, 4), first.substr(32, 4));
  EXPECT_EQ(expectedXML, first.substr(36));

  // Then the launch: command, path, block file and a proof that holds.
  const std::string second = ReadAll(Record() + ".2");
  ASSERT_GT(second.size(), 36u);
  // Each char goes through UInt8 first, since a signed char of 128 or more would spread its sign
  // over the higher bytes. The bytes 0, 0, 2, 10 give 522.
  const UInt32 n2 = (UInt32(UInt8(second[32])) << 24) | (UInt32(UInt8(second[33])) << 16) |
                    (UInt32(UInt8(second[34])) << 8) | UInt8(second[35]);
  EXPECT_EQ(second.size() - 36, n2);
  CFDictionaryRef launch = ParseDict(second.substr(36));
  ASSERT_NE(nullptr, launch);
  // The command, "Path", "f", "c" and "d", and nothing else.
  EXPECT_EQ(5, CFDictionaryGetCount(launch));
  EXPECT_EQ("Launch", StringIn(launch, Label() + ".command"));
  EXPECT_EQ(helper, StringIn(launch, "Path"));
  EXPECT_EQ(block, StringIn(launch, "f"));
  EXPECT_TRUE(VerifyPeerProof(helper, StringIn(launch, "c"), StringIn(launch, "d")));
  // The same "c" and "d" must fail for another path: a proof is bound to the path it was made for.
  EXPECT_FALSE(VerifyPeerProof(helper + "x", StringIn(launch, "c"), StringIn(launch, "d")));
  CFRelease(launch);
}

TEST_F(DaemonClient, LaunchWithoutABlockSendsNoFileAndEachLaunchANewSeed) {
  StartDaemon();
  ASSERT_EQ(0, LaunchTLVHelper("/x/TalvaneHelper.app", ""));
  ASSERT_EQ(0, LaunchTLVHelper("/x/TalvaneHelper.app", ""));
  // Each launch asks for the version first, so requests 1 and 3 are GetVersion and the launches
  // are 2 and 4.
  CFDictionaryRef a = ParseDict(ReadAll(Record() + ".2").substr(36));
  CFDictionaryRef b = ParseDict(ReadAll(Record() + ".4").substr(36));
  ASSERT_TRUE(a && b);
  EXPECT_EQ("<none>", StringIn(a, "f"));
  // Without a block the key "f" is left out altogether, not sent empty, which leaves four entries.
  EXPECT_EQ(4, CFDictionaryGetCount(a));
  EXPECT_NE(StringIn(a, "c"), StringIn(b, "c"));
  CFRelease(a);
  CFRelease(b);
}

TEST_F(DaemonClient, OtherVersionLeadsToAnInstallAndNoLaunch) {
  StartDaemon("", "Talvane 6.8.1");
  EXPECT_EQ(-1, GetRHLaunchToolVersion());
  // No install tool beside this program: the install fails and nothing is launched.
  EXPECT_EQ(coreFoundationUnknownErr, LaunchTLVHelper("/x/TalvaneHelper.app", ""));
  // The direct version call was request 1 and the launch's own version check request 2, so a
  // Launch would have been recorded as 3.
  EXPECT_FALSE(fs::exists(Record() + ".3"));
}

struct ReplyCase {
  const char* reply;
  OSStatus status;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second Test base
// beside the one from DaemonClient.
class DaemonReplies : public DaemonClient, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(DaemonReplies, MalformedAnswersAreRefused) {
  StartDaemon(GetParam().reply);
  EXPECT_EQ(GetParam().status, GetRHLaunchToolVersion()) << GetParam().reply;
}

// Statuses above 100000 carry an errno: 100022 is EINVAL and 100032 is EPIPE. "oversize" claims
// one byte more than the limit, and "binary" has an acceptable length but is not XML. "descriptor"
// is the well-formed reply and shows that the exchange itself works.
INSTANTIATE_TEST_SUITE_P(Cases, DaemonReplies,
                         ::testing::Values(ReplyCase{"empty", 100022}, ReplyCase{"oversize", 100022},
                                           ReplyCase{"binary", coreFoundationUnknownErr},
                                           ReplyCase{"close", 100032}, ReplyCase{"baddescriptor", 100022},
                                           ReplyCase{"descriptor", 0}));

TEST_F(DaemonClient, DescriptorsArriveInPlaceOfTheirNumbers) {
  StartDaemon("descriptor");
  CFMutableDictionaryRef request =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef k = CFStringCreateWithCString(nullptr, (Label() + ".command").c_str(), kCFStringEncodingUTF8);
  CFStringRef v = CFStringCreateWithCString(nullptr, "GetVersion", kCFStringEncodingUTF8);
  CFDictionarySetValue(request, k, v);
  CFRelease(k);
  CFRelease(v);
  CFDictionaryRef response = nullptr;
  ASSERT_EQ(0, SendDaemonRequest(GetAuthority(), kHelperDaemonCommands, Label(), request, &response));
  CFRelease(request);
  CFStringRef key = CFStringCreateWithCString(nullptr, (Label() + ".descriptors").c_str(), kCFStringEncodingUTF8);
  // The list is borrowed from the response, which therefore is released last.
  auto list = static_cast<CFArrayRef>(CFDictionaryGetValue(response, key));
  CFRelease(key);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1, CFArrayGetCount(list));
  SInt32 fd = -1;
  ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(list, 0)), kCFNumberSInt32Type, &fd));
  // F_GETFD fails on a number that is not an open descriptor. Closing it is up to the test, since
  // releasing the response drops just the number.
  EXPECT_NE(-1, fcntl(fd, F_GETFD));
  close(fd);
  CFRelease(response);
}

TEST_F(DaemonClient, UnknownCommandFailsBeforeAnySocket) {
  CFMutableDictionaryRef request =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef k = CFStringCreateWithCString(nullptr, (Label() + ".command").c_str(), kCFStringEncodingUTF8);
  CFStringRef v = CFStringCreateWithCString(nullptr, "Shutdown", kCFStringEncodingUTF8);
  CFDictionarySetValue(request, k, v);
  CFRelease(k);
  CFRelease(v);
  CFDictionaryRef response = nullptr;
  // No daemon listens: a socket would have given ENOENT's connect error instead.
  EXPECT_EQ(100002, SendDaemonRequest(GetAuthority(), kHelperDaemonCommands, Label(), request, &response));
  // A failed request leaves the response null, so there is nothing to release but the request.
  EXPECT_EQ(nullptr, response);
  CFRelease(request);
}

TEST(DaemonStatus, ErrnoAndCancelForms) {
  // 13 gets 100000 added while 104 passes unchanged, so not each errno is shifted. The way back
  // takes the 100000 off again, and also knows Mac codes such as -108, out of memory.
  EXPECT_EQ(100013, StatusFromErrno(13));
  EXPECT_EQ(104, StatusFromErrno(104));
  EXPECT_EQ(13, ErrnoFromStatus(100013));
  EXPECT_EQ(ENOMEM, ErrnoFromStatus(-108));
  EXPECT_EQ(0, ErrnoFromStatus(0));
  // Both ways of saying "cancelled" end as -128, the Mac's user-cancelled code; other statuses
  // pass through.
  EXPECT_EQ(-128, MapCancel(errAuthorizationCanceled));
  EXPECT_EQ(-128, MapCancel(100000 + ECANCELED));
  EXPECT_EQ(-5, MapCancel(-5));
}

TEST(PeerProof, SeedAndHashAreNeverZeroAndRoundTripInBaseFiftyTwo) {
  // 51 is the largest value of one digit and 52 the first of two. The largest 32-bit value,
  // 4294967295, lies between 52^5 (380204032) and 52^6, so six digits are enough.
  for (UInt32 value : {1u, 51u, 52u, 0xFFFFFFFFu}) {
    UInt32 back = 0;
    ASSERT_TRUE(DecodeBase52(EncodeBase52(value), &back));
    EXPECT_EQ(value, back);
    EXPECT_LE(EncodeBase52(value).size(), 6u);
  }
  EXPECT_EQ("b", EncodeBase52(1));
  // The lowest digit comes first, with "a" as 0 and "b" as 1: 52 is 0 + 1 * 52, hence "ab".
  EXPECT_EQ("ab", EncodeBase52(52));
  for (int i = 0; i < 100; ++i) {
    const UInt32 seed = NewPeerProofSeed();
    EXPECT_NE(0u, seed);
    EXPECT_NE(0u, PeerProofHash("/p" + std::to_string(i), seed));
  }
  UInt32 v;
  // Refused are the empty text, a character that is no base 52 digit, and seven digits, more than
  // a 32-bit value can take.
  EXPECT_FALSE(DecodeBase52("", &v));
  EXPECT_FALSE(DecodeBase52("a1", &v));
  EXPECT_FALSE(DecodeBase52("ZZZZZZZ", &v));
}

TEST(DaemonJob, InstallJobNamesTheToolInItsThreePlaces) {
  CFDictionaryRef job = ParseDict(DaemonJobText("org.example.talvanehelper", true));
  ASSERT_NE(nullptr, job);
  EXPECT_EQ("org.example.talvanehelper", StringIn(job, "Label"));
  CFStringRef key = CFStringCreateWithCString(nullptr, "Sockets", kCFStringEncodingUTF8);
  auto sockets = static_cast<CFDictionaryRef>(CFDictionaryGetValue(job, key));
  CFRelease(key);
  ASSERT_NE(nullptr, sockets);
  key = CFStringCreateWithCString(nullptr, "MasterSocket", kCFStringEncodingUTF8);
  auto master = static_cast<CFDictionaryRef>(CFDictionaryGetValue(sockets, key));
  CFRelease(key);
  EXPECT_EQ("/var/run/org.example.talvanehelper.socket", StringIn(master, "SockPathName"));
  key = CFStringCreateWithCString(nullptr, "SockPathMode", kCFStringEncodingUTF8);
  SInt32 mode = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(master, key)), kCFNumberSInt32Type, &mode));
  CFRelease(key);
  // 438 is octal 0666 (6 * 64 + 6 * 8 + 6), read and write for everybody, so that ordinary users
  // can connect. Property list integers have no octal form.
  EXPECT_EQ(438, mode);
  EXPECT_NE(std::string::npos, DaemonJobText("t", true).find("<key>KeepAlive</key>"));
  EXPECT_NE(std::string::npos, DaemonJobText("t", false).find("<key>OnDemand</key>"));
  CFRelease(job);
}

// Runs the install tool directly, as an authority that grants or cancels.
class DirectAuthority : public Authority {
 public:
  explicit DirectAuthority(bool cancel) : cancel_(cancel) {}
  OSStatus CopyRights(bool) override { return cancel_ ? errAuthorizationCanceled : 0; }
  OSStatus ExecuteWithPrivileges(const std::string& tool, const std::vector<std::string>& args, int* out) override {
    // Checked before the tool is started, so a cancelled run never executes the script.
    if (cancel_) return errAuthorizationCanceled;
    return SpawnTool(tool, args, out) ? 0 : errAuthorizationToolExecuteFailure;
  }

 private:
  bool cancel_;
};

class InstallTool : public ::testing::Test {
 protected:
  OSStatus RunWith(const std::string& output, bool cancel = false) {
    const std::string tool = sandbox_.Path("/Library/Pellam");
    // The stream is a temporary and closes at the end of this statement; a script still open for
    // writing could not be executed.
    std::ofstream(tool) << "#!/bin/sh\n" << output;
    chmod(tool.c_str(), 0755);
    DirectAuthority authority(cancel);
    return RunPellamAsRoot(authority, tool, {"enable", "org.talvane.talvanehelper"});
  }
  SandboxRoot sandbox_;
};

TEST_F(InstallTool, OutputLinesDecideTheResult) {
  // "$!" is the shell's pid of the background sleep, so the first line names a real process that
  // soon ends. The verdict comes from the "oK" after it.
  EXPECT_EQ(0, RunWith("sleep 0.2 & echo \"cricket<$!>bat\"\necho oK\n"));
  EXPECT_EQ(100013, RunWith("echo 'FailUrE 13'\n"));
  EXPECT_EQ(kInstallToolNoAnswer, RunWith("echo 'something else'\n"));
  // The script would have answered "oK", so -128 shows that the cancel decides.
  EXPECT_EQ(-128, RunWith("echo oK\n", true));
}

TEST(HelperDaemonSwitch, DaemonIsUsedOnlyWhenThePreferencesAllowIt) {
  // The record is shared by the whole process, so this part applies just when no earlier test has
  // set the preferences up.
  if (GetPrefsRecord() == nullptr) {
    EXPECT_FALSE(UseHelperDaemon());
  }
  SandboxRoot sandbox;
  PrefsAppInfo app{};
  InitPrefs(sandbox.Path("/Library").c_str(), sandbox.Path("/Library").c_str(), app, 3900000000u);
  ASSERT_NE(nullptr, GetPrefsRecord());
  GetPrefsRecord()->pNoHelperDaemon = 1;
  EXPECT_FALSE(UseHelperDaemon());
  GetPrefsRecord()->pNoHelperDaemon = 0;
  EXPECT_TRUE(UseHelperDaemon());
  // The record outlives this test, so the daemon is left switched off for those that follow.
  GetPrefsRecord()->pNoHelperDaemon = 1;
}

}  // namespace
