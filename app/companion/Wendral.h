// The link with the scheduling companion Wendral: the exchange files in the
// preferences folder, the upkeep that keeps the application and the
// companion in step, the companion's installation and its launch agent, the
// scheduled-documents list and the uninstall command.
//
// The exchange folder is the preferences folder (GetPrefsFolderPath). Every
// number in an exchange file is big-endian; records in memory are in host
// order. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "Aliases.h"
#include "AppInterfaces.h"
#include "DocWinInfo.h"
#include "Lists.h"
#include "MacTypes.h"

// ---- exchange files ---------------------------------------------------------------

inline constexpr const char* kNewWendralConfigName = "New Wendral Config";
inline constexpr const char* kWendralConfigInProcessName = "Wendral Config In Process";
inline constexpr const char* kWendralConfigName = "Wendral Config";
inline constexpr const char* kWendralUpdatesFolderName = "Wendral Updates";
inline constexpr const char* kWendralsToStartFolderName = "Wendrals To Start";
inline constexpr const char* kWendralVersionFileName = "Wendral Version";
inline constexpr const char* kWendralAliasName = "Wendral alias.app";
inline constexpr const char* kTalvaneAliasName = "Talvane alias.app";
inline constexpr const char* kWendralNotLoginFolderName = "Not Login";
// A start file is moved here before it is read, so that it is read once.
inline constexpr const char* kWendralStartInProcessName = "Wendral Start In Process";

inline constexpr OSType kWendralSignature = FourCC("Wndr");
inline constexpr OSType kWendralCreator = FourCC("Krev");
inline constexpr OSType kWendralUpdateFileType = FourCC("Wupd");
inline constexpr OSType kAppAliasFileType = FourCC("fapa");

// WendralScheduleFlags.
enum : UInt32 {
  kWendralTimedStart = 0x1,
  kWendralRepeating = 0x2,
  kWendralWindowBit = 0x4,
  kWendralKind1 = 0x8,
  kWendralKind2 = 0x10,
  kWendralKindOther = 0x20,
  kWendralStartOption8 = 0x100,
  kWendralStartOption1 = 0x200,
  kWendralStartOnChanges = 0x400,
  kWendralTimedStartPending = 0x1000,
  kWendralDrawnOverdue = 0x2000,
  kWendralActionMask = 0x70000,
  kWendralSelectionMark = 0x100000,
};

// WendralUpdateAction codes, already shifted into the flags.
enum : UInt32 {
  kWendralDocOpened = 0x10000,
  kWendralDocChanged = 0x20000,
  kWendralDocClosed = 0x30000,
  kWendralDocRemoved = 0x40000,
};

struct WendralVolumeDesc {
  UInt32 volumeID;
  UInt32 createDate;
  HFSUniStr255 name;
};
inline constexpr Size kWendralVolumeDescSize = 520;

struct WendralScheduleBlock {
  UInt32 flags;
  UInt32 repeatUnit;
  SInt32 repeatCount;
  UInt32 windowStart;
  UInt32 windowEnd;
  UInt16 weekdays;
  UInt16 reserved;
  UInt32 delay;
  UInt32 value1;
  UInt32 value2;
};
inline constexpr Size kWendralScheduleBlockSize = 36;

struct WendralMiscBlock {
  UInt32 words[8];
};
inline constexpr Size kWendralMiscBlockSize = 32;

struct WendralInfo {
  WendralInfo* next;
  WendralInfo* previous;
  AliasHandle docAlias;  // the 'SDOC' alias as read; none once resolved
  UInt32 nextStartTime;  // seconds since 1904
  UInt32 uniqueID;
  WendralVolumeDesc volumeA;
  WendralVolumeDesc volumeB;
  WendralScheduleBlock schedule;
  Handle watchA;  // FolderPathHandle copies (host order), or none
  Handle watchB;
  WendralMiscBlock misc;
  HFSUniStr255 docName;
  Str255 shortName;
  UInt32 parentDirID;  // 0 for an unsaved document
  SInt16 vRefNum;      // 0 for an unsaved document
};

struct WendralInfoList {
  WendralInfo* head;
  WendralInfo* tail;
};
extern WendralInfoList gWendralInfoList;

// A zeroed record; none when memory is short.
WendralInfo* NewWendralInfo();
void DisposeWendralInfo(WendralInfo** info);
void DisposeWendralInfoList();
void AppendWendralInfo(WendralInfo* info);
WendralInfo* FindWendralInfoByID(UInt32 uniqueID);
WendralInfo* FindWendralInfoForDoc(const DocWinInfo* doc, Boolean needLocation);
Boolean WendralInfoHasTrigger(const WendralInfo* info);
inline Boolean WendralInfoHasLocation(const WendralInfo* info) {
  return info->parentDirID != 0 && info->vRefNum != 0;
}
UInt16 GetWendralOpenFlags();

void SaveWendralInfo(DocWinInfo* doc, WendralInfo* info);
void SaveWendralUpdate(WendralInfo* info, UInt32 actionBits);
void WriteWendralUpdateFile(WendralInfo* info);
// Writes the tagged-record file `path` of the chained records; noErr or the
// first error (the partial file is then removed).
OSErr WriteWendralInfoFile(const std::string& path, UInt16 openFlags, WendralInfo* firstRecord,
                           OSType fileType);
// Builds the image of such a file.
OSErr BuildWendralInfoImage(UInt16 openFlags, WendralInfo* firstRecord, std::vector<UInt8>* image);
// Reads a config or start file image and hands each complete block on
// (HandleNewListEntry or StartWendralFile).
void ReadWendralConfigImage(const UInt8* file, UInt32 fileSize, Boolean isStartFile);
// Creates or refreshes the alias file `name` to the application bundle.
OSErr MakeAppAliasFile(const std::string& name, const FSRef& appRef);
Boolean GetAppBundleFSRef(FSRef* ref);
// The running application's bundle as an FSSpec; false when it can't be had.
Boolean GetAppBundleFSSpec(FSSpec* spec);

// ---- link upkeep --------------------------------------------------------------------

void InitWendralLink();
void WendralPeriodicTask();
Boolean ReadWendralConfig(Boolean useOld);
void CheckForStartFiles();
void HandleNewListEntry(WendralInfo* info);
void StartWendralFile(WendralInfo* info);
Boolean IsInTrash(const FSRef* ref);
void GetNextStartTime(DocWinInfo* doc);
// Each open document takes the next start time of its companion record when
// the two differ (after a new config was read).
void UpdateNextStartTimes();
void NoteWendralDocOpened(DocWinInfo* doc);
void KeepWendralDocInfo(DocWinInfo* doc);
void NoteWendralDocChanged(DocWinInfo* doc);
void NoteWendralDocClosed(DocWinInfo* doc);
void NoteWendralDocRemoved(UInt32 uniqueID);
void InstallWendralNotLogin();
// The host path of an exchange item (in the preferences folder).
std::string WendralExchangePath(const char* name);
// Forgets the link's state (tests).
void ResetWendralLinkForTesting();

// ---- installation, launch agent, login items ----------------------------------------

UInt32 PackVersionString(const std::string& text);
inline constexpr const char* kSupportWendralVersionText = "5.5";
UInt32 GetSupportWendralVersion();
UInt32 ReadWendralVersionFile(std::string* text);
UInt32 GetWendralAppVersion(const std::string& bundlePath, std::string* text);
Boolean IsWendralRunning(FSRef* appRef);
OSErr SendQuitEvent(OSType signature);
// True when the companion still runs after about ten seconds.
Boolean WaitForWendralQuit();
OSErr GetWendralAppLocation(FSRef* ref);
std::string GetSupportWendralPath();
Boolean WendralAlreadyAtDest(const std::string& source, const std::string& dest);
Boolean InstallWendralApp(std::string* destPath);
void InstallWendralAlways(Boolean explicitRequest, Boolean updateOnly);
void InstallWendralIfAllowed(Boolean explicitRequest, Boolean updateOnly);
void DisableWendral();
void EnableWendral();

// How the companion is started at login: a systemd user unit, or an XDG
// autostart entry where systemd is absent.
enum class WendralAgentKind { kAutomatic, kSystemdUnit, kXdgAutostart };
void SetWendralAgentKind(WendralAgentKind kind);
WendralAgentKind CurrentWendralAgentKind();
inline constexpr const char* kWendralAgentPrefix = "local.wendral";
// The agent file's name ("<prefix>.launchWendral.service" or ".desktop").
std::string WendralAgentFileName();
OSErr GetLaunchAgentsFolderPath(std::string* path, Boolean create);
OSErr GetWendralLaunchPlistFilePath(std::string* path, Boolean create);
void TurnOffWendralRelaunch(std::string* path);
void UnloadAndRemoveWendralPlist();
Boolean SetWendralToStartupWithLaunchd();
// The older login items: autostart entries that start a program, of the
// current user or of every user, in name order.
enum class LoginItemDomain { kCurrentUser, kAnyUser, kOther };
SInt32 CountLoginItems(LoginItemDomain domain);
// Property `which` of item `index`: 1 its program's path, 2 the path's last
// component, 3 its hide flag ("true" or "false"); false when there is none.
Boolean GetLoginItemProperty(LoginItemDomain domain, SInt16 which, SInt32 index, std::string* text);
Boolean RemoveLoginItem(LoginItemDomain domain, SInt32 index);
Boolean AddLoginItem(LoginItemDomain domain, const std::string& path, Boolean hide);
// The first login item of the current user whose program's last path
// component contains "Wendral": 0 none, 1 found, 2 found with exactly
// `path`; *index its position (-1 when none).
SInt16 FindWendralApp(const std::string& path, SInt32* index);
void RemoveWendralAsStartupItem();

// What the installation asks of the user (tests answer them).
struct WendralPrompts {
  Boolean (*askInstall)() = nullptr;                                       // DLOG/check box 202
  Boolean (*askUpdate)(const std::string& support, const std::string& running);  // DLOG 212
  void (*errorAlert)(SInt16 listID, SInt16 item, const std::string& param0) = nullptr;
  void (*noteAlert)(SInt16 listID, SInt16 item) = nullptr;
  Boolean (*waitForQuit)() = nullptr;  // the quit countdown; default: polls for 10 seconds
  Boolean (*confirmUninstall)() = nullptr;
  Boolean (*confirmRemoveOpen)() = nullptr;
  // DLOG 203: confirms a removal; *deleteFiles: the check box.
  Boolean (*confirmRemove)(Boolean* deleteFiles) = nullptr;  // DLOG 204: a document to be removed is open
  Boolean (*uninstallTorvik)() = nullptr;  // false: authentication refused
  void (*uninstallDone)(const std::string& failures) = nullptr;
  void (*refreshPrefsPage)() = nullptr;
};
void SetWendralPrompts(const WendralPrompts& prompts);
// The application's own prompts: the install offer (DLOG 202, whose check
// box turns further offers off), the update question (DLOG 212, ^0 the
// version carried here, ^1 the running one) and the closing note of the
// uninstall (STR# 771 items 2, 3 and 5, what failed listed first).
Boolean AskInstallWendral();
Boolean AskUpdateWendral(const std::string& supportText, const std::string& runningText);
void UninstallDoneAlert(const std::string& failures);
// Fills the prompts left unset with the application's alerts.
void InstallCompanionPrompts();
const WendralPrompts& GetWendralPrompts();

// ---- scheduled-documents list -------------------------------------------------------

// One row of the list as drawn: the record's ID, its texts and whether line 2
// is red.
struct ScheduleRow {
  UInt32 uniqueID = 0;
  std::string name;
  std::string line2;
  std::string line3;
  bool overdue = false;
  bool selected = false;
};
void CreateScheduleListWindow();
void ShowScheduleListWindow();
void FillScheduleList();
void RedrawScheduleListRow(UInt32 uniqueID);
void ScheduleListWendralStopped();
void ScheduleListWendralStarted();
Boolean ScheduleListCompanionStopped();
// The rows drawn last (each row is drawn when filled or redrawn).
const std::vector<ScheduleRow>& ScheduleListRows();
void SelectScheduleListRow(SInt32 row, Boolean selected);
void RemoveSelectedSchedules(Boolean deleteFiles);
void OpenSelectedSchedules();
Boolean ScheduleListVisible();
WindowRef ScheduleListWindow();
// Draws the list (its rows through ScheduleListDefProc), its divider and,
// while the companion is stopped, the message of 'TEXT' 220.
void DrawScheduleList();
// The list definition: draws (and highlights) a row as its record says.
void ScheduleListDefProc(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16 dataOffset,
                         SInt16 dataLength, ListHandle list);
void DrawScheduleListCell(Boolean selected, const Rect* cellRect, Cell cell, ListHandle list);
// The kind-4 handlers: a close hides the list; Return or Enter opens.
WindowKindHandlers ScheduleListHandlers();
void GetRepeatUnitText(UInt32 unit, SInt32 count, std::string* text);
void ResetScheduleListForTesting();

// ---- uninstall ----------------------------------------------------------------------

Boolean UninstallAll();
// Removes the companion's bundle when its alias resolves to a companion
// bundle; noErr, or the reason nothing was removed.
OSErr DeleteWendral();
void RemoveVelmarPrefs();

// ---- wiring ---------------------------------------------------------------------------

// Installs the companion's table into the program, its services into the
// preferences window and the document hook.
void InstallCompanion();
