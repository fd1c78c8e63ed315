// The root helper's side of the shared block: accepting a block named by an
// 'odoc' event, attaching to it and detaching, and the 0.1 s command poll.
//
// The helper serves only the user who started the application: an 'odoc' is
// accepted only from a process of that user whose program lies in the
// application bundle that holds this helper, and only for a block file that
// is a direct child of the temp folder, owned by that user, a regular file of
// 65,536 bytes with one link. Once a user has been served, no other user's
// block is accepted for the life of the process.
#pragma once

#include <sys/types.h>

#include <string>

#include "AppleEvents.h"
#include "Files.h"
#include "SharedMemBlock.h"

// The mapped block, NULL when detached; its length and descriptor (-1 none).
extern SharedMemBlock* gSharedMemPtr;

// The work of a scan or copy request, run inside one poll (request.done and
// request.result are the handler's). Commands without a handler are ignored.
using HelperCommandHandler = void (*)(SharedMemBlock* block);
void SetHelperCommandHandler(UInt32 command, HelperCommandHandler handler);

// The application bundle that holds the helper program at `helperProgram`
// ("<X>.app/Contents/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper"
// gives "<X>.app"); "" when the program does not lie in such a bundle.
std::string EnclosingApplicationBundle(const std::string& helperProgram);
// Whether `requesterProgram` is a program of the bundle `bundle`
// ("<bundle>/Contents/MacOS/<name>").
bool IsBundleProgram(const std::string& bundle, const std::string& requesterProgram);

// Decides whether the process `pid` of user `uid` may hand this helper a
// block. Remembers nothing; see AcceptRequester.
bool RequesterIsAllowed(pid_t pid, uid_t uid);

// The same for the file `ref` names: its path (at most 511 bytes), then
// ConnectToSharedMemoryWithPath. A path that cannot be made gives NULL (with
// one log line) and, for an allowed requester, lets go of any earlier block.
SharedMemBlock* ConnectToSharedMemory(const FSRef* ref, pid_t pid, uid_t uid);
// Maps the block at `path` for the requester `pid` of user `uid` after the
// checks above; writes the identity and user words and ready := 1. A refused
// requester changes nothing (the block attached before, or NULL, is
// returned); when the file fails its checks or cannot be mapped, NULL (with
// one log line) and any earlier block is no longer used.
SharedMemBlock* ConnectToSharedMemoryWithPath(const std::string& path, pid_t pid, uid_t uid);
// The file checks and the mapping of ConnectToSharedMemoryWithPath, without
// the requester checks (the caller's).
SharedMemBlock* MapSharedMemoryFile(const std::string& path, pid_t pid, uid_t uid);
// Sets request.done, unmaps and closes; *memPtr := NULL. Nothing when
// *memPtr is NULL or not the attached block.
void DisconnectSharedMemory(SharedMemBlock** memPtr);

// Makes the sync log's line buffer when there is none. Unlike the
// application's InitLogBuffers it loads no log phrases: the helper has none of
// its own, they come with the copy request's globals block.
void AllocLogBuffers();

// The Apple-event handlers ('aevt'/'odoc' and 'aevt'/'quit').
OSErr HandleOpenDocEvent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
OSErr HandleQuitEvent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
// The documents the program was started with, as an 'odoc' from the process
// that started it (its parent) and the real user; when root started it
// (the daemon), from `requester` (0: none) and that process's user.
void OpenStartupDocuments(int count, const char* const* paths, pid_t requester);

// The command poll: serves a command, detaches when the application has
// died, and ends the process when quitting. Returns false when the process
// is to end (the caller exits).
bool PollSharedMemoryCommand();
// Whether a wait of the helper for the application should end now: the
// application process has died, or it asked to cancel (request.cancel).
bool HelperShouldStopWaiting();
// The quit flag.
bool HelperQuitRequested();
// Forgets the block, the served user and the handlers (tests).
void ResetHelperStateForTesting();
