// The change history of the file systems (the fast scan's source): event IDs,
// device UUIDs and streams of changed folders since an event ID.
//
// The fast scan speaks to one provider through the calls below, named as the
// history calls it makes. The product's provider has no history: its streams
// never start, so every fast scan falls back to a full scan. Tests install a
// ScriptedChangeHistory that replays events they write.
//
// A provider is used by the scanning thread only; the stream callback runs on
// that thread inside FSEventStreamFlushSync.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MacTypes.h"

using FSEventStreamEventId = UInt64;
using FSEventStreamEventFlags = UInt32;
using FSEventStreamCreateFlags = UInt32;
using CFTimeInterval = double;
using dev_t_compat = UInt64;  // a device number (st_dev)

enum : FSEventStreamEventFlags {
  kFSEventStreamEventFlagNone = 0x0,
  kFSEventStreamEventFlagMustScanSubDirs = 0x1,
  kFSEventStreamEventFlagHistoryDone = 0x10,
};
inline constexpr FSEventStreamEventId kFSEventStreamEventIdSinceNow = 0xFFFFFFFFFFFFFFFFull;

struct ChangeHistoryStream;
using FSEventStreamRef = ChangeHistoryStream*;

// The callback of a stream: `count` events, each a path (UTF-8, absolute for
// a stream by path, relative to the device's root for one by device), its
// flags and its ID.
using FSEventStreamCallback = void (*)(FSEventStreamRef stream, void* info, size_t count,
                                       const char* const* paths,
                                       const FSEventStreamEventFlags* flags,
                                       const FSEventStreamEventId* ids);

// One provider of history.
class ChangeHistoryProvider {
 public:
  virtual ~ChangeHistoryProvider() = default;
  // The newest event ID.
  virtual FSEventStreamEventId CurrentEventId() = 0;
  // The 16 UUID bytes of a device; false when the device has none.
  virtual bool CopyUUIDForDevice(dev_t_compat device, UInt8 uuid[16]) = 0;
  // Starts delivering the events about `paths` (absolute, or relative to the
  // root of `device` when relativeToDevice) after `since`; false when the
  // history cannot be read.
  virtual bool Start(FSEventStreamRef stream) = 0;
  // Delivers every pending event of a started stream to its callback.
  virtual void FlushSync(FSEventStreamRef stream) = 0;
};

// A stream as the calls below make it.
struct ChangeHistoryStream {
  FSEventStreamCallback callback;   // called inside FSEventStreamFlushSync
  void* info;                       // the caller's context
  std::vector<std::string> paths;   // the watched paths
  bool relativeToDevice;            // paths are relative to the root of `device`
  dev_t_compat device;              // the device of a relative stream
  FSEventStreamEventId since;       // events after this ID
  CFTimeInterval latency;           // ignored
  bool started;                     // FSEventStreamStart succeeded
};

// The provider in force; the product's "no history" one unless a test set another.
ChangeHistoryProvider* GetChangeHistoryProvider();
// Installs a provider (NULL: the product's); the caller keeps it alive while installed.
void SetChangeHistoryProvider(ChangeHistoryProvider* provider);

// The history calls the fast scan makes.
[[nodiscard]] FSEventStreamEventId FSEventsGetCurrentEventId();
// The device's UUID bytes into uuid; false when there is none.
[[nodiscard]] bool FSEventsCopyUUIDForDevice(dev_t_compat device, UInt8 uuid[16]);
[[nodiscard]] FSEventStreamRef FSEventStreamCreate(FSEventStreamCallback callback, void* info,
                                                   const std::vector<std::string>& paths,
                                                   FSEventStreamEventId since,
                                                   CFTimeInterval latency,
                                                   FSEventStreamCreateFlags flags);
[[nodiscard]] FSEventStreamRef FSEventStreamCreateRelativeToDevice(
    FSEventStreamCallback callback, void* info, dev_t_compat device,
    const std::vector<std::string>& paths, FSEventStreamEventId since, CFTimeInterval latency,
    FSEventStreamCreateFlags flags);
// Scheduling is a no-op: the events are delivered inside FSEventStreamFlushSync.
void FSEventStreamScheduleWithRunLoop(FSEventStreamRef stream);
[[nodiscard]] Boolean FSEventStreamStart(FSEventStreamRef stream);
void FSEventStreamFlushSync(FSEventStreamRef stream);
void FSEventStreamStop(FSEventStreamRef stream);
void FSEventStreamUnscheduleFromRunLoop(FSEventStreamRef stream);
void FSEventStreamInvalidate(FSEventStreamRef stream);
void FSEventStreamRelease(FSEventStreamRef stream);

// A provider that replays a script: events the test added, each delivered to
// every started stream whose since is below its ID and whose path (absolute,
// or device root + relative path) is the watched path or lies below it.
class ScriptedChangeHistory : public ChangeHistoryProvider {
 public:
  struct Event {
    std::string path;               // absolute host path of the changed folder
    FSEventStreamEventFlags flags;  // its flags
    FSEventStreamEventId id;        // its ID
  };
  // The device root paths the relative streams use (device -> host path).
  void AddDevice(dev_t_compat device, const std::string& rootPath, const UInt8 uuid[16]);
  // Adds an event with the next ID; returns the ID.
  FSEventStreamEventId AddEvent(const std::string& path, FSEventStreamEventFlags flags = 0);
  // Streams fail to start while set.
  void SetFailStart(bool fail) { failStart_ = fail; }
  // Whether a stream by path started at the newest event (the self-test of
  // a top folder) sees the test file the self-test makes; true by default.
  void SetSelfTestSeesFiles(bool sees) { selfTestSees_ = sees; }

  FSEventStreamEventId CurrentEventId() override { return nextId_ - 1; }
  bool CopyUUIDForDevice(dev_t_compat device, UInt8 uuid[16]) override;
  bool Start(FSEventStreamRef stream) override;
  void FlushSync(FSEventStreamRef stream) override;

 private:
  struct Device {
    dev_t_compat device;
    std::string root;
    UInt8 uuid[16];
  };
  std::vector<Device> devices_;
  std::vector<Event> events_;
  FSEventStreamEventId nextId_ = 1000;
  bool failStart_ = false;
  bool selfTestSees_ = true;
};
