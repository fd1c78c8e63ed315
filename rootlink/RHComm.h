// The application's side of the root helper's life: is it running, start it,
// make and map the shared block, hand the block over with an 'odoc', wait for
// the helper to attach, disconnect, quit, delete the block.
//
// Main thread only. The application creates, owns and finally deletes the
// block file; the helper only maps it.
#pragma once

#include <sys/types.h>

#include <string>

#include "Processes.h"
#include "SharedMemBlock.h"

// The application's start-up of the link: the temp folder is found (and
// made with administrator rights when needed) through EnsureTempFolder, and
// the parameter and array files are this user's.
void InitRootLink();

// The pid file that the daemon's side keeps: "/.talvane_tmp/talvanehelper_pid".
inline constexpr const char* kRootHelperPidFile = "/.talvane_tmp/talvanehelper_pid";

// Whether the root helper runs (through the pid file when the daemon is in
// use, else the process list: signature 'RHLP', type 'APPL'); *psn (may be
// null) gets its process in the second case.
bool IsRootHelperRunning(ProcessSerialNumber* psn);
// The helper's pid from the pid file (0 when missing, unreadable, or not a
// root-owned regular file with one link); also keeps the block path of its
// second line when that names a file directly in the temp folder.
pid_t ReadRootHelperPidFile();
// The block path the pid file named ("" when none).
const std::string& RootHelperBlockPath();
// Whether process `pid` is alive and not a zombie (from /proc).
bool IsProcessOK(pid_t pid);
// Starts the root helper with the block file `blockPath` (may be empty) as
// its document; true when started or already running.
bool LaunchRootHelper(const std::string& blockPath);
// A free name in the temp folder: its decimal seconds since 1904, never
// smaller than the last one given out; at most 100 tries.
bool MakeUniqueFile(std::string* path);
// Maps the block at `path` (a direct child of the temp folder, owned by this
// user or by root, 65,536 bytes); NULL with a log line on failure.
SharedMemBlock* OpenSharedMemFile(const std::string& path);
// Creates a new block file (0600, made exclusively), zeroes and maps it.
SharedMemBlock* CreateSharedMemFile();
// Sends 'odoc' with the block file to the helper, or 'quit' for an empty path.
OSErr SendODoc(const std::string& blockPath);
// Starts or reuses the helper and waits up to 5 s for it to attach.
SharedMemBlock* ConnectToRootHelper();
// The mapped block, NULL when none.
SharedMemBlock* GetSharedMemPtr();
// The path of the mapped block file ("" when none).
const std::string& GetSharedMemPath();
// Unmaps and deletes the block file.
void UnmapSharedMemFile();
// Asks the helper to detach (or quit), waits up to 2.6 s, then unmaps and
// deletes the block file. Nothing unless `block` is the mapped one.
void DisconnectFromRootHelper(SharedMemBlock* block, bool quit);
// Quits the helper (through the block, or with a 'quit' event).
void QuitRootHelper();
