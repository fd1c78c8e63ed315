// The history calls over the provider in force, the product's "no history"
// provider and the scripted provider of the tests.
#include "ChangeHistory.h"

#include <cstring>

namespace {

// The product's provider: Linux keeps no change history the scan could read.
class NoChangeHistory : public ChangeHistoryProvider {
 public:
  FSEventStreamEventId CurrentEventId() override { return 0; }
  bool CopyUUIDForDevice(dev_t_compat, UInt8 uuid[16]) override {
    std::memset(uuid, 0, 16);
    return false;
  }
  // A stream never becomes started under this provider, so a later flush on it delivers nothing.
  bool Start(FSEventStreamRef) override { return false; }
  void FlushSync(FSEventStreamRef) override {}
};

NoChangeHistory gNoHistory;
// The provider in force: scanning thread only, set by tests before a scan.
ChangeHistoryProvider* gProvider = &gNoHistory;

// Returns null without a callback or without paths. Every stream made here therefore has at least
// one watched path, which the scripted replay relies on when it takes paths.front(). The empty
// braces leave `started` false until FSEventStreamStart sets it. The caller owns the stream and
// frees it with FSEventStreamRelease.
FSEventStreamRef NewStream(FSEventStreamCallback callback, void* info,
                           const std::vector<std::string>& paths, FSEventStreamEventId since,
                           CFTimeInterval latency, bool relative, dev_t_compat device) {
  if (callback == nullptr || paths.empty()) return nullptr;
  auto* s = new ChangeHistoryStream{};
  s->callback = callback;
  s->info = info;
  s->paths = paths;
  s->relativeToDevice = relative;
  s->device = device;
  s->since = since;
  s->latency = latency;
  return s;
}

// The prefix must end at a path separator: base "/a/b" accepts "/a/b" and "/a/b/c" but not
// "/a/bc". A base other than "/" is expected without a trailing slash, since the character after
// it is the one tested.
bool IsAtOrBelow(const std::string& path, const std::string& base) {
  if (base.empty() || base == "/") return true;
  if (path.compare(0, base.size(), base) != 0) return false;
  return path.size() == base.size() || path[base.size()] == '/';
}

}  // namespace

ChangeHistoryProvider* GetChangeHistoryProvider() { return gProvider; }

void SetChangeHistoryProvider(ChangeHistoryProvider* provider) {
  // NULL maps to the built-in provider, so gProvider is never null and the calls below use it
  // unchecked.
  gProvider = provider != nullptr ? provider : &gNoHistory;
}

FSEventStreamEventId FSEventsGetCurrentEventId() { return gProvider->CurrentEventId(); }

bool FSEventsCopyUUIDForDevice(dev_t_compat device, UInt8 uuid[16]) {
  return gProvider->CopyUUIDForDevice(device, uuid);
}

FSEventStreamRef FSEventStreamCreate(FSEventStreamCallback callback, void* info,
                                     const std::vector<std::string>& paths,
                                     FSEventStreamEventId since, CFTimeInterval latency,
                                     FSEventStreamCreateFlags) {
  return NewStream(callback, info, paths, since, latency, false, 0);
}

FSEventStreamRef FSEventStreamCreateRelativeToDevice(FSEventStreamCallback callback, void* info,
                                                     dev_t_compat device,
                                                     const std::vector<std::string>& paths,
                                                     FSEventStreamEventId since,
                                                     CFTimeInterval latency,
                                                     FSEventStreamCreateFlags) {
  return NewStream(callback, info, paths, since, latency, true, device);
}

void FSEventStreamScheduleWithRunLoop(FSEventStreamRef) {}

Boolean FSEventStreamStart(FSEventStreamRef stream) {
  if (stream == nullptr) return false;
  stream->started = gProvider->Start(stream);
  return stream->started;
}

void FSEventStreamFlushSync(FSEventStreamRef stream) {
  if (stream != nullptr && stream->started) gProvider->FlushSync(stream);
}

void FSEventStreamStop(FSEventStreamRef stream) {
  // The provider is not told; clearing the flag is what makes later flushes do nothing.
  if (stream != nullptr) stream->started = false;
}

void FSEventStreamUnscheduleFromRunLoop(FSEventStreamRef) {}
void FSEventStreamInvalidate(FSEventStreamRef) {}

void FSEventStreamRelease(FSEventStreamRef stream) { delete stream; }

// --- the scripted provider --------------------------------------------------------------

void ScriptedChangeHistory::AddDevice(dev_t_compat device, const std::string& rootPath,
                                      const UInt8 uuid[16]) {
  Device d{device, rootPath, {}};
  std::memcpy(d.uuid, uuid, 16);
  devices_.push_back(d);
}

FSEventStreamEventId ScriptedChangeHistory::AddEvent(const std::string& path,
                                                     FSEventStreamEventFlags flags) {
  // IDs count up from 1000. Before any event CurrentEventId is 999; the first event gets 1000, so
  // a stream whose since is 999 sees it.
  FSEventStreamEventId id = nextId_++;
  events_.push_back(Event{path, flags, id});
  return id;
}

bool ScriptedChangeHistory::CopyUUIDForDevice(dev_t_compat device, UInt8 uuid[16]) {
  for (const Device& d : devices_) {
    if (d.device == device) {
      std::memcpy(uuid, d.uuid, 16);
      return true;
    }
  }
  std::memset(uuid, 0, 16);
  return false;
}

bool ScriptedChangeHistory::Start(FSEventStreamRef) { return !failStart_; }

// Gathers the events in three parallel lists and hands them over in one callback. Events are not
// consumed: flushing again replays them.
void ScriptedChangeHistory::FlushSync(FSEventStreamRef stream) {
  std::string root;
  if (stream->relativeToDevice) {
    for (const Device& d : devices_)
      if (d.device == stream->device) root = d.root;
  }
  std::vector<std::string> paths;
  std::vector<FSEventStreamEventFlags> flags;
  std::vector<FSEventStreamEventId> ids;
  // A since equal to the newest ID lets no scripted event through the filter below, so this
  // synthetic one stands in. With nextId_ at 1003 and since at 1002 it carries ID 1003, but
  // nextId_ does not advance.
  if (!stream->relativeToDevice && stream->since == CurrentEventId() && selfTestSees_) {
    // The self-test's file: one general event for the watched folder.
    paths.push_back(stream->paths.front());
    flags.push_back(kFSEventStreamEventFlagNone);
    ids.push_back(nextId_);
  }
  for (const Event& e : events_) {
    // The bound is exclusive: since 1001 skips event 1001 and delivers 1002. A stream since "now"
    // gets no scripted events, only the closing HistoryDone.
    if (e.id <= stream->since && stream->since != kFSEventStreamEventIdSinceNow) continue;
    if (stream->since == kFSEventStreamEventIdSinceNow) continue;
    for (const std::string& watched : stream->paths) {
      // Watched "x" on root "/Volumes/D" becomes "/Volumes/D/x", and on root "/" it becomes "/x"
      // without a doubled slash. An empty watched path means the root itself.
      std::string base = stream->relativeToDevice
                             ? (watched.empty() ? root : root + (root == "/" ? "" : "/") + watched)
                             : watched;
      if (!IsAtOrBelow(e.path, base)) continue;
      std::string delivered = e.path;
      if (stream->relativeToDevice) {
        // Relative streams get the path without root or leading slash: "/Volumes/D/x/y" on root
        // "/Volumes/D" is delivered as "x/y", and an event on the root itself as an empty string.
        delivered = root == "/" ? e.path.substr(1) : e.path.substr(root.size());
        if (!delivered.empty() && delivered[0] == '/') delivered.erase(0, 1);
      }
      paths.push_back(delivered);
      flags.push_back(e.flags);
      ids.push_back(e.id);
      // An event below several watched paths is delivered once.
      break;
    }
  }
  // The history ends with a HistoryDone event, as a real stream's replay does.
  paths.push_back(stream->relativeToDevice ? std::string() : stream->paths.front());
  flags.push_back(kFSEventStreamEventFlagHistoryDone);
  ids.push_back(nextId_ - 1);
  // The pointers are taken only once `paths` is complete, because a further push_back could move
  // the strings. They are valid only during the callback.
  std::vector<const char*> cpaths;
  for (const std::string& p : paths) cpaths.push_back(p.c_str());
  stream->callback(stream, stream->info, cpaths.size(), cpaths.data(), flags.data(), ids.data());
}
