// The application's outer frame: start-up (Initialize), the system facts
// every part reads (gSystemInfo), the process's identities, the main loop
// with its 0.1-second heartbeat, the application's commands and shut-down
// (CloseApp). The sleep-denial module is DenySleep.h.
//
// Main thread only.
#pragma once

#include <string>

#include "AppHooks.h"
#include "CarbonEvents.h"
#include "MacTypes.h"

// The system record. The version is 0x10M0, M the minor version (at most 15).
struct SystemInfo {
  UInt32 systemVersion;     // 0x1040 for 10.4 ... 0x10A0 for 10.10
  Boolean hasAppleEvents;   // the Apple Event Manager answers ('evnt')
  Boolean hasQuickDraw;     // recorded, read by nothing
  Boolean hasEditionMgr;    // recorded, read by nothing
};
extern SystemInfo gSystemInfo;

// Feature flags, each set when Gestalt answers its selector (and bit).
struct FeatureFlags {
  Boolean aliasMgr;    // 'alis' bit 0
  Boolean dragMgr;     // 'drag' bit 0
  Boolean powerMgr;    // 'powr' bit 0
  Boolean menuFeature; // 'menu' bit 1; only ever set
  Boolean folderMgr;   // 'fold'
  Boolean fontFeature; // 'font' bit 0
  Boolean helpMgr;     // 'help'
  Boolean streams;     // 'strm' bit 0
};
extern FeatureFlags gFeatures;

// The process's identities (InitUID).
struct ProcessIdentity {
  uid_t realUID;
  uid_t effectiveUID;
  gid_t effectiveGID;
  uid_t savedEffectiveUID;  // a second copy of the effective user ID
};
extern ProcessIdentity gIdentity;

// The main loop's globals.
extern Boolean quittingTime;  // the loop ends (after the windows closed)
extern Boolean QuitPending;   // a quit was asked for
extern UInt32 gBusyFlags;     // the dialog-busy word; bit 0x10: a settings dialog is up
constexpr UInt32 kSettingsDialogBusy = 0x10;

// ---- start-up and shut-down ----
// The start-up sequence; false when the process must end (a system too old,
// no Appearance Manager, no Apple menu).
[[nodiscard]] Boolean Initialize();
void CheckSystemFeatures();
// True when the version and flags were set from the version file Kelvik writes.
Boolean GetSysVersion2();
// The Kelvik program in the application's SharedSupport folder, empty when
// the folder or the program is missing.
std::string GetKelvikPath();
// The folder holding the application's program (its "bundle"): SharedSupport
// is looked for there. Set by the program's main; tests set their own.
void SetApplicationFolder(const std::string& folder);
const std::string& GetApplicationFolder();
void InitUID();
// The shut-down sequence, without ending the process (the caller returns
// from main); the closing lines are logged.
void CloseApp();

// ---- the main loop ----
void MAIN_LOOP();
// One WaitNextEvent and its dispatch; true when an event came.
Boolean DoEvent();
// Draws the window of an update event (message = the window): its kind's
// drawing on an erased port, then its controls; the current window and port
// stay as they were.
void DoUpdate(const EventRecord& event);
// Puts the main loop's update handling into the hook table, for the modal
// filters (the start-up does it).
void AddMainLoopHooks(AppHooks* hooks);
// One DoEvent for code that runs a long time on the main thread.
void DoEventOnce();
// Installs the heartbeat: first after 2 s, then every 0.1 s.
[[nodiscard]] OSStatus SetupPeriodicTasks();
void RemovePeriodicTasks();
void DoPeriodicTasks();
// Deletes this user's day-old files from the shared temp folder.
void CleanTempFolder();
// The hidden Control-key switches (A, D, F, G, H, K, O, P, Q, R, W).
void DoControlKey(char character);
// The key handling of the loop (character and modifiers of a key press).
void DoCommandKey(char character, UInt16 modifiers, Boolean autoKey);
// The application's command handler (HICommands).
OSStatus AppCommandHandler(EventHandlerCallRef next, EventRef event, void* data);

// Resets the loop's and the start-up's globals (tests).
void ResetTalvaneMainForTesting();
// Forgets the version text read and the system facts (tests).
void ResetSystemVersionCache();
