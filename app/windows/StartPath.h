// The Start path: turns a request to start a document into one queued copy
// job, or ends cleanly with nothing queued and nothing leaked. Entered from
// the document window's Start button and Return key, from documents opened
// with a start request and timed starts, and from the waiting list. DoStart
// is one strictly ordered sequence on the main thread: countdown, Wake-on-LAN,
// mounting, the volume waits, folders A and B, the pre-run checks, the scan,
// the cases with nothing to do, the preview, the safety limits and finally
// QueueCopyJob with the scan's arrays. Every failed step gives the document
// its Start button back and clears gStartInProgress.
//
// Main thread only.
#pragma once

#include "FileArray.h"
#include "FolderArray.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct DocWinInfo;
struct FilesToCopyState;

// Set while a document is inside DoStart; further starts wait in the waiting list.
extern Boolean gStartInProgress;
// The server-clock check of the Start path; nothing turns it on.
extern Boolean gCheckServerClocks;

// Dialogs and texts of the Start path.
constexpr SInt16 kInSyncDLOG = 129;          // in sync, no master side and no filters
constexpr SInt16 kInSyncFilteredDLOG = 135;  // in sync with a master side or filters
constexpr SInt16 kInSyncMoveDLOG = 155;      // in sync, move mode
constexpr SInt16 kPermissionsDiffDLOG = 169;
constexpr SInt16 kPermsAndAttrsDiffDLOG = 174;
constexpr SInt16 kAttrsDiffDLOG = 175;
constexpr SInt16 kLabelsDiffDLOG = 222;  // the labels message (DLOG 201 is the document window's no-access note)
constexpr SInt16 kACLsDiffDLOG = 221;
constexpr OSType kInSyncDialogKey = FourCC("FTCr");
constexpr UInt32 kInSyncTimeoutTicks = 120;
constexpr UInt32 kFolderMissingTimeoutTicks = 3600;
constexpr UInt32 kMultipleItemsTimeoutTicks = 120;

// What the Start path asks of the program. Every entry may be null.
struct StartPathServices {
  // Closes the document's window unless the document is on the waiting
  // list; true when it was closed (the record is gone then).
  Boolean (*closeDocIfNotQueued)(DocWinInfo* doc);
  // Clears the link to the root helper after a start that queued nothing.
  void (*resetRootHelperLink)();
  // Plays the named end-of-run sound to its end.
  void (*playSound)(ConstStr255Param name);
  // Brings the main log window to the front.
  void (*selectLogWindow)();
  // Brings the preferences window's older-replaces-newer box up to date
  // after a pre-run warning changed that preference.
  void (*updatePrefsWarningsCheckbox)();
};
void InstallStartPathServices(const StartPathServices& services);
// The preferences window's warning box, through the services (nothing when unset).
void UpdateWarningsCheckboxOfPrefs();

// The Start button and Return key of the current document (gCurrentDoc).
void DoStartButton(Boolean suppressPreview, Boolean automaticStart);
// The same for a given document: what the document window's services call.
void DoStartButtonFor(DocWinInfo* doc, UInt8 suppressPreview, UInt8 automaticStart);
// The start gate: waits in the waiting list while another start runs.
void TryStartDocument(DocWinInfo* doc, Boolean suppressPreview, Boolean automaticStart);
// Asks before the sync database is deleted; true when confirmed.
[[nodiscard]] Boolean ConfirmResetSyncDB();
// One start.
void DoStart(DocWinInfo* doc, Boolean suppressPreview, Boolean automaticStart);
// "MainWindow:DoStart: Backup start time is ^v1." with the short date and the time.
void LogBackupStartTime();
// The window's title; empty when it has none.
void GetWindowTitleUni(WindowRef window, HFSUniStr255* title);
// Mounts a local disk by its device name with the system's mount tool.
void MountLocalDisk(UInt32 volumeID, Handle localMountH);
// Waits for volume A (B) of the document, up to `waitSeconds`, asking the
// user when it does not appear; sets the eject-now bit of `ejectFlags` as
// the document asks. False when the volume is not there.
[[nodiscard]] Boolean WaitForVolumeA(DocWinInfo* doc, UInt32 waitSeconds, SInt16* ejectFlags);
[[nodiscard]] Boolean WaitForVolumeB(DocWinInfo* doc, UInt32 waitSeconds, SInt16* ejectFlags);
// Selects folder A (B) anew from the document's Unix path: the stored
// reference, volume ID and creation date are rebuilt from the folder it
// names and the path is dropped; the sync database stays. A path that cannot
// be resolved leaves the stored reference as it is. False when it names an
// item that is not a folder (the start stops).
[[nodiscard]] Boolean FindFolderAByUnixPath(DocWinInfo* doc);
[[nodiscard]] Boolean FindFolderBByUnixPath(DocWinInfo* doc);

// The preview's preparation under the scan window (message 7): skip marks,
// rows and the space estimate; the elapsed time becomes the document's new
// preview-time estimate.
void PreparePreview(DocWinInfo* doc, FilesToCopyState* state);
