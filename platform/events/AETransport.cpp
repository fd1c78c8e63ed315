// Receiver thread and client side of the Apple-event sockets.
#include "AETransport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "AESerial.h"
#include "CarbonEvents.h"

namespace {

std::mutex gRecvLock;
std::deque<AEReceived> gReceived;  // guarded by gRecvLock
std::atomic<UInt32> gNextSerial{1};
std::atomic<int> gRefused{0};

// The accept thread holds a bare pointer to this, so it must outlive the thread; AEStopReceiver
// deletes it only after the join.
struct Receiver {
  int listenFD = -1;      // the bound socket
  int stopPipe[2] = {-1, -1}; // written to stop the thread
  std::thread thread;     // accept loop
  std::string path;       // socket path, removed at stop
};
Receiver* gReceiver = nullptr;  // main thread only

bool WriteAll(int fd, const UInt8* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that could end the process. send may take only part of the data, hence the loop.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads exactly n bytes; waits at most timeoutMs for each chunk (< 0 forever).
bool ReadAll(int fd, UInt8* p, size_t n, int timeoutMs) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // A timeout, a poll error and, below, a closed connection all give false, so the caller cannot
    // tell them apart from the result.
    if (r <= 0) return false;
    ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

UInt32 Get32(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

// Reads the 12-byte header (magic at 0, flags at 4, length at 8), then the body. A short read for
// whatever reason is reported as errAETimeout; AESendOverSocket sorts out the cases afterwards. On
// noErr the caller owns *out, which is then an Apple event.
OSErr ReadFrame(int fd, int timeoutMs, UInt32* flags, AppleEvent* out) {
  UInt8 head[12];
  if (!ReadAll(fd, head, sizeof head, timeoutMs)) return errAETimeout;
  UInt32 len = Get32(head + 8);
  // Checked before the body is allocated, so a frame cannot ask for more than 16 MB.
  if (Get32(head) != kAEFrameMagic || len > kAEMaxFrameBytes) return errAECorruptData;
  *flags = Get32(head + 4);
  std::vector<UInt8> body(len);
  if (len && !ReadAll(fd, body.data(), len, timeoutMs)) return errAETimeout;
  OSErr e = AEUnflatten(body.data(), body.size(), out);
  if (e == noErr && out->descriptorType != typeAppleEvent) {
    AEDisposeDesc(out);
    e = errAENotAEDesc;
  }
  return e;
}

// Runs on the receiver thread and takes over fd: it is closed here, or handed on with the queued
// event to be closed by AEServeReceived.
void ServeConnection(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      !AEPeerIsAccepted(cred.uid, getuid())) {
    ++gRefused;
    close(fd);
    return;
  }
  UInt32 flags = 0;
  AppleEvent event;
  // The limit is 10 seconds for each wait, so a peer that connects and stays silent does not hold
  // the thread forever.
  if (ReadFrame(fd, 10000, &flags, &event) != noErr) {
    ++gRefused;
    close(fd);
    return;
  }
  // The sender's identity comes from the kernel, not from the frame.
  SInt32 pid = cred.pid, uid = SInt32(cred.uid);
  (void)AEPutAttributePtr(&event, keySenderPIDAttr, typeSInt32, &pid, 4);
  (void)AEPutAttributePtr(&event, keySenderUIDAttr, typeSInt32, &uid, 4);
  int replyFD = fd;
  // A sender that wants no reply is let go at once; -1 tells AEServeReceived that there is nobody
  // to answer.
  if (!(flags & kAEFrameWantsReply)) {
    close(fd);
    replyFD = -1;
  }
  UInt32 serial = gNextSerial++;
  // Class and ID are read before the event is queued. After that the main thread may take it and
  // dispose of its storage at any moment.
  AEEventClass cls = 0;
  AEEventID id = 0;
  (void)AEGetAttributePtr(&event, keyEventClassAttr, typeType, nullptr, &cls, 4, nullptr);
  (void)AEGetAttributePtr(&event, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr);
  {
    // Queued before the announcement is posted, so the main thread finds the event when it looks
    // up the serial. The entry takes over the event's storage, which is why it is not disposed of
    // here.
    std::lock_guard<std::mutex> lock(gRecvLock);
    gReceived.push_back({serial, event, replyFD});
  }
  EventRef announce;
  // If this fails the event still sits in gReceived, where WaitNextEvent can pick it up without an
  // announcement.
  if (CreateEvent(nullptr, kEventClassAppleEvent, kEventAppleEvent, 0, 0, &announce) == noErr) {
    (void)SetEventParameter(announce, FourCC("aesn"), typeUInt32, 4, &serial);
    (void)SetEventParameter(announce, kEventParamAEEventClass, typeType, 4, &cls);
    (void)SetEventParameter(announce, kEventParamAEEventID, typeType, 4, &id);
    (void)PostEventToQueue(GetMainEventQueue(), announce, kEventPriorityStandard);
    ReleaseEvent(announce);
  }
}

void AcceptLoop(Receiver* r) {
  for (;;) {
    pollfd pfds[2] = {{r->listenFD, POLLIN, 0}, {r->stopPipe[0], POLLIN, 0}};
    int n = poll(pfds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop pipe is looked at before the listening socket, so connections still pending at a
    // stop are not accepted.
    if (n < 0 || (pfds[1].revents & POLLIN)) return;
    if (pfds[0].revents & POLLIN) {
      int fd = accept4(r->listenFD, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ServeConnection(fd);
    }
  }
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path must leave room for the final zero byte, which the memset has supplied: with a
  // 108-byte sun_path, 107 characters fit and 108 do not.
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

// For a process of user 1000, peers 1000 and 0 pass and 1001 does not.
bool AEPeerIsAccepted(uid_t peerUID, uid_t ownUID) { return peerUID == ownUID || peerUID == 0; }

int AERefusedCount() { return gRefused; }

OSErr AEStartReceiver(const std::string& socketPath) {
  // The old receiver goes first because it unlinks its path on stopping; with the same path, a
  // later stop would remove the new socket file. If the start then fails, no receiver is left
  // running.
  AEStopReceiver();
  sockaddr_un addr;
  if (!FillAddress(socketPath, &addr)) return bdNamErr;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  struct stat st;
  // A stale socket of ours (a previous process with this pid) is replaced;
  // anything else at that path is left alone and binding fails.
  if (lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
    unlink(socketPath.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    OSErr e = MacErrorFromErrno(errno);
    close(fd);
    return e;
  }
  // bind creates the file under the umask, so the mode has to be set afterwards.
  chmod(socketPath.c_str(), 0666);
  auto* r = new Receiver;
  r->listenFD = fd;
  r->path = socketPath;
  if (pipe2(r->stopPipe, O_CLOEXEC) != 0) {
    close(fd);
    unlink(socketPath.c_str());
    delete r;
    return MacErrorFromErrno(errno);
  }
  // Started last, since the thread reads the Receiver's fields without a lock.
  r->thread = std::thread(AcceptLoop, r);
  gReceiver = r;
  return noErr;
}

void AEStopReceiver() {
  Receiver* r = gReceiver;
  if (r == nullptr) return;
  gReceiver = nullptr;
  (void)!write(r->stopPipe[1], "x", 1);
  // The descriptors may be closed only after the join, or the thread could poll a closed or reused
  // number. A connection being served is finished first, so this can take a while. Events already
  // queued stay in gReceived.
  r->thread.join();
  close(r->listenFD);
  close(r->stopPipe[0]);
  close(r->stopPipe[1]);
  unlink(r->path.c_str());
  delete r;
}

// Moves the entry out without disposing of anything: the caller now owns the event and its
// connection and should pass them to AEServeReceived.
bool AETakeReceived(UInt32 serial, AEReceived* out) {
  std::lock_guard<std::mutex> lock(gRecvLock);
  for (auto it = gReceived.begin(); it != gReceived.end(); ++it) {
    if (it->serial == serial) {
      *out = *it;
      gReceived.erase(it);
      return true;
    }
  }
  return false;
}

bool AETakeNextReceived(AEReceived* out) {
  std::lock_guard<std::mutex> lock(gRecvLock);
  if (gReceived.empty()) return false;
  *out = gReceived.front();
  gReceived.pop_front();
  return true;
}

// Runs on the caller's thread and uses up the entry: the event is disposed of and the connection
// closed, whatever the handler returned. A handler error reaches a waiting sender only as 'errn'
// in the reply.
void AEServeReceived(AEReceived* received) {
  AppleEvent reply;
  AEInitializeDesc(&reply);
  if (received->replyFD >= 0) {
    SInt32 rid = 0;
    (void)AEGetAttributePtr(&received->event, keyReturnIDAttr, typeSInt32, nullptr, &rid, 4, nullptr);
    (void)AECreateAppleEvent(kCoreEventClass, kAEAnswer, nullptr, AEReturnID(rid), kAnyTransactionID,
                             &reply);
  }
  (void)AEDispatchAppleEvent(&received->event, received->replyFD >= 0 ? &reply : nullptr);
  if (received->replyFD >= 0) {
    auto frame = AEMakeFrame(reply, kAEFrameIsReply);
    (void)WriteAll(received->replyFD, frame.data(), frame.size());
    close(received->replyFD);
    received->replyFD = -1;
  }
  AEDisposeDesc(&reply);
  AEDisposeDesc(&received->event);
}

OSErr AESendOverSocket(const std::string& socketPath, pid_t expectedPID, const AppleEvent& event,
                       AppleEvent* reply, double timeoutSeconds) {
  sockaddr_un addr;
  if (!FillAddress(socketPath, &addr)) return procNotFound;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return procNotFound;
  }
  ucred cred{};
  socklen_t len = sizeof cred;
  // The socket must be served by the process we meant, not by whoever bound its path.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid != expectedPID) {
    close(fd);
    return procNotFound;
  }
  // The flag makes the receiver keep the connection open; without it the receiver closes its end
  // as soon as it has read the event.
  auto frame = AEMakeFrame(event, reply ? kAEFrameWantsReply : 0);
  if (!WriteAll(fd, frame.data(), frame.size())) {
    close(fd);
    return connectionInvalid;
  }
  OSErr e = noErr;
  if (reply != nullptr) {
    UInt32 flags = 0;
    // 2.0 seconds become 2000 ms; a negative value becomes -1, which poll takes as no limit.
    int ms = timeoutSeconds < 0 ? -1 : int(timeoutSeconds * 1000);
    e = ReadFrame(fd, ms, &flags, reply);
    // A peer that refused us closes the connection without an answer.
    if (e == errAETimeout) {
      // A closed connection counts as readable, so poll returns 1 at once and the error becomes
      // connectionInvalid. A peer that is merely slow gives 0, and errAETimeout stands.
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 0) == 1) e = connectionInvalid;
    }
  }
  close(fd);
  return e;
}
