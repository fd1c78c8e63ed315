// Mounting a server volume through the mounter Ostrabel: the application
// writes the mount-description file into the temp folder, opens Ostrabel
// with it and polls every half second until the volume appears, the time
// limit runs out or the user cancels; a time-out or a cancel kills the
// mounter by the process ID it wrote back into the file and removes the file.
//
// Main thread only.
#pragma once

#include <string>

#include "MacTypes.h"
#include "VolumeInfo.h"

// One wait's state.
struct MountWaitContext {
  SInt32 remainingPolls = 0;         // twice the time limit in seconds
  Boolean* cancelled = nullptr;      // the caller's cancelled flag
  Boolean* result = nullptr;         // the volume appeared
  const VolumeRecord* record = nullptr;
  std::string path;                  // the mount-description file's host path ("" none)
};

// What the wait asks of the program. Null entries take the defaults below.
struct RemoteMountHooks {
  // Opens the mounter with the file; default: Ostrabel of the application's
  // SharedSupport folder through Launch Services.
  Boolean (*launchMounter)(const std::string& path);
  // True when the record's volume is mounted; default: IsVolAvailable.
  Boolean (*volumeMounted)(const VolumeRecord& record);
  // The temp folder's host path; default: the application's temp folder.
  std::string (*tempFolder)();
  // The seconds of the clock (since 2001); default: the real clock.
  UInt64 (*clockSeconds)();
};
void InstallRemoteMountHooks(const RemoteMountHooks& hooks);

// The time limit for the preference value: 0 means 30; 1 or less 2; at most 60.
[[nodiscard]] SInt32 MountWaitSeconds(SInt16 preference);

// Writes the file and opens the mounter; true when the mounter was opened.
// No file is left behind when it returns false.
Boolean InitiateVolumeMount(const VolumeRecord& record, MountWaitContext* context);
// Opens the mounter with the file (the default launcher).
Boolean LaunchRemoteMountApp(const std::string& path);
// Cancels the mount: kills the mounter named in the file and removes the file.
void KillMounterProcess(MountWaitContext* context);
// One half-second poll; true when the wait is over.
Boolean MountVolumeTimerCallback(MountWaitContext* context);

// The whole wait without a window: starts the mount and polls every half
// second (`sleepHalfSecond` between polls, or a real sleep) until it ends.
// `userCancelled` (may be null) is asked before each poll.
Boolean RunRemoteMountWait(const VolumeRecord& record, SInt16 timeLimitPreference,
                           Boolean* cancelled, Boolean (*userCancelled)() = nullptr,
                           void (*sleepHalfSecond)() = nullptr);
