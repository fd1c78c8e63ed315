// The sync database's memory and write alerts.
#include "SyncDBAlerts.h"

#include <cstdio>
#include <cstring>

#include "AppHooks.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"

namespace {

void PNumber(long value, Str255 out) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%ld", value);
  out[0] = UInt8(n);
  std::memcpy(out + 1, digits, size_t(n));
}

// Shows the dialog; unless the document previews before a run it answers
// itself after 300 ticks. A deadline the user beat is cleared, so that it
// cannot answer a later dialog.
void ShowAnsweringItself(const DocWinInfo* doc, SInt16 dialog) {
  bool unattended = !doc->previewBeforeCopy;
  if (unattended) gModalDefaultDeadline = TickCount() + kSyncDBAlertTicks;
  (void)GetAppHooks().modalDlog(dialog);
  if (unattended) gModalDefaultDeadline = 0;
}

}  // namespace

void SyncDBMemoryAlert(const DocWinInfo* doc, UInt64 size) {
  Str255 name, sizeText;
  UniStrToPString(&doc->docName, name);
  FormatByteSize(size, sizeText);
  GetAppHooks().paramText(name, sizeText, nullptr, nullptr);
  HFSUniStr255 sizeUni{};
  PStringToUniStr(sizeText, &sizeUni);
  LogMessageByNumber(38, size, 0, &doc->docName, &sizeUni, nullptr);
  // Unattended runs must not wait on it for ever either.
  ShowAnsweringItself(doc, kSyncDBMemoryDLOG);
}

void SyncDBWriteAlert(const DocWinInfo* doc, OSErr err, UInt64 size) {
  Str255 name, errText, sizeText;
  UniStrToPString(&doc->docName, name);
  PNumber(err, errText);
  FormatByteSize(size, sizeText);
  GetAppHooks().paramText(name, errText, sizeText, nullptr);
  HFSUniStr255 sizeUni{}, errUni{};
  PStringToUniStr(sizeText, &sizeUni);
  PStringToUniStr(errText, &errUni);
  SInt16 dialog = kSyncDBWriteErrorDLOG;
  if (err == dskFulErr) {
    dialog = kSyncDBDiskFullDLOG;
    LogMessageByNumber(39, size, 0, &doc->docName, &sizeUni, nullptr);
  } else {
    LogMessageByNumber(40, size, 0, &doc->docName, &sizeUni, &errUni);
  }
  ShowAnsweringItself(doc, dialog);
}
