/*
 * Turns the outcome of a folder scan or of the root helper into sync-log lines and alerts.
 * HandlePostSearchError picks them by the context's error type, while the root helper's failures
 * have reports of their own. Alerts that an unattended run may leave out first ask
 * UnattendedAlertAllowed, which also sets the shared gModalDefaultDeadline; the dialog comes next,
 * and then the deadline goes back to 0. Where an alert takes its parameters through paramText,
 * that call has to come before the dialog.
 */
#include "ScanFrontEnd.h"

#include <cstring>

#include "AppHooks.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "Resources.h"
#include "ShmSupport.h"
#include "TextUtils.h"
#include <algorithm>

namespace {

FrontEndDialogs gDialogs;

constexpr SInt16 kScanErrorStrings = 1001;
constexpr SInt16 kRootHelperStrings = 2005;
constexpr SInt16 kOwnershipExplanation = 2150;
constexpr SInt16 kAddRecordText = 130;
constexpr SInt16 kOwnershipDialog = 211;

void ParamNumbers(SInt32 p0, SInt32 p1) {
  Str255 a, b;
  NumToString(p0, a);
  NumToString(p1, b);
  GetAppHooks().paramText(a, b, nullptr, nullptr);
}

void ParamNumber(SInt32 p0) {
  Str255 a;
  NumToString(p0, a);
  GetAppHooks().paramText(a, nullptr, nullptr, nullptr);
}

// A stop alert of STR# 1001 that an unattended run may leave out.
void ScanAlertIfAllowed(SInt16 index) {
  // The check comes right before the dialog because it also sets the deadline for it. The reset
  // afterwards keeps that deadline from reaching a later, unrelated dialog.
  if (UnattendedAlertAllowed()) (void)GetAppHooks().errorDlog(kScanErrorStrings, index);
  gModalDefaultDeadline = 0;
}

void Log(SInt16 n, UInt64 number1 = 0, const HFSUniStr255* s1 = nullptr) {
  LogMessageByNumber(n, number1, 0, s1, nullptr, nullptr);
}

}  // namespace

void InstallFrontEndDialogs(const FrontEndDialogs& dialogs) { gDialogs = dialogs; }

Boolean UnattendedAlertAllowed() {
  // Cleared first, so that every outcome but the timed one drops a deadline left by an earlier
  // call.
  gModalDefaultDeadline = 0;
  const PrefsRecord* prefs = GetPrefsRecord();
  // Without preferences the mode is 0, which allows the alert with no deadline. Mode 2 below
  // therefore implies that prefs is not null.
  const SInt16 mode = prefs != nullptr ? prefs->pCopyErrorMode : 0;
  if (mode == 3) return false;
  if (mode == 2) {
    const SInt16 minutes = prefs->pCopyErrorTimeout;
    if (minutes <= 0) return false;
    // TickCount runs at about 60 ticks a second, so a minute is 3600 ticks: 5 minutes put the
    // deadline 18000 ticks ahead.
    gModalDefaultDeadline = TickCount() + UInt32(minutes) * 3600u;
  }
  return true;
}

void ReportRootHelperError(SInt16 strListID, SInt16 index, SInt32 result, SInt32 errNo) {
  // The answer governs the alert only; the log line does not depend on it. An empty string skips
  // the log line but not the alert.
  const Boolean allowed = UnattendedAlertAllowed();
  Str255 line;
  GetIndString(line, strListID, index);
  if (line[0] != 0) {
    Str255 a, b;
    NumToString(result, a);
    NumToString(errNo, b);
    SubstituteCaretParamsP(line, a, b, nullptr, nullptr);
    PutLog(line);
  }
  if (allowed) {
    ParamNumbers(result, errNo);
    (void)GetAppHooks().errorDlog(strListID, index);
  }
  gModalDefaultDeadline = 0;
}

void RootHelperNotRootAlert(SharedMemBlock* block) {
  if (block == nullptr) return;
  // Unlike ReportRootHelperError, this alert does not ask UnattendedAlertAllowed, so error mode 3
  // does not hold it back here.
  ParamNumbers(SInt32(ShmLoad(block->helperEuid)), SInt32(ShmLoad(block->helperUid)));
  (void)GetAppHooks().errorDlog(kRootHelperStrings, 6);
}

void RootHelperVersionAlert(const char* identity) {
  if (identity == nullptr) return;
  Str255 text;
  // A Pascal string keeps its length in one byte, hence the limit: an identity of 300 characters
  // loses its last 45.
  const size_t length = std::min<size_t>(std::strlen(identity), 255);
  text[0] = UInt8(length);
  std::memcpy(text + 1, identity, length);
  GetAppHooks().paramText(text, nullptr, nullptr, nullptr);
  (void)GetAppHooks().errorDlog(kRootHelperStrings, 7);
}

void FolderOverlapAlert(const HFSUniStr255* first, const HFSUniStr255* second) {
  Str255 item;
  GetIndString(item, kScanErrorStrings, 2);
  HFSUniStr255 tmpl{}, message{};
  PStringToUniStr(item, &tmpl);
  // The names go in as second, first. For folder A inside folder B the caller passes A, B, so ^0
  // becomes B's name and ^1 becomes A's.
  SubstituteCaretParams(&tmpl, &message, 255, second, first, nullptr, nullptr);
  if (gDialogs.uniTextDlog != nullptr) gDialogs.uniTextDlog(&message);
}

void SourceOwnershipAlert() {
  Str255 item;
  GetIndString(item, kScanErrorStrings, 8);
  HFSUniStr255 message{}, explanation{};
  PStringToUniStr(item, &message);
  if (StringHandle text = GetString(kOwnershipExplanation)) {
    Str255 p{};
    const Size size = GetHandleSize(reinterpret_cast<Handle>(text));
    // Bounded by the handle's size as well as the length byte: with a handle of 10 bytes and a
    // length byte of 20, 10 bytes are copied and the rest of p stays zero.
    if (size > 0) std::memcpy(p, *text, size_t(std::min<Size>(size, 1 + (*text)[0])));
    PStringToUniStr(p, &explanation);
  }
  if (gDialogs.errorDlogWithExplanation != nullptr) gDialogs.errorDlogWithExplanation(&message, &explanation);
}

// The context must not be null, but its document may be: the sync kind is then 0 and the overlap
// alerts are skipped, as they need the document's folder names.
void HandlePostSearchError(FolderScanContext* context) {
  const DocWinInfo* doc = context->docWinInfo;
  const SInt16 syncKind = doc != nullptr ? SInt16(doc->syncKind) : 0;
  const HFSUniStr255* item = &context->errItemName;
  switch (context->errType) {
    case kScanCancelled:
    case CANT_VALIDATE_FOLDERS:
      LogSyncCancelled(syncKind);
      break;
    case kScanTopAInsideB:
      if (doc != nullptr) FolderOverlapAlert(&doc->folderUniNameA, &doc->folderUniNameB);
      break;
    case kScanTopBInsideA:
      if (doc != nullptr) FolderOverlapAlert(&doc->folderUniNameB, &doc->folderUniNameA);
      break;
    case kScanCantAddFolderA:
    case kScanCantAddFolderB:
    case kScanCantAddFileA:
    case kScanCantAddFileB:
      LogMessage(kLogClassError, "FSInterface:HandlePostSearchError: 'SearchFolder_errType' = ^1, probably out of memory.",
                 context->errType);
      break;
    case kScanCantReadTopFolder:
      ParamNumber(context->errNo);
      ScanAlertIfAllowed(3);
      break;
    case CANT_ADD_NEW_FOLDER:
    case CANT_ADD_NEW_FILE:
      if (gDialogs.messageTextDlog != nullptr) gDialogs.messageTextDlog(kScanErrorStrings, 1, kAddRecordText);
      break;
    case kScanIteratorError:
      // Widening through SInt64 extends the sign, so an error such as -43 is still -43 when the
      // 64-bit number is read as signed.
      Log(41, UInt64(SInt64(context->errNo)), item);
      if (context->badItemPath != nullptr) {
        HFSUniStr255 path{};
        const Size size = GetHandleSize(context->badItemPath);
        UInt16 count = 0;
        if (size >= 2) std::memcpy(&count, *context->badItemPath, 2);
        count = UInt16(std::min<Size>({count, 255, (size - 2) / 2}));
        path.length = count;
        if (count > 0) std::memcpy(path.unicode, *context->badItemPath + 2, count * 2u);
        Log(126, 0, &path);
        // The report uses up the context's path. Setting the field to NULL keeps a second report
        // from reading or disposing the same handle again.
        DisposeHandle(context->badItemPath);
        context->badItemPath = nullptr;
      }
      Log(151);
      if (doc != nullptr && (doc->fastScanFlags & 1) != 0) Log(164);
      Log(152);
      Log(153);
      ScanAlertIfAllowed(5);
      break;
    case CANT_FIND_ARCHIVE_FOLDERS:
      Log(136);
      LogSyncCancelled(syncKind);
      ScanAlertIfAllowed(7);
      break;
    case kScanCantMakeOwnershipFolder:
      Log(130, 0, item);
      ScanAlertIfAllowed(6);
      break;
    case kScanCantSetOwnership:
      Log(131, 0, item);
      Log(132);
      Log(133);
      Log(134);
      // The dialog of this case and those of the next two do not go through ScanAlertIfAllowed, so
      // the unattended error mode does not suppress them here.
      Log(135);
      (void)GetAppHooks().modalDlog(kOwnershipDialog);
      break;
    case kScanIgnoresOwnership:
      Log(142, 0, item);
      Log(150);
      SourceOwnershipAlert();
      break;
    case kScanMultipleItemsFailed:
      Log(146, UInt64(SInt64(context->errNo)), item);
      ParamNumber(context->errNo);
      (void)GetAppHooks().errorDlog(kScanErrorStrings, 9);
      break;
    default:
      LogMessage(kLogClassError, "FSInterface:HandlePostSearchError: Unknown 'SearchFolder_errType' = ^1",
                 context->errType);
      break;
  }
}
