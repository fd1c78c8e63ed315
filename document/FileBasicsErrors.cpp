// The alerts of failed record writes and reads, and the file-error dialog.
#include "FileBasicsErrors.h"

#include <cstdio>
#include <cstring>

#include "AppHooks.h"
#include "DebugLog.h"
#include "LogRH.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "Resources.h"

Boolean gCommandStopped = false;

namespace {

void NumberText(long value, Str255 out) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%ld", value);
  out[0] = UInt8(n);
  std::memcpy(out + 1, digits, size_t(n));
}

// ^0 the error number, ^1 as the caller set it, ^2 and ^3 empty.
void SetErrorNumberParams(OSErr err) {
  Str255 number;
  Str255 kept;
  NumberText(err, number);
  GetAppHooks().getParamText(1, kept);
  static const UInt8 kEmpty[1] = {0};
  GetAppHooks().paramText(number, kept, kEmpty, kEmpty);
}

}  // namespace

void ShowWriteHandleError(OSErr err) {
  if (err == dskFulErr) {
    (void)GetAppHooks().errorDlog(kFileErrorStrings, kDiskFullItem);
    return;
  }
  SetErrorNumberParams(err);
  (void)GetAppHooks().errorDlog(kFileErrorStrings, kWriteErrorItem);
}

void ShowReadHandleError(OSErr err) {
  SetErrorNumberParams(err);
  (void)GetAppHooks().errorDlog(kFileErrorStrings, kReadErrorItem);
}

Boolean GetFileErrorText(OSErr err, Str255 text) {
  text[0] = 0;
  // -32768 has no positive ID.
  if (err >= 0 || err == -32768) return false;
  Handle h = GetResource(kErrorTextType, ResID(-err));
  if (h == nullptr || *h == nullptr) return false;
  Size size = GetHandleSize(h);
  if (size < 1) return false;
  // A damaged resource never copies more than it holds or than a Str255 takes.
  size_t length = UInt8((*h)[0]);
  if (Size(length) + 1 > size) length = size_t(size - 1);
  text[0] = UInt8(length);
  std::memcpy(text + 1, *h + 1, length);
  return true;
}

Boolean ReportFileError(OSErr err) {
  if (err == noErr) return true;
  Str255 message;
  Str255 number;
  (void)GetFileErrorText(err, message);
  NumberText(err, number);
  static const UInt8 kEmpty[1] = {0};
  GetAppHooks().paramText(message, number, kEmpty, kEmpty);
  (void)GetAppHooks().fileErrorDialog(kFileErrorDialog, kFileErrorDialogTicks);
  gCommandStopped = true;
  return false;
}
