#include "VolumeAskDialog.h"

#include "DialogHelpers.h"
#include "HFSUniUtils.h"
#include "Icons.h"
#include "MacWindows.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "Scrap.h"
#include "Utility.h"

namespace {

// What the running dialog needs; lives on RunCantFindDiskDialog's stack and
// hangs off the dialog window's reference constant.
struct CantFindDiskState {
  SInt16 (*poll)(void*);  // the caller's look for the volume
  void* context;          // its data
  UInt64 lastSecond;      // the clock's second at the last look
  IconRef icon;           // the icon of item 3 (owned; released on return)
};

constexpr UInt64 kNanosPerSecond = 1000000000u;

CantFindDiskState* StateOf(DialogRef dialog) {
  return static_cast<CantFindDiskState*>(GetWindowRefConPtr(GetDialogWindow(dialog)));
}

void DrawVolumeIcon(DialogRef dialog, DialogItemIndex item) {
  CantFindDiskState* state = StateOf(dialog);
  if (state == nullptr || state->icon == nullptr) return;
  Rect box = GetDialogItemRect(dialog, item);
  (void)PlotIconRef(&box, kAlignAbsoluteCenter, kTransformNone, kIconServicesNormalUsageFlag, state->icon);
}

// Looks for the volume when the clock's second has changed since the last
// look (ModalDialog hands the filter a null event about twice a second while
// nothing else happens); otherwise the standard filter.
Boolean CantFindDiskFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  CantFindDiskState* state = StateOf(dialog);
  if (state != nullptr && event != nullptr && event->what == nullEvent) {
    UInt64 second = ProcessMonotonicNanos() / kNanosPerSecond;
    if (second != state->lastSecond) {
      state->lastSecond = second;
      SInt16 item = state->poll != nullptr ? state->poll(state->context) : 0;
      if (item == kCantFindDiskDeadlineItem) FlashDialogButton(dialog, kCantFindDiskCancelItem);
      if (item != 0) {
        *itemHit = item;
        return true;
      }
    }
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// The notification that asks for the user's attention while the dialog waits.
void PostNMRequest(NMRec* request) {
  *request = NMRec{};
  request->nmMark = 1;
  (void)NMInstall(request);
}

}  // namespace

SInt16 RunCantFindDiskDialog(const HFSUniStr255* volumeName, Boolean isServer,
                             SInt16 (*poll)(void* context), void* context) {
  InitCursor();
  GrafPtr saved;
  GetPort(&saved);
  Str255 name;
  UniStrToPString(volumeName, name);
  const UInt8 empty[1] = {0};
  ParamText(name, empty, empty, empty);
  DialogRef d = GetNewDialog(kCantFindDiskDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (d == nullptr) return kCantFindDiskCancelItem;

  CantFindDiskState state{poll, context, ProcessMonotonicNanos() / kNanosPerSecond, nullptr};
  if (GetIconRef(kOnSystemDisk, kCantFindDiskIconCreator,
                 isServer ? kServerVolumeIconType : kLocalVolumeIconType, &state.icon) != noErr)
    state.icon = nullptr;
  SetWindowRefConPtr(GetDialogWindow(d), &state);
  SetDialogItemHandle(d, kCantFindDiskIconItem, reinterpret_cast<Handle>(&DrawVolumeIcon));
  (void)SetDialogDefaultItem(d, kCantFindDiskCancelItem);
  (void)SetDialogCancelItem(d, kCantFindDiskCancelItem);
  NMRec request;
  PostNMRequest(&request);
  CenterAndShowDialog(d);
  SetPort(GetDialogWindow(d));
  DrawDialog(d);

  DialogItemIndex item = 0;
  do {
    ModalDialog(CantFindDiskFilter, &item);
  } while (item != 0 && item != kCantFindDiskCancelItem && item != kCantFindDiskFoundItem &&
           item != kCantFindDiskDeadlineItem);
  if (item == 0) item = kCantFindDiskCancelItem;  // nothing left to wait for

  SetWindowRefConPtr(GetDialogWindow(d), nullptr);
  DisposeDialog(d);
  if (state.icon != nullptr) (void)ReleaseIconRef(state.icon);
  (void)NMRemove(&request);
  ParamText(empty, empty, empty, empty);
  SetPort(saved);
  return item;
}
