/*
 * Decides whether a sync may start or go on, by questioning the volumes, the preferences and,
 * where needed, the user. The Check functions return true to go on, while WarnCaseSensitiveVolume
 * and PartitionIsNotGUIDType return true to stop; CheckBackupOK calls both and turns their answers
 * round. Modal filters take no user data, so the countdown and the safety dialog keep their time
 * limits in file globals that must be set before ModalDialog runs. Alerts with a time limit use
 * gModalDefaultDeadline instead, which is set just before the alert and cleared just after it.
 */
#include "PreRunChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "CarbonEvents.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "DocResources.h"
#include "DocWinInfo.h"
#include "FastScan.h"
#include "FolderPath.h"
#include "FormatUtils.h"
#include "GeneralWindow.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MachineRoot.h"
#include "MacMemory.h"
#include "RemoteScan.h"
#include "Resources.h"
#include "SingleCheck.h"
#include "StartPath.h"
#include "EngineGlobals.h"
#include "IBCarbonRuntime.h"
#include "TextUtils.h"
#include "Utility.h"
#include "VolumeID.h"
#include "Volumes.h"
#include "WindowPositions.h"

namespace {

// A tick is a sixtieth of a second, so this step is one second and the two values of 3600 are one
// minute each.
constexpr UInt32 kCountdownStepTicks = 60;
constexpr UInt32 kTicksPerMinute = 3600;
constexpr UInt32 kArchiveTimeoutTicks = 3600;
constexpr SInt32 kClockToleranceSeconds = 5;
constexpr UInt16 kFileSystemIDWithCoarseDates = 0x4953;

// May be null. The code below tests for that and then acts as if no warning had been turned off
// and no limit set.
PrefsRecord* Prefs() { return GetPrefsRecord(); }

constexpr UInt8 kEmptyText[1] = {0};
// A Pascal string: the length byte 2, then the comma and the space.
constexpr UInt8 kCommaSeparator[3] = {2, ',', ' '};

bool OptionHeldNow() { return (GetCurrentKeyModifiers() & optionKey) != 0; }

// The dialog's text item shows `text`.
void SetItemNumber(DialogRef dialog, DialogItemIndex item, SInt32 value) {
  Str255 text;
  NumToString(value, text);
  SetDialogItemPText(dialog, item, text);
}

// Length-prefixed text of a Unicode name (characters above 0xFF as '?').
void NameToP(const HFSUniStr255& name, Str255 out) {
  // The length has to fit the single length byte of a Str255, hence the cap at 255.
  const UInt16 n = std::min<UInt16>(name.length, 255);
  out[0] = UInt8(n);
  for (UInt16 i = 0; i < n; ++i) out[1 + i] = name.unicode[i] < 0x100 ? UInt8(name.unicode[i]) : '?';
}

// ---- the countdown ---------------------------------------------------------

struct CountdownState {
  // In TickCount ticks, while count holds the seconds left, as shown in item 4 of the dialog.
  UInt32 nextDeadline = 0;
  SInt32 count = 0;
};
// CountdownFilter gets no pointer of its own, so RunStartCountdown passes the state through this
// global. Two countdowns can't run at the same time.
CountdownState gCountdown;

// Returning true with an item number ends the ModalDialog call as if that button had been clicked:
// 1 starts the run, 2 cancels it. The Option key is tested before the clock, so it still wins when
// the last second runs out in the same call.
Boolean CountdownFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (OptionHeldNow()) {
    FlashDialogButton(dialog, 2);
    *itemHit = 2;
    return true;
  }
  if (TickCount() >= gCountdown.nextDeadline) {
    // Stepping from the old deadline and not from the current tick keeps the total time right when
    // calls come late. After a stall of three seconds, the next calls each take off one second
    // until the count has caught up.
    gCountdown.nextDeadline += kCountdownStepTicks;
    --gCountdown.count;
    // Zero is not displayed. A count of 3 shows 3, 2 and 1 for a second each, then presses button
    // 1.
    if (gCountdown.count <= 0) {
      FlashDialogButton(dialog, 1);
      *itemHit = 1;
      return true;
    }
    SetItemNumber(dialog, 4, gCountdown.count);
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// ---- the safety dialog ------------------------------------------------------

UInt32 gSafetyDeadline = 0;  // seconds since 1904; 0 none

// GetDateTime gives local time, so a UTC date must be converted before it is compared with this
// value.
UInt32 NowSeconds() {
  UInt32 now = 0;
  GetDateTime(&now);
  return now;
}

// When the time is up, the answer is button 2, which declines the run: silence is not taken as
// consent. ShowSafetyLimitDialog sets the deadline before its loop and clears it afterwards.
Boolean SafetyLimitDialogFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (gSafetyDeadline != 0 && NowSeconds() >= gSafetyDeadline) {
    FlashDialogButton(dialog, 2);
    *itemHit = 2;
    return true;
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// An automatic start in warnings mode 2 with no minutes answers at once.
bool UnattendedNoWait(Boolean automaticStart) {
  const PrefsRecord* p = Prefs();
  return automaticStart && p != nullptr && p->pWarningDialogMode == 2 && p->pWarningDialogMinutes <= 0;
}

// Zero means wait without a limit. Both callers test UnattendedNoWait first, so an automatic start
// in mode 2 with no minutes has been declined before it could be mistaken for that.
SInt32 UnattendedMinutes(Boolean automaticStart) {
  const PrefsRecord* p = Prefs();
  return automaticStart && p != nullptr && p->pWarningDialogMode == 2 ? p->pWarningDialogMinutes : 0;
}

// Percent of part in whole, rounded down (whole not 0).
UInt64 Percent(UInt64 part, UInt64 whole) { return part * 100 / whole; }

// Rounds up, so a few bytes don't show as nothing: 1 and 1024 bytes give 1, 1025 bytes give 2.
UInt64 KB(UInt64 bytes) { return (bytes + 1023) / 1024; }

// ---- the destination checks -----------------------------------------------

// Whether the volume honours ownership (ownership is not ignored).
OSErr GetVolumeOwnership(FSVolumeRefNum vRef, Boolean* honoured) {
  // *honoured is written only on success, so callers give it a value first and look at the error
  // before using it.
  FSVolumeInfo info{};
  const OSErr err = FSGetVolumeInfo(vRef, 0, nullptr, kFSVolInfoFlags, &info, nullptr, nullptr);
  if (err != noErr) return err;
  *honoured = true;  // the platform's volumes always honour owners
  return noErr;
}

bool IsStartupVolume(FSVolumeRefNum vRef) {
  FSVolumeRefNum root = 0;
  (void)GetVolumeIDFromPath(MachinePath("/").c_str(), &root);
  // A lookup that leaves root at 0 must not match, so the answer is then false.
  return root != 0 && root == vRef;
}

// ---- the comparing-files warning ---------------------------------------------

// A volume that keeps modification dates in coarse steps: the file-system ID
// of such volumes, on a volume that is not Mac OS Extended.
bool HasCoarseDates(FSVolumeRefNum vRef) {
  FSVolumeInfo info{};
  // A volume that can't be queried counts as one with fine dates, so it causes no warning.
  if (FSGetVolumeInfo(vRef, 0, nullptr, kFSVolInfoFSInfo, &info, nullptr, nullptr) != noErr) return false;
  return info.filesystemID == kFileSystemIDWithCoarseDates && info.signature != kHFSPlusSigWord;
}

// These control IDs also serve as indexes into the controls array of ShowComparingFilesWarning.
enum { kCFWChoice = 3, kCFWDontShow = 4 };

// Runs for commands of the warning window and ignores those other than the two closing buttons.
// The tick for not showing the warning again is stored with either button, but the document
// changes only on OK with choice 1.
void ComparingFilesWarningCommand(GeneralWindowInfo* info, HICommand* command, EventRef, OSStatus*) {
  if (command->commandID != FourCC("ok  ") && command->commandID != FourCC("not!")) return;
  PrefsRecord* p = Prefs();
  if (p != nullptr) {
    const bool tick = GWGetCheck(info, kCFWDontShow);
    const UInt32 bits = tick ? p->pDontShowWarnings | kDontShowComparingFiles
                             : p->pDontShowWarnings & ~kDontShowComparingFiles;
    // The preferences are marked as changed only when the bit really flips, so closing the window
    // with the tick untouched causes no save.
    if (bits != p->pDontShowWarnings) {
      p->pDontShowWarnings = bits;
      gPrefsChanged = true;
    }
  }
  if (command->commandID == FourCC("ok  ") && GWGetValue32(info, kCFWChoice) == 1) {
    auto* doc = static_cast<DocWinInfo*>(info->userData);
    doc->compareByte8 = 1;  // allow a date difference
    // A nonzero value already in the document is kept. With both fields nonzero,
    // CheckComparingFilesWarning no longer asks for this document.
    if (doc->compareLong == 0) doc->compareLong = 1;
    doc->docModified = 1;
  }
}

// ---- the clock check --------------------------------------------------------

SInt16 MonthLength(SInt16 month, SInt16 year) {
  // The plain rule of four is enough here: 32-bit seconds from 1904 end in 2040, and the one
  // century year in that span, 2000, is a leap year.
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    case 2: return year % 4 == 0 ? 29 : 28;
    default: return 31;
  }
}

// One column of a subtraction done by hand. From 50 to 10 seconds in base 60, the next larger unit
// of the later time is lowered by one and the result is 10 + 60 - 50 = 20. The later value may
// already be -1 from the previous column's borrow; from 59 to -1 minutes then gives 0 and borrows
// again.
SInt32 SubtractWithBorrow(SInt32 earlier, SInt32 later, SInt32* borrowTarget, SInt32 base) {
  if (earlier == later) return 0;
  if (later >= earlier) return later - earlier;
  if (borrowTarget != nullptr) --*borrowTarget;
  return later + base - earlier;
}

// Adds one number and its unit to the Pascal string in place. The separator goes in only when text
// already holds something, so none leads the list, and a zero value adds nothing.
void AppendTimeComponent(Str255 text, SInt32 value, SInt16 base, ConstStr255Param separator) {
  if (value == 0) return;
  Str255 number, unit;
  NumToString(value, number);
  GetTimeUnitText(value, base, unit);
  std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
  if (!s.empty()) s.append(reinterpret_cast<const char*>(separator + 1), separator[0]);
  s.append(reinterpret_cast<const char*>(number + 1), number[0]);
  s += ' ';
  s.append(reinterpret_cast<const char*>(unit + 1), unit[0]);
  // The length byte can't describe more than 255 characters, and text has no room for them.
  s.resize(std::min<size_t>(s.size(), 255));
  text[0] = UInt8(s.size());
  std::memcpy(text + 1, s.data(), s.size());
}

}  // namespace

// ---- the countdown -----------------------------------------------------------

SInt32 CountdownSeconds(UInt16 setting) {
  // Bit 0 turns the countdown off; the bits above it hold the seconds plus one. A setting of 22
  // gives 11 - 1 = 10 seconds, while 0 would give -1 and is raised to 0.
  if ((setting & 1) != 0) return 0;
  return std::max<SInt32>(SInt32(setting >> 1) - 1, 0);
}

// True lets the run start. Option held down cancels before any window opens, even when the
// countdown is turned off. A dialog that can't be created doesn't hold up the run.
Boolean RunStartCountdown(DocWinInfo* doc) {
  if (OptionHeldNow()) return false;
  if ((doc->countdownSeconds & 1) != 0) return true;
  DialogRef dialog = GetNewDialog(kCountdownDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) return true;
  if (doc->docWindow != nullptr) {
    Str255 title;
    GetWTitle(static_cast<WindowRef>(doc->docWindow), title);
    SetWTitle(GetDialogWindow(dialog), title);
  }
  // The same decoding as in CountdownSeconds, but without the lower bound. Settings 0 and 2 give
  // -1 and 0, and the test below then starts the run at once.
  gCountdown.count = SInt32(doc->countdownSeconds >> 1) - 1;
  if (gCountdown.count <= 0) {
    DisposeDialog(dialog);
    return true;
  }
  Str255 name;
  NameToP(doc->folderUniNameA, name);
  SetDialogItemPText(dialog, 9, name);
  NameToP(doc->folderUniNameB, name);
  SetDialogItemPText(dialog, 10, name);
  SetItemNumber(dialog, 4, gCountdown.count);
  (void)SetDialogDefaultItem(dialog, 1);
  (void)SetDialogCancelItem(dialog, 2);
  CenterAndShowDialog(dialog);
  // Taken after the window is on screen, so the first second is a full one and the time spent
  // building the dialog doesn't count.
  gCountdown.nextDeadline = TickCount() + kCountdownStepTicks;
  DialogItemIndex item = 0;
  do {
    // Item 0 also ends the loop, which prevents an endless one when ModalDialog reports no item;
    // the run then doesn't start, as only item 1 returns true.
    ModalDialog(CountdownFilter, &item);
  } while (item != 1 && item != 2 && item != 0);
  DisposeDialog(dialog);
  return item == 1;
}

// ---- duplicate volume IDs ---------------------------------------------------------

Boolean CheckDuplicateVolumeIDs(DocWinInfo* doc) {
  // IDs don't matter when volumes are found by name. Otherwise an ID of 0 means that the side has
  // none, and that side is left out of the tests below.
  if (gFindVolumesByName) return true;
  FSVolumeRefNum startup = 0;
  const UInt32 startupID = GetVolumeIDFromPath(MachinePath("/").c_str(), &startup);
  const UInt32 idA = doc->volumeIDA;
  const UInt32 idB = doc->volumeIDB;
  if (idA == 0 && idB == 0) return true;
  SInt32 countA = 0, countB = 0;
  CountVolumesWithIDs(idA, idB, &countA, &countB);
  // An ID carried twice is a cloned disk. Only when the startup volume is one
  // of the carriers is the extra file removed (the startup volume keeps its
  // ID); between two other volumes nobody can tell which disk is meant, so
  // nothing is removed and the start stops below.
  if (idA != 0 && countA > 1 && idA == startupID) {
    RemoveVolumeIDs(idA, startup);
    SInt32 ignored = 0;
    // The count from before the removal is stale and would still stop the run. If both sides have
    // the startup ID, countB is still the old number here, so the next block runs as well and
    // refreshes it.
    CountVolumesWithIDs(idA, 0, &countA, &ignored);
  }
  if (idB != 0 && countB > 1 && idB == startupID) {
    RemoveVolumeIDs(idB, startup);
    SInt32 ignored = 0;
    CountVolumesWithIDs(0, idB, &ignored, &countB);
  }
  int side = 0;
  if (idA != 0 && countA > 1) {
    // Both sides name the startup volume, so a duplicate that is still there doesn't stop the run.
    if (idA == startupID && idB == startupID) return true;
    // The side chosen here is the one the alert names. If the doubled ID is the startup volume's
    // own, that is the opposite side; otherwise it is the side with the doubled ID.
    side = idA == startupID ? 2 : 1;
  } else if (idB != 0 && countB > 1) {
    side = idB == startupID ? 1 : 2;
  } else {
    return true;
  }
  ListVolumeIDs();
  if (side == 1) ShowDiskVolumeIDError(&doc->volumeUniNameA, &doc->folderUniNameA);
  else ShowDiskVolumeIDError(&doc->volumeUniNameB, &doc->folderUniNameB);
  return false;
}

// Writes to the log before it reads any text, so the event is recorded even when the message
// resource is missing and no alert can be shown.
void ShowDiskVolumeIDError(const HFSUniStr255* volumeName, const HFSUniStr255* folderName) {
  LogMessageByNumber(161, 0, 0, volumeName, folderName, nullptr);
  LogMessageByNumber(162, 0, 0, nullptr, nullptr, nullptr);
  Str255 message{}, explanation{};
  auto read = [](SInt16 id, Str255 out) {
    StringHandle h = GetString(id);
    // Copies the length byte and the characters. When the resource is missing, out keeps the empty
    // string it was given, which is how the test below notices it.
    if (h != nullptr) std::memcpy(out, *h, size_t((*h)[0]) + 1);
  };
  read(kDiskVolumeErrorSTR, message);
  if (message[0] == 0) {
    LogMessage(kLogClassError, "MainWindow:ShowDiskVolumeIDError: Couldn't get error message 'DiskVolumeError'");
    return;
  }
  read(kDiskVolumeExplanationSTR, explanation);
  HFSUniStr255 tmpl{}, text{}, expl{};
  PStringToUniStr(message, &tmpl);
  // ^A and ^B as in the sync-log templates: the volume and the folder.
  for (UInt16 i = 0; i < tmpl.length; ++i) {
    // Stays null for an ordinary character, for a '^' at the very end and for a '^' before any
    // other letter; these are copied as they are. With a volume called Data, "Disk ^A" becomes
    // "Disk Data".
    const HFSUniStr255* with = nullptr;
    if (tmpl.unicode[i] == '^' && i + 1 < tmpl.length) {
      if (tmpl.unicode[i + 1] == 'A') with = volumeName;
      else if (tmpl.unicode[i + 1] == 'B') with = folderName;
    }
    if (with != nullptr) {
      for (UInt16 k = 0; k < with->length && text.length < 255; ++k) text.unicode[text.length++] = with->unicode[k];
      // Steps over the letter after '^', which would otherwise be copied behind the name.
      ++i;
    } else if (text.length < 255) {
      text.unicode[text.length++] = tmpl.unicode[i];
    }
  }
  PStringToUniStr(explanation, &expl);
  ErrorDlog_w_HFSStr(&text, &expl);
}

// ---- destination checks -----------------------------------------------------------

Boolean CheckBackupOK(DocWinInfo* doc, FSVolumeRefNum vRefA, UInt32 dirA, FSVolumeRefNum vRefB, UInt32 dirB) {
  // Settles which side is written to, then applies the checks for the document's kind of sync. The
  // swap for masterSide 2 must come first, because the later tests speak of source and destination
  // and no longer of A and B.
  FSVolumeRefNum source = vRefA, destination = vRefB;
  UInt32 sourceDir = dirA, destinationDir = dirB;
  const HFSUniStr255* sourceName = &doc->volumeUniNameA;
  const HFSUniStr255* destinationName = &doc->volumeUniNameB;
  if (doc->masterSide == 2) {
    std::swap(source, destination);
    std::swap(sourceDir, destinationDir);
    std::swap(sourceName, destinationName);
  }
  const SInt16 kind = SInt16(doc->syncKind);
  // Index 0 is for checks that have already told the user why, so that no second alert follows.
  // The lambda returns false to let a caller log, alert and leave in one statement.
  auto refuse = [kind](SInt16 index) {
    LogSyncCancelled(kind);
    if (index != 0) (void)ErrorDlog(kStartErrorsList, index);
    return false;
  };
  if (kind == kSyncKindBackup) {
    // Compared before anything else, since the checks on the destination make no sense when it is
    // also the source.
    if (vRefA == vRefB) {
      LogMessage(kLogClassError,
                 "MainWindow:CheckBackupOK: Both vRefs (AVRef = ^1, BVRef = ^2) are the same, when they can't be for a "
                 "Bootable System Backup !",
                 vRefA, vRefB);
      return refuse(16);
    }
    // Either the document is set to run as root or this process already has root as its effective
    // user.
    if (doc->runAsRoot == 0 && geteuid() != 0) return refuse(4);
    if (IsStartupVolume(destination)) return refuse(10);
    FSVolumeInfo info{};
    const OSErr err = FSGetVolumeInfo(destination, 0, nullptr, kFSVolInfoFSInfo, &info, nullptr, nullptr);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "MainWindow:CheckBackupOK: ERROR ^1 from FSGetVolumeInfo when trying to get parameters for volume with "
                 "vRef = ^2.",
                 err, destination);
    } else if (info.signature != kHFSPlusSigWord) {
      LogMessage(kLogClassError,
                 "MainWindow:CheckBackupOK: CAN'T BACK UP - FSGetVolumeInfo returns volume signature of '^x1' for dest "
                 "volume with vRef = ^2.",
                 info.signature, destination);
      return refuse(14);
    }
    // The warning appears only for a case-sensitive destination, and only a user who declines it
    // ends the run here.
    if (IsVolumeCaseSensitive(destination) && WarnCaseSensitiveVolume()) return refuse(0);
    if (PartitionIsNotGUIDType(destination)) return refuse(0);
    if (!CheckIgnorePermissions(source, destination)) return refuse(0);
    // A bootable backup takes a whole volume to a whole volume, so a folder below the root is
    // refused on either side, with a message for each.
    if (sourceDir != fsRtDirID) return refuse(6);
    if (destinationDir != fsRtDirID) return refuse(7);
  } else if (kind == kSyncKindMasterCopy && (doc->permissionOptions[0] & 0x4) != 0 &&
             (doc->permissionOptions[0] & 0x8) == 0) {
    // Reached by a master copy with permission bit 0x4 set and 0x8 clear; with any other
    // combination, ownership is not looked at.
    if (!CheckIgnorePermissions(source, destination)) return refuse(0);
    Boolean honoured = false;
    const OSErr err = GetVolumeOwnership(destination, &honoured);
    if (err != noErr) {
      LogMessage(kLogClassError, "MainWindow:CheckBackupOK: Can't get 'ignore permissions', error = ^1", err);
      return refuse(20);
    }
    if (!honoured) {
      (void)ModalDlog(kOwnershipOffDLOG);
      LogSyncCancelled(kind);
      return false;
    }
  }
  // Applies while this process is not root itself: a document set to run as root is then refused
  // as soon as either side is on a server.
  if (doc->runAsRoot != 0 && geteuid() != 0 && (doc->serverVolumeA != 0 || doc->serverVolumeB != 0))
    return refuse(9);
  // The hash is computed again from the current settings and must equal the stored one, so a
  // document that runs as root is refused after its settings have changed.
  if (doc->runAsRoot != 0 && DocSettingsHash(doc) != doc->settingsHash) {
    gModalDefaultDeadline = 0;
    const PrefsRecord* p = Prefs();
    const SInt16 mode = p != nullptr ? p->pCopyErrorMode : 0;
    // Mode 2 closes the alert after the set minutes: 5 minutes are 18000 ticks. A negative setting
    // counts as 0, because the cast would turn it into a huge wait.
    if (mode == 2) gModalDefaultDeadline = TickCount() + UInt32(std::max<SInt16>(p->pCopyErrorTimeout, 0)) * kTicksPerMinute;
    LogMessageByNumber(46, 0, 0, nullptr, nullptr, nullptr);
    // In mode 3 the log entry is the only trace of the refusal, so an unattended machine isn't
    // left with an open alert.
    if (mode != 3) (void)ErrorDlog(kStartErrorsList, 8);
    gModalDefaultDeadline = 0;
    return false;
  }
  return true;
}

// Passes when both volumes can be queried; the ownership value itself is not looked at. A failure
// shows its own alert, with a different text for source and destination, which is why
// CheckBackupOK refuses with index 0 afterwards.
Boolean CheckIgnorePermissions(FSVolumeRefNum source, FSVolumeRefNum destination) {
  Boolean honoured = false;
  if (GetVolumeOwnership(source, &honoured) != noErr) {
    LogMessage(kLogClassError, "MainWindow:CheckIgnorePermissions: ERROR = ^1 from '_FSGetVolumePermissions' for src disk!",
               nsvErr);
    (void)ErrorDlog(kStartErrorsList, 18);
    return false;
  }
  if (GetVolumeOwnership(destination, &honoured) != noErr) {
    LogMessage(kLogClassError,
               "MainWindow:CheckIgnorePermissions: ERROR = ^1 from '_FSGetVolumePermissions' for dest disk!", nsvErr);
    (void)ErrorDlog(kStartErrorsList, 20);
    return false;
  }
  return true;
}

Boolean IsVolumeCaseSensitive(FSVolumeRefNum vRef) {
  GetVolParmsInfoBuffer buffer{};
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = vRef;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&buffer);
  pb.ioParam.ioReqCount = 32;
  if (PBHGetVolParmsSync(&pb) != noErr) return false;
  // The extended attributes are filled in from version 3 of the buffer on, so the version is
  // tested before the bit. A failed call above counts as not case-sensitive.
  return buffer.vMVersion > 2 && (buffer.vMExtendedAttributes & 0x400000) != 0;
}

// True means stop. Once the warning is turned off in the preferences, the answer is false without
// a dialog.
Boolean WarnCaseSensitiveVolume() {
  PrefsRecord* p = Prefs();
  if (p != nullptr && (p->pDontShowWarnings & kDontShowCaseSensitive) != 0) return false;
  SingleCheckParams params{};
  params.nibName = CFSTR("WarningDialog");
  params.windowName = CFSTR("WarningDialog");
  params.strID = kCaseSensitiveList;
  (void)WaitUntil(&params);
  if (params.result != 1) return true;
  // The tick is kept only when the user went on. Someone who ticks it and cancels is asked again,
  // and the next run doesn't slip through without a question.
  if (params.checkOut != 0 && p != nullptr) {
    p->pDontShowWarnings |= kDontShowCaseSensitive;
    gPrefsChanged = true;
  }
  return false;
}

// True stops the backup. A GUID scheme passes silently, scheme 3 is refused outright, and anything
// else is left to the user through a warning that can be turned off.
Boolean PartitionIsNotGUIDType(FSVolumeRefNum vRef) {
  const SInt32 scheme = GetPartitionScheme(vRef);
  if (scheme == kSchemeGUID) return false;
  const char* name = scheme == 2 ? "Apple partition type"
                     : scheme == 3 ? "Master Boot Record partition type"
                                   : "Unknown partition type";
  LogCStrings(name, nullptr, nullptr);
  LogMessage(kLogClassError, "MainWindow:PartitionIsNotGUIDType: PARTITION TYPE = '^v1', not GUID type!");
  // Comes before the preference is read, so turning the warning off doesn't let this scheme pass.
  if (scheme == 3) {
    (void)ErrorDlog(kPartitionList, 5);
    return true;
  }
  PrefsRecord* p = Prefs();
  if (p != nullptr && (p->pDontShowWarnings & kDontShowPartition) != 0) return false;
  SingleCheckParams params{};
  params.nibName = CFSTR("WarningDialog");
  params.windowName = CFSTR("WarningDialog");
  params.strID = kPartitionList;
  (void)WaitUntil(&params);
  if (params.result != 1) return true;
  if (params.checkOut != 0 && p != nullptr) {
    p->pDontShowWarnings |= kDontShowPartition;
    gPrefsChanged = true;
  }
  return false;
}

// ---- comparing-files warning -----------------------------------------------------------

Boolean CheckComparingFilesWarning(DocWinInfo* doc, FSVolumeRefNum vRefA, FSVolumeRefNum vRefB) {
  // Cheapest test first: the preference, then the volumes, then the document. One volume with
  // coarse dates on either side is enough to ask.
  const PrefsRecord* p = Prefs();
  if (p != nullptr && (p->pDontShowWarnings & kDontShowComparingFiles) != 0) return true;
  if (!HasCoarseDates(vRefA) && !HasCoarseDates(vRefB)) return true;
  if (doc->compareByte8 != 0 && doc->compareLong != 0) return true;
  return ShowComparingFilesWarning(doc);
}

Boolean ShowComparingFilesWarning(DocWinInfo* doc) {
  // Indexed by control ID, so the slots below 3 stay zeroed and the count passed on is that of the
  // whole array. Like info, it is a local and must not be used after this function returns.
  GeneralControl controls[5]{};
  controls[kCFWChoice].id = kCFWChoice;
  controls[kCFWChoice].kind = kGCValue;
  controls[kCFWDontShow].id = kCFWDontShow;
  controls[kCFWDontShow].kind = kGCCheckBox;
  GeneralWindowInfo info{};
  // ComparingFilesWarningCommand casts this back to DocWinInfo, so it has to be the document and
  // nothing else.
  info.userData = doc;
  info.nibName = CFSTR("KestraneRsrc");
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("ComparingFilesWarning"), &nib) == noErr) {
    // The reference only proves that the separate nib exists. It is released at once, and the
    // window is then loaded by name, from the general nib if there is no separate one.
    DisposeNibReference(nib);
    info.nibName = CFSTR("ComparingFilesWarning");
  }
  info.windowName = CFSTR("ComparingFilesWarning");
  info.controlSignature = FourCC("pcft");
  info.commandProc = ComparingFilesWarningCommand;
  info.controlCount = 5;
  info.controls = controls;
  return ShowGeneralWindow(&info);
}

// ---- archive folders -------------------------------------------------------------

Boolean CheckArchiveFolders(DocWinInfo* doc, Boolean interactive) {
  // Ties a side's archive bit to its folder data, so that both sides go through the same loop. The
  // first folder that can't be found ends the check.
  struct Side {
    UInt32 bit;
    UInt16 master;
    Handle path;
    UInt32 volumeID;
    UInt32 createDate;
  };
  const Side sides[2] = {
      {0x1, 1, doc->archiveFolderPathA, doc->archiveVolumeIDA, doc->archiveVolCreateDateA},
      {0x2, 2, doc->archiveFolderPathB, doc->archiveVolumeIDB, doc->archiveVolCreateDateB},
  };
  for (const Side& side : sides) {
    if ((doc->archiveFlags & side.bit) == 0) continue;
    // Only the low two bits count: 1 is A and 2 is B. With any other value neither side is the
    // master, and both keep their archive setting.
    if ((doc->masterSide & 3) == side.master) {
      doc->archiveFlags &= ~side.bit;  // the master side is never archived on
      continue;
    }
    UInt32 dirID = 0;
    FSVolumeRefNum vRef = 0;
    if (side.path != nullptr && FindUniDirectory(side.path, side.volumeID, side.createDate, &dirID, &vRef, nullptr))
      continue;
    HFSUniStr255 path{};
    MakeShortUniPathFromFolderPath(side.path, &path);
    LogMessageByNumber(129, 0, 0, &path, nullptr, nullptr);
    // Without a user present, the alert gets one minute. The reset after it keeps the limit from
    // applying to later alerts.
    if (!interactive) gModalDefaultDeadline = TickCount() + kArchiveTimeoutTicks;
    ErrorDlog_w_UniParams(kStartErrorsList, 15, &path, nullptr, nullptr, nullptr);
    gModalDefaultDeadline = 0;
    return false;
  }
  return true;
}

// ---- server clock ----------------------------------------------------------------

void GetTimeUnitText(SInt32 value, SInt16 base, Str255 out) {
  // The list holds pairs, singular first. For hours, with base 5, a value of 1 takes item 5 and a
  // value of 3 takes item 6.
  GetIndString(out, kTimeUnitsList, value == 1 ? base : SInt16(base + 1));
}

// Counts in calendar units, not by dividing seconds. From 10:59:50 to 11:00:10, the seconds borrow
// and give 20, the minutes become -1, borrow as well and give 0, and the hour drops to 10 and
// gives 0, so the text names 20 seconds alone.
void FormatDateDifference(UInt32 time1, UInt32 time2, ConstStr255Param separator, Str255 out) {
  // The borrowing needs the later time on the left, so the order of the arguments makes no
  // difference to the text.
  const UInt32 earlier = std::min(time1, time2);
  const UInt32 later = std::max(time1, time2);
  DateTimeRec e{}, l{};
  SecondsToDate(earlier, &e);
  SecondsToDate(later, &l);
  SInt32 ly = l.year, lmo = l.month, ld = l.day, lh = l.hour, lmi = l.minute, ls = l.second;
  // The order from seconds up to years matters: each step may lower the field that the next one
  // reads.
  const SInt32 seconds = SubtractWithBorrow(e.second, ls, &lmi, 60);
  const SInt32 minutes = SubtractWithBorrow(e.minute, lmi, &lh, 60);
  const SInt32 hours = SubtractWithBorrow(e.hour, lh, &ld, 24);
  // Borrowed days come from the month before the later date. January wraps to December, whose 31
  // days don't depend on the year.
  const SInt16 previousMonth = SInt16(l.month == 1 ? 12 : l.month - 1);
  const SInt32 days = SubtractWithBorrow(e.day, ld, &lmo, MonthLength(previousMonth, l.year));
  const SInt32 months = SubtractWithBorrow(e.month, lmo, &ly, 12);
  const SInt32 years = ly - e.year;
  out[0] = 0;
  const struct {
    SInt32 value;
    SInt16 base;
  } parts[] = {{years, 13}, {months, 11}, {days, 7}, {hours, 5}, {minutes, 3}, {seconds, 1}};
  int shown = 0;
  for (const auto& part : parts) {
    if (part.value == 0) continue;
    AppendTimeComponent(out, part.value, part.base, separator);
    // Stops after the three largest units that aren't zero. One year, 2 days, 3 hours and 4
    // minutes lose the minutes; equal times leave the text empty.
    if (++shown == 3) break;
  }
}

// Compares clocks by creating a file on the volume and reading back its creation date. If the file
// can't be made or its date can't be read, nothing can be compared and the run goes on. Returns
// before the creation have nothing to tidy up; after it, every path reaches the deletion at the
// end.
Boolean CheckVolumeClock(const FSRef* folderRef, const HFSUniStr255* volumeName) {
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(folderRef, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr)
    return true;
  // A test file of a name no user file has: it is made exclusively and only
  // the file made here is deleted again.
  Str255 base;
  GetIndString(base, kClockFileList, 1);
  UInt32 now = NowSeconds();
  std::string name(reinterpret_cast<const char*>(base + 1), base[0]);
  // The first six of ten digits change every 10,000 seconds, so the name stays the same for almost
  // three hours. If a file of that name is left over, the creation fails and the check passes.
  name += std::to_string(now).substr(0, 6);
  HFSUniStr255 uniName{};
  Str255 pname{};
  pname[0] = UInt8(std::min<size_t>(name.size(), 255));
  std::memcpy(pname + 1, name.data(), pname[0]);
  PStringToUniStr(pname, &uniName);
  FSRef file{};
  if (FSCreateFileUnicode(folderRef, uniName.length, uniName.unicode, kFSCatInfoNone, nullptr, &file, nullptr) !=
      noErr)
    return true;
  // Read again right after the creation, so that a slow server's delay before this point doesn't
  // count as a clock difference.
  now = NowSeconds();
  FSCatalogInfo fileInfo{};
  Boolean go = true;
  if (FSGetCatalogInfo(&file, kFSCatInfoCreateDate, &fileInfo, nullptr, nullptr, nullptr) == noErr) {
    UInt32 created = 0;
    // The catalog keeps dates in UTC and now is local time. A failed conversion gives 0, which the
    // test below takes as no date.
    if (ConvertUTCToLocalTime(fileInfo.createDate.lowSeconds, &created) != noErr) created = 0;
    // Signed and wider than the two times, because either clock may be ahead and an unsigned
    // difference would wrap.
    const SInt64 difference = SInt64(now) - SInt64(created);
    // A difference of exactly 5 seconds passes in either direction; 6 seconds ask the user.
    if (created != 0 && (difference > kClockToleranceSeconds || difference < -kClockToleranceSeconds)) {
      Str255 volume, minutes;
      NameToP(*volumeName, volume);
      NumToString(kClockToleranceSeconds / 60, minutes);
      ParamText(volume, minutes, kEmptyText, kEmptyText);
      DialogRef dialog = GetNewDialog(kClockDifferenceDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
      if (dialog != nullptr) {
        Str255 text;
        FormatDateDifference(now, created, kCommaSeparator, text);
        SetDialogItemPText(dialog, 10, text);
        CenterAndShowDialog(dialog);
        DialogItemIndex item = 0;
        do {
          ModalDialog(StandardModalFilter, &item);
        } while (item != 1 && item != 11 && item != 0);
        DisposeDialog(dialog);
        // Only button 11 stops the run. If the dialog couldn't be created, go keeps its initial
        // true.
        go = item != 11;
      }
    }
  }
  (void)FSDeleteObject(&file);
  return go;
}

// ---- fast scan and permissions -----------------------------------------------------------

void PrepareFastScanState(DocWinInfo* doc, const FSRef* refA, const FSRef* refB) {
  if (doc->newFastScanInfoH != nullptr) {
    DisposeHandle(doc->newFastScanInfoH);
    // Cleared right after the release, so nothing called before the new handle is stored can reach
    // the freed one.
    doc->newFastScanInfoH = nullptr;
  }
  ReadFastScanState(doc);
  doc->newFastScanInfoH = MakeFastScanState(doc, refA, refB);
}

// True when there is something to copy. The folder count is then in ^1 and the file count in ^2,
// so the caller must show its alert before another ParamText call replaces them.
Boolean CountPermissionDifferences(const ScanCounts* counts) {
  const SInt32 folders = counts->folderPermsToCopy;
  const SInt32 files = counts->filePermsToCopy;
  if (folders == 0 && files == 0) return false;
  Str255 p1, p2;
  NumToString(folders, p1);
  NumToString(files, p2);
  ParamText(kEmptyText, p1, p2, kEmptyText);
  return true;
}

// ---- safety limits -----------------------------------------------------------------

namespace {

// The first share-of-deletions limit exceeded decides: true with *answer
// the user's (or the unattended rule's) answer; false when none is exceeded.
bool DeletionLimitExceeded(const ScanTotals* totals, Boolean automaticStart, Boolean* answer) {
  // *answer is untouched when no limit is exceeded, which is why both callers start with true.
  // Bytes come before files, and side A before side B.
  const PrefsRecord* p = Prefs();
  if (p == nullptr) return false;
  const bool unattendedSkip = automaticStart && p->pWarningDialogMode == 3;
  // Asks about one exceeded limit; an automatic start that skips the
  // warnings is declined at once.
  auto decide = [&](SInt16 index, UInt64 part, UInt64 whole, SInt16 limit) -> bool {
    if (unattendedSkip) {
      LogMessage(kLogClassError, "MainWindow:CheckRunSafetyLimits: unattended run over the deletion limit (^1 %).",
                 limit);
      *answer = false;
    } else {
      *answer = ShowSafetyLimitDialog(kSafetyTextsList, index, part, whole, limit, automaticStart);
    }
    return true;
  };
  // A negative limit counts as 0; cast directly, it would become a huge number that no share could
  // exceed.
  const UInt64 bytesLimit = UInt64(std::max<SInt16>(p->pBytesDeletedLimit, 0));
  const UInt64 filesLimit = UInt64(std::max<SInt16>(p->pFilesDeletedLimit, 0));
  if (p->pWarnBytesDeleted != 0) {
    // An empty side is left out, which also avoids a division by zero. Since the percentage is
    // rounded down, a limit of 50 lets 509 of 1000 pass as 50 and asks from 510 on, which is 51.
    if (totals->bytesPresentA != 0 && Percent(totals->bytesToDeleteA, totals->bytesPresentA) > bytesLimit)
      return decide(1, KB(totals->bytesToDeleteA), KB(totals->bytesPresentA), p->pBytesDeletedLimit);
    if (totals->bytesPresentB != 0 && Percent(totals->bytesToDeleteB, totals->bytesPresentB) > bytesLimit)
      return decide(1, KB(totals->bytesToDeleteB), KB(totals->bytesPresentB), p->pBytesDeletedLimit);
  }
  if (p->pWarnFilesDeleted != 0) {
    // The counts are signed, and a negative one would turn into a huge share once unsigned.
    const UInt64 deletedA = UInt64(std::max(totals->filesToDeleteA, 0));
    const UInt64 deletedB = UInt64(std::max(totals->filesToDeleteB, 0));
    if (totals->filesPresentA > 0 && Percent(deletedA, UInt64(totals->filesPresentA)) > filesLimit)
      return decide(2, deletedA, UInt64(totals->filesPresentA), p->pFilesDeletedLimit);
    if (totals->filesPresentB > 0 && Percent(deletedB, UInt64(totals->filesPresentB)) > filesLimit)
      return decide(2, deletedB, UInt64(totals->filesPresentB), p->pFilesDeletedLimit);
  }
  return false;
}

}  // namespace

// Tests the deletions alone, without the questions about older or replaced files that
// CheckRunSafetyLimits adds.
Boolean CheckDeletionLimits(const ScanTotals* totals, Boolean automaticStart) {
  Boolean answer = true;
  (void)DeletionLimitExceeded(totals, automaticStart, &answer);
  return answer;
}

// Asks in a fixed order: newer files replaced by older ones, then deletions, then replaced files.
// A no ends the run at once, while a yes to the first question still leaves the limits to be
// tested.
Boolean CheckRunSafetyLimits(const ScanTotals* totals, Boolean automaticStart) {
  PrefsRecord* p = Prefs();
  if (p == nullptr) return true;
  // Warnings mode 3 lets automatic starts skip the warnings, but not the
  // share of deletions: an unattended run that would delete more than the
  // limit's share of a side is declined without waiting for anyone.
  const bool unattendedSkip = automaticStart && p->pWarningDialogMode == 3;
  if (!unattendedSkip) {
    // Leaves early when the older-file warning and the three limits are all turned off.
    if (p->pNoOlderReplacesNewerWarning != 0 && p->pWarnBytesDeleted == 0 && p->pWarnFilesDeleted == 0 &&
        p->pWarnFilesReplaced == 0)
      return true;
    if (p->pNoOlderReplacesNewerWarning == 0 && totals->newerReplaced != 0) {
      if (!ShowOlderReplacesNewerWarning(kSafetyTextsList, 4, totals->newerReplaced, automaticStart)) return false;
    }
  }
  Boolean answer = true;
  // The answer about deletions is final. After a yes, the limit for replaced files is not tested,
  // so the user faces at most one limit dialog.
  if (DeletionLimitExceeded(totals, automaticStart, &answer)) return answer;
  if (!unattendedSkip && p->pWarnFilesReplaced != 0) {
    if (totals->filesPresentA > 0 &&
        Percent(UInt64(std::max(totals->filesReplacedOnA, 0)), UInt64(totals->filesPresentA)) >
            UInt64(std::max<SInt16>(p->pFilesReplacedLimit, 0)))
      return ShowSafetyLimitDialog(kSafetyTextsList, 3, UInt64(totals->filesReplacedOnA),
                                   UInt64(totals->filesPresentA), p->pFilesReplacedLimit, automaticStart);
    // Reached when side A is within the limit, so a dialog for A means that B is not asked about.
    if (totals->filesPresentB > 0 &&
        Percent(UInt64(std::max(totals->filesReplacedOnB, 0)), UInt64(totals->filesPresentB)) >
            UInt64(std::max<SInt16>(p->pFilesReplacedLimit, 0)))
      return ShowSafetyLimitDialog(kSafetyTextsList, 3, UInt64(totals->filesReplacedOnB),
                                   UInt64(totals->filesPresentB), p->pFilesReplacedLimit, automaticStart);
  }
  return true;
}

Boolean ShowOlderReplacesNewerWarning(SInt16 listID, SInt16 index, SInt32 count, Boolean automaticStart) {
  // Nobody is there to answer and no waiting time is set, so the run is declined without a dialog.
  if (UnattendedNoWait(automaticStart)) return false;
  PrefsRecord* p = Prefs();
  SingleCheckParams params{};
  params.nibName = CFSTR("WarningDialog");
  params.windowName = CFSTR("WarningDialog");
  params.strID = 0;
  Str255 number;
  NumToString(count, number);
  GetIndString(params.message, listID, index);
  SubstituteCaretParamsP(params.message, number, nullptr, nullptr, nullptr);
  GetIndString(params.title, listID, 5);
  GetIndString(params.checkTitle, listID, 6);
  // The box starts from the current preference, and below it can only turn the warning off, not on
  // again.
  params.checkIn = p != nullptr ? p->pNoOlderReplacesNewerWarning : 0;
  const SInt32 minutes = UnattendedMinutes(automaticStart);
  if (minutes > 0) {
    params.deadline = TickCount() + UInt32(minutes) * kTicksPerMinute;
    // Any result other than 1 declines, so running out of time ends the run just as Cancel does.
    params.timeoutAnswer = 0;
  }
  (void)WaitUntil(&params);
  if (params.result != 1) return false;
  if (params.checkOut != 0 && p != nullptr && p->pNoOlderReplacesNewerWarning == 0) {
    p->pNoOlderReplacesNewerWarning = 1;
    gPrefsChanged = true;
    UpdateWarningsCheckboxOfPrefs();
  }
  return true;
}

// True only when the user agreed. For index 1, part and whole are in kilobytes; for the other
// texts they are plain file counts. A deadline of 0 leaves the dialog open until someone answers.
Boolean ShowSafetyLimitDialog(SInt16 listID, SInt16 index, UInt64 part, UInt64 whole, SInt16 limit,
                              Boolean automaticStart) {
  Str255 message;
  GetIndString(message, listID, index);
  if (UnattendedNoWait(automaticStart)) return false;
  const SInt32 minutes = UnattendedMinutes(automaticStart);
  gSafetyDeadline = minutes > 0 ? NowSeconds() + UInt32(minutes) * 60 : 0;
  DialogRef dialog = GetNewDialog(kSafetyLimitDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) {
    gSafetyDeadline = 0;
    return false;  // nobody was asked: the run does not go ahead
  }
  Str255 p0, p1, p2;
  if (message[0] != 0) {
    if (index == 1) {
      // Back to bytes from the rounded kilobytes: 1500 bytes arrive as 2 and are shown as 2048
      // bytes.
      FormatByteSize(part * 1024, p0);
      FormatByteSize(whole * 1024, p1);
    } else {
      NumToString(long(part), p0);
      NumToString(long(whole), p1);
    }
    NumToString(limit, p2);
    ParamText(p0, p1, p2, kEmptyText);
    SetDialogItemPText(dialog, 4, message);
  } else {
    // Without a message text, the list and item numbers take its place, so the dialog at least
    // tells which text was not found.
    NumToString(listID, p0);
    NumToString(index, p1);
    ParamText(p0, p1, kEmptyText, kEmptyText);
  }
  (void)SetDialogDefaultItem(dialog, 1);
  (void)SetDialogCancelItem(dialog, 2);
  ShowDialogAtSavedPosition(dialog, kSafetyDialogKey);
  DialogItemIndex item = 0;
  do {
    ModalDialog(SafetyLimitDialogFilter, &item);
  } while (item != 1 && item != 2 && item != 0);
  // The position has to be read while the window still exists, so this comes before the disposal.
  SaveDialogPosition(dialog, kSafetyDialogKey);
  DisposeDialog(dialog);
  gSafetyDeadline = 0;
  return item == 1;
}
