/*
 * Brings the root helper up and runs it until it has to end. RunHelper opens the log, installs the
 * event handlers, the registry entry and the poll timer, registers the scan and copy services and
 * attaches the startup documents, then enters the event loop. Commands are served only from that
 * loop, so both services are in place before the first poll. Once running, the process ends inside
 * a timer tick when the poll returns false, or when the loop itself returns.
 */
#include "HelperMain.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "AppleEvents.h"
#include "CarbonEvents.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "Processes.h"
#include "RHSupport.h"
#include "CopyService.h"
#include "ScanService.h"
#include "ShmTempFiles.h"
#include "TempFolderRH.h"

namespace {

// _Exit runs no destructors or atexit functions, so the registry entry has to be removed by hand
// first.
void EndHelper() {
  UnregisterProcess();
  std::_Exit(0);
}

void CommandPollTimerProc(EventLoopTimerRef, void*) {
  if (!PollSharedMemoryCommand()) EndHelper();
}

std::string OwnProgram() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The command poll: first after 0.1 s, then every 0.1 s, on the main loop.
void InstallCommandPollTimer() {
  EventLoopTimerRef timer = nullptr;
  if (InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, CommandPollTimerProc, nullptr, &timer) != noErr)
    std::_Exit(1);
}

void Initialize() {
  LogMessage(0, "main:Initialize: App's UID = ^1, eUID = ^2, version = ^s3.", SInt32(getuid()),
             SInt32(geteuid()), kTalvaneIdentity);
  if (AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, HandleQuitEvent, nullptr, false) != noErr ||
      AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, HandleOpenDocEvent, nullptr, false) != noErr)
    std::_Exit(1);
  SetTempFolderFinder(CreateTempFolderRH);
  (void)CreateTempFolderRH();
  if (RegisterProcess("TalvaneHelper", FourCC("RHLP"), FourCC("APPL"), OwnProgram()) != noErr) std::_Exit(1);
  AllocLogBuffers();
  InstallCommandPollTimer();
}

}  // namespace

int RunHelper(int documentCount, const char* const* documents, pid_t requester) {
  InitDebugLog("talvaneRH.log", kTalvaneIdentity);
  Initialize();
  InitEngineGlobals();
  InstallScanService();
  InstallCopyService();
  OpenStartupDocuments(documentCount, documents, requester);
  RunApplicationEventLoop();
  UnregisterProcess();
  return 0;
}
