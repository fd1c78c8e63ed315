// Window and control utilities.
#include "WindowUtils.h"

#include <unistd.h>

#include <cstring>

#include "AppInterfaces.h"
#include "DocWindows.h"
#include "FileIO.h"
#include "KPPrefsCore.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "WindowsM.h"

void GetWindowPortRect(WindowRef window, Rect* rect) { (void)GetPortBounds(window, rect); }

Boolean TrackControlClick(ControlRef control, Point where) {
  return TrackControl(control, where, nullptr) != kControlNoPart;
}

void FlashButton(ControlRef control) {
  WindowRef window = GetControlOwner(control);
  HiliteControl(control, kControlButtonPart);
  QDFlushPortBuffer(window, nullptr);
  // Eight ticks pressed; a virtual clock moves only with the loop, so there
  // the button is simply released again.
  const UInt32 until = EventTickCount() + 8;
  while (!IsVirtualClock() && EventTickCount() < until) usleep(2000);
  HiliteControl(control, kControlNoPart);
  QDFlushPortBuffer(window, nullptr);
}

void TrackCheckBox(ControlRef control, Point where, UInt8* flag) {
  if (!TrackControlClick(control, where)) return;
  *flag = *flag ? 0 : 1;
  SetControl32BitValue(control, *flag);
}

void SetCheckBox(ControlRef control, UInt8 flag) { SetControl32BitValue(control, flag != 0 ? 1 : 0); }

Boolean GetFirstSelectedCell(SInt16* row, ListHandle list) {
  Cell cell{0, 0};
  if (list != nullptr && LGetSelect(true, &cell, list)) {
    *row = cell.v;
    return true;
  }
  *row = -1;
  return false;
}

void SelectListRow(SInt16 row, ListHandle list) {
  if (list != nullptr) LSetSelect(true, Cell{row, 0}, list);
}

void GetTextResourceString(Str255 text, SInt16 resourceID) {
  text[0] = 0;
  Handle h = GetResource(FourCC("TEXT"), resourceID);
  if (h == nullptr || *h == nullptr) return;
  const Size size = GetHandleSize(h) < 255 ? GetHandleSize(h) : 255;
  std::memcpy(text + 1, *h, size_t(size));
  text[0] = UInt8(size);
  ReleaseResource(h);
}

void CloseAllDocumentFiles() {
  for (SInt16 n = CountDocumentWindows(); n >= 1; --n) {
    WindowRef window = GetDocumentWindow(n);
    if (window == nullptr) continue;
    DocWinInfo* doc = SetCurrentDocument(window);
    if (doc->dataForkRef != 0) {
      CloseAppFile(doc->dataForkRef);
      doc->dataForkRef = 0;
    }
  }
  if (DocumentWindows().closeMainLogWindow) DocumentWindows().closeMainLogWindow();
  SaveAndClosePrefs();
}
