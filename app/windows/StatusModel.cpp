// The run status: what the status window shows of the job in progress, and
// how each status poll becomes text, an estimate and redraws.
#include <cmath>
#include <cstring>

#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "LogWindow.h"
#include "MacMemory.h"
#include "Resources.h"
#include "TextUtils.h"
#include "StatusWindow.h"

namespace {

// String list for the title and action lines, picked by item number; kStatusStopTexts below serves
// SetStatusActionLine alone.
constexpr SInt16 kStatusTexts = 610;
constexpr SInt16 kStatusStopTexts = 611;

// The text passes through a Pascal string, so it holds at most 255 MacRoman bytes; an item number
// the list does not have gives an empty string.
void GetIndUniString(SInt16 list, SInt16 index, HFSUniStr255* out) {
  Str255 text;
  GetIndString(text, list, index);
  PStringToUniStr(text, out);
}

UInt32 Now() {
  UInt32 now = 0;
  GetDateTime(&now);
  return now;
}

// Fills the caret parameters of the chosen template straight into actionLine, then redraws field
// 5. The previous action line is lost unless SetStatusActionLine saved it.
void SetActionFromList(StatusRecord* r, SInt16 item, const HFSUniStr255* p0 = nullptr,
                       const HFSUniStr255* p1 = nullptr) {
  HFSUniStr255 tmpl;
  GetIndUniString(kStatusTexts, item, &tmpl);
  SubstituteCaretParams255(&tmpl, &r->actionLine, p0, p1, nullptr, nullptr);
  UpdateStatusField(r, 5);
}

// The action line of the actions that bit 0x1 shows first (1, 2, 3, 7, 12);
// true when the word's item bits are to be ignored.
bool ShowEarlyAction(StatusRecord* r) {
  // Returning false leaves the item bits in force, so an item line in the same poll can replace
  // the text set here. The alias and dyld cases return true because their text has to outlast item
  // changes reported with them.
  switch (r->engine.action) {
    case DELETING_FILES_ACTION: SetActionFromList(r, 5); return false;
    case DELETING_FOLDERS_ACTION: SetActionFromList(r, 4); return false;
    case CREATING_FOLDERS_ACTION: {
      Str255 digits;
      NumToString(r->engine.actionCount, digits);
      if (r->engine.actionCount >= 1000) AddThousandsSeparators(digits);
      HFSUniStr255 count;
      PStringToUniStr(digits, &count);
      SetActionFromList(r, 6, &count);
      return false;
    }
    case UPDATING_ALIASES_ACTION:
      SetActionFromList(r, 23);
      // From here ShowItemLine stays silent in later polls too, until a compared item arrives or
      // the counters are reset.
      r->aliasPhase = 1;
      LogMessage(kLogClassProgress,
                 "Status:CheckStatusChanged: UPDATING_ALIASES_ACTION - Updating the status window.");
      return true;
    case UPDATING_DYLD_CACHE_ACTION: SetActionFromList(r, 28); return true;
    default: return false;
  }
}

// Runs as the last step of CheckStatusChanged, so its text replaces an item line written earlier
// in the same poll.
void ShowLateAction(StatusRecord* r) {
  switch (r->engine.action) {
    case DELETING_ARCHIVE_ACTION: SetActionFromList(r, 24); break;
    case COPYING_EXT_ATTRS_ACTION: SetActionFromList(r, 27); break;
    case COPYING_PERMISSIONS_ACTION: SetActionFromList(r, 26); break;
    default: break;
  }
}

// A compared item ends the alias phase before the test below, so its line is shown at once; a
// copied item is suppressed while the phase lasts.
void ShowItemLine(StatusRecord* r, bool comparing) {
  if (comparing) r->aliasPhase = 0;
  if (r->aliasPhase != 0) return;
  Str255 size;
  FormatByteSize(r->engine.itemKB * 1024, size);  // the formatter takes bytes
  HFSUniStr255 sizeText;
  PStringToUniStr(size, &sizeText);
  SetActionFromList(r, comparing ? 22 : 7, &r->engine.itemName, &sizeText);
}

}  // namespace

// The argument is ignored: the program has one status window, and its record is used. The window
// is created when needed, and the result is null when that fails.
StatusRecord* PrepareRunStatus(StatusRecord*) {
  StatusRecord* r = GetStatusWindowRecord();
  if (r != nullptr) ClearRunStatus(r);
  return r;
}

// The title and action texts are kept and just redrawn; the numbers go back to their start values.
void ClearRunStatus(StatusRecord* r) {
  ResetStatusCounters(r);
  UpdateStatusField(r, 4);
  UpdateStatusField(r, 5);
}

void ResetStatusCounters(StatusRecord* r) {
  CopyStatus& e = r->engine;
  e.actionCount = 0;
  e.totalItems = 0;
  e.itemsShownDone = 0;
  e.lastItemsDone = 0;
  e.verifiedItems = 0;
  e.totalKB = 0;
  e.kbShownDone = 0;
  e.lastKBDone = 0;
  e.lastVerifiedKB = 0;
  r->elapsedSeconds = 0;
  r->aliasPhase = 0;
  // A time of -1 is drawn as an empty field, meaning that no estimate exists yet; remainingSeconds
  // takes the same value below.
  r->estimatedSeconds = -1;
  e.itemsLeft = e.totalItems;
  e.kbLeft = e.totalKB;
  r->remainingSeconds = r->estimatedSeconds;
  UpdateAllStatusFields(r);
}

// Names, sides and the title line are set before the counters and clocks start. With multipleItems
// both folder names are replaced by empty strings and the arrow stands alone in the title.
void StartRunStatus(StatusRecord* r, const HFSUniStr255* title, const HFSUniStr255* nameA,
                    const HFSUniStr255* nameB, UInt16 masterSide, UInt16 syncKind, UInt8 multipleItems) {
  CopyUniStr(title, &r->docName);
  r->MasterFolder = masterSide;
  r->syncKind = syncKind;
  CopyUniStr(nameA, &r->folderAName);
  CopyUniStr(nameB, &r->folderBName);
  HFSUniStr255 arrow;
  GetSyncArrowText(SInt16(masterSide), SInt16(syncKind), &arrow, multipleItems);
  // Title template: 1 by default, 18 for a verify, 17 for a master copy or backup.
  SInt16 item = 1;
  if (syncKind == kSyncKindVerify) {
    item = 18;
    SelectLogWindow(gMainLogWindow);
  } else if (syncKind == kSyncKindMasterCopy || syncKind == kSyncKindBackup) {
    item = 17;
  }
  HFSUniStr255 tmpl, empty{};
  GetIndUniString(kStatusTexts, item, &tmpl);
  SubstituteCaretParams255(&tmpl, &r->titleLine, multipleItems ? &empty : nameA, &arrow,
                           multipleItems ? &empty : nameB, nullptr);
  r->actionLine.length = 0;
  ResetStatusCounters(r);
  r->filledRect = r->barRect;
  r->filledRect.right = r->filledRect.left;
  SetStatusButtons(r, kStatusButtonsRunning);
  r->runStart = Now();
  r->pauseStart = r->runStart;
  // Zero means that no bytes have moved yet. CheckStatusChanged stamps it at the first byte
  // change, and until then EstimateRemainingTime updates just the elapsed time.
  r->copyStart = 0;
  r->pausedSeconds = 0;
  UpdateStatusField(r, 4);
  UpdateStatusField(r, 5);
  UpdateAllStatusFields(r);
  if (r->progressBar != nullptr) SetControl32BitValue(r->progressBar, 0);
}

void ResetStatusActionLine(StatusRecord* r, UInt16 syncKind) {
  r->skipAll = 0;
  r->skipListSet = 0;
  // The record owns the skip list. Clearing the field after disposal keeps a later reset from
  // disposing of the same handle twice.
  if (r->skipList != nullptr) DisposeHandle(r->skipList);
  r->skipList = nullptr;
  SetActionFromList(r, syncKind == kSyncKindVerify ? 21 : 16);
}

// The order matters, since several steps write the same action line and the last one wins. With
// both the action and copied-item bits set, deleting files shows text 5 and then the item line
// over it, while updating aliases drops the item bits and keeps text 23.
void CheckStatusChanged(StatusRecord* r, UInt32 flags) {
  if ((flags & kCopyActionChanged) != 0 && ShowEarlyAction(r))
    flags &= ~UInt32(kCopyVerifiedItemChanged | kCopyItemChanged);
  if ((flags & (kCopyVerifiedItemChanged | kCopyItemChanged)) != 0)
    ShowItemLine(r, (flags & kCopyVerifiedItemChanged) != 0);
  if ((flags & kCopyItemsDoneChanged) != 0) {
    UpdateStatusField(r, 13);
    UpdateStatusField(r, 10);
  }
  if ((flags & kCopyTotalsSet) != 0) {
    for (SInt16 field : {16, 13, 10, 18, 15, 12}) UpdateStatusField(r, field);
  }
  if ((flags & kCopyBytesChanged) != 0) {
    // Stamped once per run, so the time spent before the first copied bytes does not lower the
    // measured copying speed.
    if (r->copyStart == 0) r->copyStart = Now();
    UpdateStatusField(r, 15);
    UpdateStatusField(r, 12);
    EstimateRemainingTime(r);
  }
  if ((flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted | kCopyVerifyErrorPosted)) != 0)
    SetStatusActionLine(r, 2);
  else if ((flags & kCopyFinished) != 0)
    HideStatusWindow(r->window);
  if ((flags & kCopyActionChanged) != 0) ShowLateAction(r);
}

// Scales the copying time by the share done and adds the time before copying. Example: copying
// starts 100 s into the run and now is 160 s, without pauses, with 25 of 100 KB done. Then 60 /
// 0.25 = 240, the estimate is 340 s, and 340 - 160 leaves 180 s.
void EstimateRemainingTime(StatusRecord* r) {
  UInt32 now = Now();
  r->elapsedSeconds = SInt32(now - r->runStart) - r->pausedSeconds;
  if (r->copyStart != 0) {
    double copying = double(SInt32(now - r->copyStart) - r->pausedSeconds);
    double done = double(r->engine.kbShownDone), total = double(r->engine.totalKB);
    // A total of zero counts as complete for the bar and avoids a division by zero; the estimate
    // is skipped in that case.
    double fraction = total == 0 ? 1.0 : done / total;
    // With nothing done yet there is nothing to estimate from (and no quotient).
    if ((r->elapsedSeconds > 0 || done > 0.1 * total || done > 65536) && total != 0 && done > 0) {
      SInt32 estimate = SInt32(std::lround(copying / fraction));
      r->estimatedSeconds = SInt32(r->copyStart - r->runStart) + estimate;
      r->remainingSeconds = r->estimatedSeconds - r->elapsedSeconds;
    }
    SInt32 width = r->barRect.right - r->barRect.left;
    // The fraction is capped at 1, so a count beyond the total cannot push the bar past its end. A
    // bar 300 wide at a quarter done is filled to 75.
    SInt32 right = r->filledRect.left + SInt32(std::lround(width * (fraction > 1.0 ? 1.0 : fraction)));
    if (right > r->barRect.right) right = r->barRect.right;
    r->filledRect.right = SInt16(right);
    if (r->progressBar != nullptr)
      SetControl32BitValue(r->progressBar, r->filledRect.right - r->filledRect.left);
  }
  UpdateStatusField(r, 17);
  UpdateStatusField(r, 11);
  UpdateStatusField(r, 14);
}

// Keeps the current line for RestoreStatusActionLine and turns all buttons off. There is room for
// one saved line, so a second call before the restore saves the stop text instead.
void SetStatusActionLine(StatusRecord* r, SInt16 item) {
  CopyUniStr(&r->actionLine, &r->savedActionLine);
  GetIndUniString(kStatusStopTexts, item, &r->actionLine);
  SetStatusButtons(r, kStatusButtonsIdle);
  UpdateStatusField(r, 5);
}

void RestoreStatusActionLine(StatusRecord* r) {
  if (r == nullptr) return;
  CopyUniStr(&r->savedActionLine, &r->actionLine);
  SetStatusButtons(r, kStatusButtonsRunning);
  UpdateStatusField(r, 5);
}

void FinishRunStatus(StatusRecord* r, UInt16 syncKind) {
  bool copyKind = syncKind == kSyncKindMasterCopy || syncKind == kSyncKindBackup;
  HFSUniStr255 line;
  GetIndUniString(kStatusTexts, syncKind == kSyncKindVerify ? 20 : copyKind ? 19 : 11, &line);
  CopyUniStr(&line, &r->actionLine);
  SetStatusButtons(r, kStatusButtonsIdle);
  UpdateStatusField(r, 5);
  // Done equals total before the estimate runs, so once bytes have been copied the bar comes out
  // full and the remaining time is 0.
  r->engine.kbShownDone = r->engine.totalKB;
  r->engine.kbLeft = 0;
  EstimateRemainingTime(r);
  // The run is over, so the total time shown becomes the time it really took, pauses that were
  // continued left out.
  r->estimatedSeconds = r->elapsedSeconds;
  UpdateStatusField(r, 17);
  Str255 hms;
  SecondsToHMSString(hms, r->elapsedSeconds);
  HFSUniStr255 elapsed;
  PStringToUniStr(hms, &elapsed);
  LogMessageByNumber(syncKind == kSyncKindVerify ? 51 : copyKind ? 50 : 3, 0, 0, &elapsed, &r->docName,
                     nullptr);
}

void InitStatus() {}
