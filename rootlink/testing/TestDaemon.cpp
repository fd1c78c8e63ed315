// talvane_test_daemon: a stand-in for the privileged helper daemon on a
// sandbox socket, speaking the daemon's bytes. It serves one connection
// after another, writes every byte each request brought to
// "<record>.<n>" (n from 1), and answers:
//   GetVersion  {<label>.error: 0, Version: <--version>}
//   Launch      {<label>.error: 0, result: "Launch OK."} when the peer proof
//               holds, else {<label>.error: 100001}
// With --helper=<bundle>, a Launch whose "Path" is that bundle and whose
// proof holds starts the bundle's program as root for the asking process
// ("--requester=<pid>" and the "f" block file), and writes the pid file
// "/.talvane_tmp/talvanehelper_pid" (its pid, then the block file).
// --reply= changes the answer for tests of the client: "empty" (length 0),
// "oversize" (1,048,577), "binary" (a binary property list), "descriptor"
// (one descriptor, /dev/null), "baddescriptor" (an 'X' byte instead of 'D'),
// "close" (closes without answering).
//
//   talvane_test_daemon --machine-root=<root> --label=<label> --record=<path>
//                       [--version=<text>] [--reply=<mode>] [--count=<requests>]
//                       [--helper=<bundle>]
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BetterAuthorizationSampleLib.h"
#include "MacErrors.h"
#include "MachineRoot.h"
#include "RHLaunch.h"

namespace {

std::string Option(int argc, char** argv, const char* name) {
  const std::string prefix = std::string(name) + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return {};
}

std::string StringOf(CFDictionaryRef dict, const std::string& key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  char buf[2048] = {};
  if (v == nullptr || CFGetTypeID(v) != CFStringGetTypeID() ||
      !CFStringGetCString(static_cast<CFStringRef>(v), buf, sizeof buf, kCFStringEncodingUTF8))
    return {};
  return buf;
}

void SendRaw(int fd, const std::string& bytes) {
  const UInt32 be = htonl(UInt32(bytes.size()));
  (void)BASWrite(fd, &be, 4, nullptr);
  (void)BASWrite(fd, bytes.data(), bytes.size(), nullptr);
}

void SendByteWithDescriptor(int fd, char byte, int passed) {
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
  (void)sendmsg(fd, &msg, MSG_NOSIGNAL);
}

// Starts the helper of `bundle` for `requester` with `block`; writes the pid file.
bool LaunchHelper(const std::string& bundle, pid_t requester, const std::string& block) {
  const std::string program = bundle + "/Contents/MacOS/TalvaneHelper";
  const std::string who = "--requester=" + std::to_string(requester);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (fork() != 0) _exit(0);  // the helper is nobody's child here
    execl(program.c_str(), program.c_str(), who.c_str(), block.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return true;
}

void WritePidFileWhenUp(const std::string& bundle, const std::string& block) {
  const std::string program = bundle + "/Contents/MacOS/TalvaneHelper";
  for (int i = 0; i < 100; ++i) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      char exe[4096];
      const ssize_t n = readlink((e.path() / "exe").c_str(), exe, sizeof exe - 1);
      if (n <= 0 || std::string(exe, size_t(n)) != program) continue;
      const std::string pidFile = MachinePath("/.talvane_tmp/talvanehelper_pid");
      const std::string text = e.path().filename().string() + "\n" + block + "\n";
      unlink(pidFile.c_str());
      const int fd = open(pidFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        (void)BASWrite(fd, text.data(), text.size(), nullptr);
        close(fd);
      }
      return;
    }
    usleep(20000);
  }
}

void Serve(int fd, int n, const std::string& label, const std::string& record, const std::string& version,
           const std::string& reply, const std::string& helper) {
  std::string got(32, '\0');
  if (ReadFully(fd, got.data(), 32, nullptr) != 0) return;
  UInt32 be = 0;
  if (ReadFully(fd, &be, 4, nullptr) != 0) return;
  const UInt32 length = ntohl(be);
  if (length == 0 || length > kMaxDaemonMessage) return;
  std::string body(length, '\0');
  if (ReadFully(fd, body.data(), length, nullptr) != 0) return;
  got.append(reinterpret_cast<const char*>(&be), 4);
  got += body;
  if (FILE* f = std::fopen((record + "." + std::to_string(n)).c_str(), "wb")) {
    std::fwrite(got.data(), 1, got.size(), f);
    std::fclose(f);
  }
  if (reply == "close") return;
  if (reply == "empty") return SendRaw(fd, "");
  if (reply == "oversize") {
    const UInt32 big = htonl(kMaxDaemonMessage + 1);
    (void)BASWrite(fd, &big, 4, nullptr);
    return;
  }
  if (reply == "binary") return SendRaw(fd, "bplist00\x01\x02");
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(body.data()), CFIndex(body.size()));
  CFPropertyListRef request = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  if (request == nullptr) return;
  const std::string command = StringOf(static_cast<CFDictionaryRef>(request), label + ".command");
  CFMutableDictionaryRef answer =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  auto set = [&](const std::string& key, CFTypeRef value) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key.c_str(), kCFStringEncodingUTF8);
    CFDictionarySetValue(answer, k, value);
    CFRelease(k);
    CFRelease(value);
  };
  SInt32 error = 0;
  if (command == "GetVersion") {
    set("Version", CFStringCreateWithCString(nullptr, version.c_str(), kCFStringEncodingUTF8));
  } else if (command == "Launch") {
    const auto* r = static_cast<CFDictionaryRef>(request);
    const std::string path = StringOf(r, "Path");
    ucred peer{};
    socklen_t len = sizeof peer;
    const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0;
    bool ok = VerifyPeerProof(path, StringOf(r, "c"), StringOf(r, "d"));
    // Only the one configured helper is ever started, whatever "Path" says.
    if (ok && !helper.empty()) {
      ok = known && path == helper && LaunchHelper(helper, peer.pid, StringOf(r, "f"));
      if (ok) WritePidFileWhenUp(helper, StringOf(r, "f"));
    }
    if (ok) set("result", CFStringCreateWithCString(nullptr, "Launch OK.", kCFStringEncodingUTF8));
    else error = 100001;
  }
  set(label + ".error", CFNumberCreate(nullptr, kCFNumberSInt32Type, &error));
  const bool descriptors = reply == "descriptor" || reply == "baddescriptor";
  if (descriptors) {
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    SInt32 zero = 0;
    CFNumberRef num = CFNumberCreate(nullptr, kCFNumberSInt32Type, &zero);
    CFArrayAppendValue(list, num);
    CFRelease(num);
    set(label + ".descriptors", list);
  }
  (void)WritePropertyListMessage(answer, fd);
  CFRelease(answer);
  CFRelease(request);
  if (descriptors) {
    const int passed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    SendByteWithDescriptor(fd, reply == "descriptor" ? 'D' : 'X', passed);
    close(passed);
    char ack = 0;
    (void)ReadFully(fd, &ack, 1, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr) return 2;
  const std::string label = Option(argc, argv, "--label");
  const std::string record = Option(argc, argv, "--record");
  const std::string version = Option(argc, argv, "--version");
  const std::string reply = Option(argc, argv, "--reply");
  const std::string countText = Option(argc, argv, "--count");
  const std::string helper = Option(argc, argv, "--helper");
  const int count = countText.empty() ? 1000 : std::atoi(countText.c_str());
  const std::string path = DaemonSocketPath(label);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return 2;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0) return 2;
  chmod(path.c_str(), 0666);
  // Ready: the parent waits for this line.
  std::printf("ready\n");
  std::fflush(stdout);
  for (int n = 1; n <= count; ++n) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    Serve(fd, n, label, record, version, reply, helper);
    close(fd);
  }
  close(listener);
  unlink(path.c_str());
  return 0;
}
