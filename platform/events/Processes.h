// Process Manager and Launch Services: the registry of running programs
// (name, signature, pid), the front process, launching a program with a
// document and quitting one.
//
// The registry is a folder (sticky, 01777) holding, for each registered
// process, "<pid>.proc" (its name, signature, type, program path, owner and
// start time) and "<pid>.sock", the socket its Apple events arrive on. An
// entry whose process has gone (or whose pid now belongs to another program)
// is skipped. A ProcessSerialNumber is {0, pid}; {0, kCurrentProcess} is this process.
#pragma once

#include <sys/types.h>

#include <string>

#include "MacErrors.h"
#include "MacTypes.h"

constexpr UInt32 kNoProcess = 0;
constexpr UInt32 kSystemProcess = 1;
constexpr UInt32 kCurrentProcess = 2;

struct ProcessInfoRec {
  UInt32 processInfoLength;          // sizeof(ProcessInfoRec), set by the caller
  StringPtr processName;             // Str31 buffer for the name, or null
  ProcessSerialNumber processNumber; // the process
  UInt32 processType;                // file type of the program ('APPL')
  OSType processSignature;           // creator signature
  UInt32 processMode;                // mode flags (0 here)
  Ptr processLocation;               // unused, null
  UInt32 processSize;                // unused, 0
  UInt32 processFreeMem;             // unused, 0
  ProcessSerialNumber processLauncher; // unused, {0, 0}
  UInt32 processLaunchDate;          // tick count at registration
  UInt32 processActiveTime;          // unused, 0
  FSSpec* processAppSpec;            // unused here (see GetProcessProgramPath), may be null
};

// The folder of the registry; created (01777) when missing. By default
// "/.talvane_tmp/.talvane_processes" under the machine root (the shared temp
// folder is made 01777 too when missing). An empty folder restores the default.
[[nodiscard]] OSErr SetProcessRegistryFolder(const std::string& folder);
std::string GetProcessRegistryFolder();

// Registers this process under `name` and `signature` and starts receiving
// Apple events on its socket. Once per process; RegisterProcess again replaces it.
[[nodiscard]] OSErr RegisterProcess(const std::string& name, OSType signature, OSType type,
                                    const std::string& programPath);
// Stops receiving and removes this process's entry and socket.
void UnregisterProcess();

OSErr GetCurrentProcess(ProcessSerialNumber* psn);
// {0, kNoProcess} starts the walk; procNotFound after the last one.
OSErr GetNextProcess(ProcessSerialNumber* psn);
OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);
OSErr GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid);
OSErr GetProcessForPID(pid_t pid, ProcessSerialNumber* psn);
OSErr SameProcess(const ProcessSerialNumber* a, const ProcessSerialNumber* b, Boolean* result);
// The program path its entry records (the program's location).
OSErr GetProcessProgramPath(const ProcessSerialNumber* psn, std::string* path);
// The first live process registered with `signature`.
OSErr FindProcessBySignature(OSType signature, ProcessSerialNumber* psn);
OSErr SetFrontProcess(const ProcessSerialNumber* psn);
OSErr SetFrontProcessWithOptions(const ProcessSerialNumber* psn, UInt32 options);
OSErr GetFrontProcess(ProcessSerialNumber* psn);

// Starts `programPath` with `documentPath` (may be empty) as its argument
// vector, never through a shell, and does not wait for it.
[[nodiscard]] OSErr LaunchProgramWithDocument(const std::string& programPath,
                                              const std::string& documentPath, pid_t* pid);
// Asks a registered process to quit ('aevt'/'quit', no reply).
[[nodiscard]] OSErr QuitProcess(const ProcessSerialNumber* psn);
// Sends SIGTERM, only after checking that the pid is still the registered
// program with `signature` (a reused pid is never signalled).
[[nodiscard]] OSErr KillRegisteredProcess(const ProcessSerialNumber* psn, OSType signature);

// Path of the Apple-event socket of a registered live process ("" when none).
std::string ProcessSocketPath(pid_t pid);
// The start time of `pid` from /proc (clock ticks since boot); 0 when gone.
unsigned long long ProcessStartTime(pid_t pid);
