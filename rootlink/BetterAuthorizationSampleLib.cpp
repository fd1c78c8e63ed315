/*
 * Talks to a root daemon over a Unix socket and repairs its installation. SendDaemonRequest looks
 * up the command, obtains the right if the command names one, connects, and sends a 32-byte form
 * followed by a length-prefixed XML property list; the response comes back the same way, with any
 * descriptors after it. On the repair side, BASFixFailure either enables the job or has BASInstall
 * write a job file, and both run the install tool through RunPellamAsRoot. System errors travel as
 * errno values inside the low-level calls and become OSStatus through StatusFromErrno.
 */
#include "BetterAuthorizationSampleLib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DebugLog.h"
#include "Gestalt.h"
#include "MachineRoot.h"
#include "PrivsetUtils.h"

namespace {

std::string gLabelPrefix = "org.talvane";  // the reverse-domain prefix of the label

// The caller owns the returned string and has to release it.
CFStringRef DaemonKeyString(const std::string& s) {
  return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

// maxBytes does not count the terminator, for which the buffer has one byte more. A value that is
// null, not a string or too long gives false and leaves `out` untouched.
bool StringValue(CFTypeRef value, std::string* out, CFIndex maxBytes) {
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return false;
  std::vector<char> buf(size_t(maxBytes) + 1);
  if (!CFStringGetCString(static_cast<CFStringRef>(value), buf.data(), CFIndex(buf.size()), kCFStringEncodingUTF8))
    return false;
  *out = buf.data();
  return true;
}

// The result is borrowed from the dictionary: it must not be released, and it may dangle once the
// dictionary is released. A missing key gives null.
const void* ValueForKey(CFDictionaryRef dict, const std::string& key) {
  CFStringRef k = DaemonKeyString(key);
  const void* v = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  return v;
}

void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds) close(fd);
}

}  // namespace

std::string HelperDaemonLabel() { return gLabelPrefix + ".talvanehelper"; }
void SetHelperDaemonLabelPrefix(const std::string& prefix) { gLabelPrefix = prefix; }
std::string DaemonSocketPath(const std::string& toolID) {
  return MachinePath(("/var/run/" + toolID + ".socket").c_str());
}

// Error numbers 1 to 103 are moved up by kErrnoStatusBase, so 13 becomes kErrnoStatusBase + 13.
// Zero stays success, and other values pass through unchanged.
OSStatus StatusFromErrno(int err) { return err >= 1 && err <= 103 ? kErrnoStatusBase + err : err; }

// Takes back what StatusFromErrno made and also reads two other forms: -108 becomes ENOMEM, and
// -3200 down to -3278 hold the number as an offset, so -3213 gives 13. A status with no errno
// behind it gives -1.
int ErrnoFromStatus(OSStatus status) {
  if (status == 0) return 0;
  if (status > kErrnoStatusBase && status <= kErrnoStatusBase + 103) return status - kErrnoStatusBase;
  if (status == -108) return ENOMEM;
  if (status <= -3200 && status >= -3278) return -3200 - status;
  return -1;
}

OSStatus MapCancel(OSStatus status) {
  return status == errAuthorizationCanceled || status == kErrnoStatusBase + ECANCELED ? OSStatus(-128) : status;
}

// Bytes 0 to 7 hold the tag, 8 to 11 the process id and 12 to 15 the user id, both in host byte
// order; the remaining 16 bytes stay zero.
void MakeAuthorizationExternalForm(UInt8 out[32]) {
  std::memset(out, 0, 32);
  std::memcpy(out, "TalvAuth", 8);
  const UInt32 pid = UInt32(getpid()), uid = UInt32(getuid());
  std::memcpy(out + 8, &pid, 4);
  std::memcpy(out + 12, &uid, 4);
}

// Loops until the whole buffer is out, since one call may take just a part of it. It returns an
// errno value, not an OSStatus, and `written` gets the count even on failure. A length above
// kMaxDaemonMessage gives EINVAL with nothing written.
int BASWrite(int fd, const void* buffer, size_t length, size_t* written) {
  size_t done = 0;
  int err = 0;
  if (length > kMaxDaemonMessage) err = EINVAL;
  while (err == 0 && done < length) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would by
    // default end the process.
    const ssize_t n = send(fd, static_cast<const char*>(buffer) + done, length - done, MSG_NOSIGNAL);
    // send works on sockets alone. Other descriptors, such as the job file that BASInstall writes,
    // come through here on each round.
    if (n < 0 && errno == ENOTSOCK) {
      // A pipe: SIGPIPE must be ignored by the caller.
      const ssize_t w = write(fd, static_cast<const char*>(buffer) + done, length - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      else done += size_t(w);
      // n still holds the failed send, so going on to the checks below would count a successful
      // write as an error.
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else done += size_t(n);
  }
  if (written) *written = done;
  return err;
}

// The counterpart of BASWrite. End of input before `length` bytes is an error: with 4 wanted and
// the peer closing after 3, the result is EPIPE and readCount is 3.
int ReadFully(int fd, void* buffer, size_t length, size_t* readCount) {
  size_t done = 0;
  int err = 0;
  if (length > kMaxDaemonMessage) err = EINVAL;
  while (err == 0 && done < length) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    else if (n == 0) err = EPIPE;
    else done += size_t(n);
  }
  if (readCount) *readCount = done;
  return err;
}

OSStatus WritePropertyListMessage(CFDictionaryRef dictionary, int fd) {
  CFDataRef data = CFPropertyListCreateXMLData(nullptr, dictionary);
  if (data == nullptr) return coreFoundationUnknownErr;
  const size_t length = size_t(CFDataGetLength(data));
  int err = 0;
  // Checked before the length goes out, so a message that is too long leaves nothing on the
  // stream.
  if (length > kMaxDaemonMessage) {
    err = EINVAL;
  } else {
    // The length goes first as four bytes in network order; 300 is sent as 00 00 01 2C.
    const UInt32 be = htonl(UInt32(length));
    err = BASWrite(fd, &be, 4, nullptr);
    if (err == 0) err = BASWrite(fd, CFDataGetBytePtr(data), length, nullptr);
  }
  CFRelease(data);
  return StatusFromErrno(err);
}

// On success the caller owns the dictionary and releases it; on failure the output stays null.
OSStatus ReadPropertyListMessage(int fd, CFDictionaryRef* outDictionary) {
  *outDictionary = nullptr;
  UInt32 be = 0;
  int err = ReadFully(fd, &be, 4, nullptr);
  if (err != 0) return StatusFromErrno(err);
  const UInt32 length = ntohl(be);
  // The length comes from the peer, so it is limited before memory is set aside for it.
  if (length == 0 || length > kMaxDaemonMessage) return StatusFromErrno(EINVAL);
  std::vector<UInt8> bytes;
  try {
    bytes.resize(length);
  } catch (...) {
    return StatusFromErrno(ENOMEM);
  }
  err = ReadFully(fd, bytes.data(), length, nullptr);
  if (err != 0) return StatusFromErrno(err);
  // Messages are XML, so the binary property list format is turned away before the parser gets it.
  // The length test keeps memcmp inside the buffer.
  if (length >= 6 && std::memcmp(bytes.data(), "bplist", 6) == 0) return coreFoundationUnknownErr;
  CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(length));
  CFPropertyListRef plist = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  if (plist == nullptr) return coreFoundationUnknownErr;
  // The parser accepts other top-level types too, such as an array, and the cast below is valid
  // for a dictionary alone.
  if (CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
    CFRelease(plist);
    return StatusFromErrno(EINVAL);
  }
  *outDictionary = static_cast<CFDictionaryRef>(plist);
  return 0;
}

// Takes one message that must be the single byte 'D' with exactly one descriptor attached. On
// success the caller owns the descriptor; on failure outFD stays -1 and the result is an errno
// value.
int ReceiveDescriptor(int socket, int* outFD) {
  *outFD = -1;
  char byte = 0;
  iovec iov{&byte, 1};
  // CMSG_SPACE rounds up for alignment, so the buffer can have room for more than one descriptor:
  // on 64-bit Linux it is 24 bytes, 16 of header and 8 for data, enough for two ints. That is why
  // the number is worked out from cmsg_len below.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    // The flag sets close-on-exec as the descriptor arrives, leaving no gap in which another
    // thread could start a program that inherits it.
    n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (n == 0) return EPIPE;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  const bool one = c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                   c->cmsg_len == CMSG_LEN(sizeof(int)) && CMSG_NXTHDR(&msg, c) == nullptr;
  int fd = -1;
  if (c != nullptr && c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
    // Whatever came, no descriptor is left open behind a refusal.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::vector<int> fds(count);
    std::memcpy(fds.data(), CMSG_DATA(c), count * sizeof(int));
    if (one && count == 1) fd = fds[0];
    else CloseAll(fds);
  }
  // Linux reports MSG_CMSG_CLOEXEC back in msg_flags, so it is masked out. Any other flag, such as
  // MSG_CTRUNC for control data that did not fit, refuses the message.
  if (!one || fd < 0 || n != 1 || byte != 'D' || (msg.msg_flags & ~MSG_CMSG_CLOEXEC) != 0) {
    if (fd >= 0) close(fd);
    return EINVAL;
  }
  *outFD = fd;
  return 0;
}

// Reads the response and, if it has a descriptors array, receives one descriptor per entry. The
// numbers sent in the array serve as a count; the returned dictionary has this process's own
// descriptor numbers in their place. The caller owns the dictionary and the open descriptors.
OSStatus ReadResponseWithDescriptors(int socket, const std::string& toolID, CFDictionaryRef* outDictionary) {
  *outDictionary = nullptr;
  CFDictionaryRef response = nullptr;
  OSStatus status = ReadPropertyListMessage(socket, &response);
  if (status != 0) return status;
  const void* value = ValueForKey(response, toolID + ".descriptors");
  if (value == nullptr) {
    *outDictionary = response;
    return 0;
  }
  if (CFGetTypeID(value) != CFArrayGetTypeID()) {
    CFRelease(response);
    return StatusFromErrno(EINVAL);
  }
  CFArrayRef numbers = static_cast<CFArrayRef>(value);
  const CFIndex count = CFArrayGetCount(numbers);
  // The whole array is checked before the first descriptor is received, so a bad entry can be
  // refused with nothing to close.
  for (CFIndex i = 0; i < count; ++i) {
    const void* item = CFArrayGetValueAtIndex(numbers, i);
    SInt64 n = -1;
    if (item == nullptr || CFGetTypeID(item) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(item), kCFNumberSInt64Type, &n) || n < 0) {
      CFRelease(response);
      return StatusFromErrno(EINVAL);
    }
  }
  std::vector<int> received;
  CFMutableArrayRef fds = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  int err = 0;
  for (CFIndex i = 0; i < count && err == 0; ++i) {
    int fd = -1;
    err = ReceiveDescriptor(socket, &fd);
    if (err != 0) break;
    // Recorded before the acknowledgement is sent, so that a failed write still gets this
    // descriptor closed in the cleanup below.
    received.push_back(fd);
    // One byte acknowledges each descriptor before the next is read.
    err = BASWrite(socket, "A", 1, nullptr);
    SInt32 number = fd;
    CFNumberRef num = CFNumberCreate(nullptr, kCFNumberSInt32Type, &number);
    CFArrayAppendValue(fds, num);
    CFRelease(num);
  }
  if (err != 0) {
    CloseAll(received);
    CFRelease(fds);
    CFRelease(response);
    return StatusFromErrno(err);
  }
  // The parsed response is immutable, so the array is replaced in a mutable copy. The dictionary
  // retains what it is given, which is why the key and array are released here.
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, response);
  CFStringRef key = DaemonKeyString(toolID + ".descriptors");
  CFDictionarySetValue(copy, key, fds);
  CFRelease(key);
  CFRelease(fds);
  CFRelease(response);
  *outDictionary = copy;
  return 0;
}

// `commands` has to end with an entry whose commandName is null. A command that is missing, not a
// string or too long gives -50; one that is not in the table gives ENOENT as a status.
OSStatus FindDaemonCommand(CFDictionaryRef request, const DaemonCommand* commands, const std::string& toolID,
                           size_t* outIndex) {
  const void* value = ValueForKey(request, toolID + ".command");
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() ||
      CFStringGetLength(static_cast<CFStringRef>(value)) > 1024)
    return -50;
  std::string name;
  // The length test above counts UTF-16 units, each at most 3 bytes in UTF-8, so 1024 of them need
  // at most 3072 bytes and fit into 4096.
  if (!StringValue(value, &name, 4 * 1024)) return coreFoundationUnknownErr;
  for (size_t i = 0; commands[i].commandName != nullptr; ++i) {
    if (name == commands[i].commandName) {
      *outIndex = i;
      return 0;
    }
  }
  return StatusFromErrno(ENOENT);
}

OSStatus SendDaemonRequest(Authority& auth, const DaemonCommand* commands, const std::string& toolID,
                           CFDictionaryRef request, CFDictionaryRef* outResponse) {
  *outResponse = nullptr;
  size_t index = 0;
  OSStatus status = FindDaemonCommand(request, commands, toolID, &index);
  if (status != 0) return status;
  // The right is obtained before the socket is opened, so a user who cancels leaves no connection
  // behind.
  if (commands[index].rightName != nullptr) {
    status = auth.CopyRights(true);
    if (status != 0) return MapCancel(status);
  }
  const std::string path = DaemonSocketPath(toolID);
  sockaddr_un addr{};
  // sun_path also needs the terminating zero: 103 characters make 104 bytes.
  if (path.size() > 103) return -50;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return StatusFromErrno(errno);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int err = 0;
  // errno is kept at once, before a later call can change it.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
  if (err == 0) {
    UInt8 form[32];
    MakeAuthorizationExternalForm(form);
    err = BASWrite(fd, form, sizeof form, nullptr);
  }
  status = StatusFromErrno(err);
  if (status == 0) status = WritePropertyListMessage(request, fd);
  if (status == 0) status = ReadResponseWithDescriptors(fd, toolID, outResponse);
  close(fd);
  return MapCancel(status);
}

// A response without a numeric error entry counts as a failure, not as success.
OSStatus GetResponseError(CFDictionaryRef response, const std::string& toolID) {
  const void* value = ValueForKey(response, toolID + ".error");
  SInt32 n = 0;
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &n))
    return MapCancel(coreFoundationUnknownErr);
  return MapCancel(n);
}

// The path is handed out only if something exists there and it is shorter than 1024 bytes;
// otherwise outPath is left empty.
OSStatus GetToolPath(const char* toolName, std::string* outPath) {
  outPath->clear();
  const std::string bundle = GetMainBundlePath();
  struct stat st;
  const std::string path = bundle + "/Contents/MacOS/" + toolName;
  if (bundle.empty() || lstat(path.c_str(), &st) != 0 || path.size() >= 1024) {
    LogCStrings(toolName, nullptr, nullptr);
    LogMessage(kLogClassError, "BetterAuthorizationSampleLib:GetToolPath: no tool '^v1' in the bundle.");
    return coreFoundationUnknownErr;
  }
  *outPath = path;
  return 0;
}

// The flag changes one key: KeepAlive or OnDemand, both with the value false. SockPathMode is
// decimal in a property list, and 438 is octal 0666 (6 * 64 + 6 * 8 + 6).
std::string DaemonJobText(const std::string& toolID, bool leopardOrLater) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\">\n<dict>\n"
             "\t<key>Disabled</key>\n\t<true/>\n"
             "\t<key>Label</key>\n\t<string>") +
         toolID + "</string>\n\t<key>" + (leopardOrLater ? "KeepAlive" : "OnDemand") +
         "</key>\n\t<false/>\n"
         "\t<key>ProgramArguments</key>\n\t<array>\n\t\t<string>/Library/PrivilegedHelperTools/" +
         toolID +
         "</string>\n\t</array>\n"
         "\t<key>ServiceIPC</key>\n\t<true/>\n"
         "\t<key>Sockets</key>\n\t<dict>\n\t\t<key>MasterSocket</key>\n\t\t<dict>\n"
         "\t\t\t<key>SockFamily</key>\n\t\t\t<string>Unix</string>\n"
         "\t\t\t<key>SockPathMode</key>\n\t\t\t<integer>438</integer>\n"
         "\t\t\t<key>SockPathName</key>\n\t\t\t<string>/var/run/" +
         toolID +
         ".socket</string>\n"
         "\t\t\t<key>SockType</key>\n\t\t\t<string>Stream</string>\n"
         "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n";
}

// Starts the install tool and follows its output line by line. "oK" or "FailUrE" with an errno
// number ends the reading; a "cricket" line names a worker process and must come before either of
// them to be seen.
OSStatus RunPellamAsRoot(Authority& auth, const std::string& installerPath, const std::vector<std::string>& args) {
  std::vector<std::string> argv{installerPath};
  argv.insert(argv.end(), args.begin(), args.end());
  int out = -1;
  OSStatus status = auth.ExecuteWithPrivileges(installerPath, argv, &out);
  if (status != 0) {
    LogMessage(kLogClassError,
               "BetterAuthorizationSampleLib:RunPellamAsRoot: ERROR ^1 from 'AuthorizationExecuteWithPrivileges'.",
               status);
    return MapCancel(status);
  }
  FILE* in = fdopen(out, "r");
  if (in == nullptr) {
    close(out);
    return StatusFromErrno(errno);
  }
  // This stays the result if the output ends before a verdict line arrives.
  status = kInstallToolNoAnswer;
  long worker = 0;
  char line[1024];
  while (std::fgets(line, sizeof line, in) != nullptr) {
    LogCStrings(line, nullptr, nullptr);
    LogMessage(0, "BAS:Install Tool output: '^v1'");
    int code = 0;
    long pid = 0;
    // fgets keeps the newline, so the comparison includes it.
    if (std::strcmp(line, "oK\n") == 0) {
      LogMessage(0, "BetterAuthSampleLib:RunPellamAsRoot: install tool succeeded.");
      status = 0;
      break;
    }
    if (std::sscanf(line, "FailUrE %d\n", &code) == 1) {
      status = StatusFromErrno(code);
      LogMessage(kLogClassError, "BetterAuthSampleLib:RunPellamAsRoot: install tool didn't succeed, retval = ^1.",
                 status);
      break;
    }
    if (std::sscanf(line, "cricket<%ld>bat\n", &pid) == 1) worker = pid;
  }
  if (worker > 0) {
    // The worker is not our child: watch it until it has gone (two minutes at most).
    for (int i = 0; i < 2400 && kill(pid_t(worker), 0) == 0; ++i) usleep(50000);
  }
  // Closed after the wait, so that a worker still writing to the pipe does not find its reader
  // gone. This also closes `out`, which the stream took over.
  std::fclose(in);
  return MapCancel(status);
}

OSStatus BASInstall(Authority& auth, const std::string& toolID, const std::string& installerPath,
                    const std::string& daemonPath) {
  SInt32 version = 0;
  // The version has one hex digit per part at the end: 10.5 is 0x1050, the first value above
  // 0x104F. If Gestalt fails, the older form of the job is chosen.
  const bool leopard = Gestalt(gestaltSystemVersion, &version) == noErr && version > 0x104F;
  const std::string text = DaemonJobText(toolID, leopard);
  if (leopard) LogMessage(0, "BetterAuthSampleLib:BASInstall: Installing on Leopard or later (>= 10.5).");
  else LogMessage(0, "BetterAuthSampleLib:BASInstall: Installing on Tiger (10.4).");
  // A folder only this user can write, and a new file in it.
  char folder[] = "/tmp/talvane-job-XXXXXX";
  if (mkdtemp(folder) == nullptr) return StatusFromErrno(errno);
  const std::string path = std::string(folder) + "/" + toolID + ".plist";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  OSStatus status = fd < 0 ? StatusFromErrno(errno) : 0;
  if (status == 0) {
    const int err = BASWrite(fd, text.data(), text.size(), nullptr);
    if (err != 0) {
      status = StatusFromErrno(err);
      LogMessage(kLogClassError, "BetterAuthSampleLib:BASInstall: ERROR ^1 from 'BASWrite'.", status);
    }
  }
  // Closed before the install tool is started, which is given the file by its path.
  if (fd >= 0) close(fd);
  if (status == 0) {
    LogMessage(0, "BetterAuthorizationSampleLib:BASInstall: Calling 'RunPellamAsRoot'...");
    status = RunPellamAsRoot(auth, installerPath, {"install", toolID, daemonPath, path});
    if (status != 0)
      LogMessage(kLogClassError, "BetterAuthorizationSampleLib:BASInstall: ERROR ^1 returned from 'RunPellamAsRoot'.",
                 status);
  }
  // The job file has to last until RunPellamAsRoot has returned. It is removed first because rmdir
  // takes just an empty folder, and both calls are made on failure too.
  unlink(path.c_str());
  rmdir(folder);
  return status;
}

// Both tools are looked up before failCode is examined, so a missing helper program also stops an
// enable that would not use it.
OSStatus BASFixFailure(Authority& auth, const std::string& toolID, const char* installerName,
                       const char* daemonName, int failCode) {
  std::string installer, daemon;
  OSStatus status = GetToolPath(installerName, &installer);
  if (status != 0) {
    LogMessage(kLogClassError,
               "BetterAuthorizationSampleLib:BASFixFailure: ERROR ^1 returned from 'GetToolPath' for install tool.",
               status);
    return status;
  }
  status = GetToolPath(daemonName, &daemon);
  if (status != 0) {
    LogMessage(kLogClassError,
               "BetterAuthorizationSampleLib:BASFixFailure: ERROR ^1 returned from 'GetToolPath' for helper tool.",
               status);
    return status;
  }
  // Code 1 enables the job that is already installed; any other code leads to a full install.
  if (failCode == 1) {
    LogMessage(0, "BetterAuthorizationSampleLib:BASFixFailure: Calling 'RunPellamAsRoot'...");
    status = RunPellamAsRoot(auth, installer, {"enable", toolID});
    if (status != 0)
      LogMessage(kLogClassError,
                 "BetterAuthorizationSampleLib:BASFixFailure: ERROR ^1 returned from 'RunPellamAsRoot'.", status);
    return status;
  }
  LogMessage(0, "BetterAuthorizationSampleLib:BASFixFailure: Calling 'BASInstall'...");
  status = BASInstall(auth, toolID, installer, daemon);
  if (status != 0)
    LogMessage(kLogClassError, "BetterAuthorizationSampleLib:BASFixFailure: ERROR ^1 returned from 'BASInstall'.",
               status);
  return status;
}

// Returns 3 if neither the program nor the job file exists, 2 if one of them is missing, and 1 if
// both exist but the socket refuses connections. 0 means that none of these was found, which
// includes a check that could not be made.
int DiagnoseDaemonInstall(const std::string& toolID) {
  struct stat st;
  const bool program = lstat(MachinePath(("/Library/PrivilegedHelperTools/" + toolID).c_str()).c_str(), &st) == 0;
  const bool job = lstat(MachinePath(("/Library/LaunchDaemons/" + toolID + ".plist").c_str()).c_str(), &st) == 0;
  if (!program && !job) return 3;
  if (!program || !job) return 2;
  const std::string path = DaemonSocketPath(toolID);
  if (path.size() > 103) return 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The left side runs first, so errno is read just after a failed connect and before close can
  // change it. Other failures, such as a socket file that does not exist, count as 0.
  const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused ? 1 : 0;
}
