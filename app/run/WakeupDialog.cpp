// The Wake-on-LAN settings of a document (its two records) and the advanced
// settings of one side.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CarbonEvents.h"
#include "DocWinInfo.h"
#include "RunWindows.h"
#include "WakeOnLan.h"

namespace {

// Item numbers of the settings dialog. They must match its dialog resource; kOK and kCancel serve
// the advanced dialog too.
enum : DialogItemIndex {
  kOK = 1,
  kCancel = 2,
  kCheckA = 3,
  kMacA = 5,
  kCheckB = 6,
  kMacB = 8,
  kAdvancedA = 9,
  kHelpA = 12,
  kHelpB = 13,
  kAdvancedB = 14,
  kTestA = 15,
  kTestB = 16,
};
// Item numbers of the advanced dialog. 6, 8, 9 and 13 also occur in the enumeration above with
// other meanings, so a constant must go only with its own dialog.
enum : DialogItemIndex {
  kAdvAddress = 4,
  kAdvPort = 6,
  kAdvBroadcast = 8,
  kAdvTyped = 9,
  kAdvDefaultPort = 10,
  kAdvTypedPort = 11,
  kAdvHelp = 13,
};
constexpr SInt16 kWakeupHelp = 10215;
constexpr SInt16 kWakeupAdvancedHelp = 10216;

// The handle starts as null, which SetText and GetText take as "no such item" and then leave the
// dialog alone.
Handle ItemHandle(DialogRef dialog, DialogItemIndex item) {
  DialogItemType type;
  Handle handle = nullptr;
  Rect box;
  GetDialogItem(dialog, item, &type, &handle, &box);
  return handle;
}

void SetText(DialogRef dialog, DialogItemIndex item, ConstStr255Param text) {
  if (Handle h = ItemHandle(dialog, item)) SetDialogItemText(h, text);
}

void GetText(DialogRef dialog, DialogItemIndex item, Str255 text) {
  // Set first, so a missing item reads as an empty string and not as whatever the buffer held.
  text[0] = 0;
  if (Handle h = ItemHandle(dialog, item)) GetDialogItemText(h, text);
}

ControlRef Control(DialogRef dialog, DialogItemIndex item) {
  ControlRef control = nullptr;
  (void)GetDialogItemAsControl(dialog, item, &control);
  return control;
}

void SetValue(DialogRef dialog, DialogItemIndex item, bool on) {
  if (ControlRef c = Control(dialog, item)) SetControlValue(c, on ? 1 : 0);
}

// A missing control counts as off.
bool Value(DialogRef dialog, DialogItemIndex item) {
  ControlRef c = Control(dialog, item);
  return c != nullptr && GetControlValue(c) != 0;
}

void SetPString(Str255 text, const char* s) {
  // The length byte can hold at most 255, so longer text is cut there.
  const size_t n = std::min<size_t>(std::strlen(s), 255);
  text[0] = static_cast<UInt8>(n);
  std::memcpy(text + 1, s, n);
}

// Item 0 is the starting value; both dialog loops treat it like Cancel, so a ModalDialog that
// reports no item ends the dialog and cannot spin forever.
DialogItemIndex RunUntilItem(DialogRef dialog) {
  DialogItemIndex item = 0;
  ModalDialog(RunWindowServicesRef().modalFilter, &item);
  return item;
}

void ShowHelp(SInt16 helpID) {
  if (RunWindowServicesRef().showHelp != nullptr) RunWindowServicesRef().showHelp(helpID);
}

void SetHelpIcon(DialogRef dialog, DialogItemIndex item) {
  if (RunWindowServicesRef().setHelpIcon != nullptr) RunWindowServicesRef().setHelpIcon(dialog, item);
}

// The side's check box and hardware address into its record.
void TakeSide(DialogRef dialog, DialogItemIndex check, DialogItemIndex mac, WakeupInfo* info) {
  // Only the enabled bit changes here. The broadcast and port bits, which the advanced dialog
  // sets, must survive.
  if (Value(dialog, check)) info->flags |= kWakeupEnabled;
  else info->flags &= static_cast<UInt16>(~kWakeupEnabled);
  Str255 text;
  GetText(dialog, mac, text);
  ParseMACAddress(text, info);
}

}  // namespace

// Edits address, port and their two flags of one side. `info` is written only after OK, so a
// caller may ignore the result: after Cancel, or when the dialog cannot be created, the record is
// as it was.
Boolean RunAdvancedWakeupDialog(WakeupInfo* info, DialogRef parent) {
  // A window pointer of -1 asks for the dialog in front of all other windows.
  DialogRef dialog = GetNewDialog(kWakeupAdvancedDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) return false;
  if (parent != nullptr) {
    // Centred on the settings dialog.
    Rect outer, inner;
    (void)GetWindowBounds(GetDialogWindow(parent), kWindowContentRgn, &outer);
    (void)GetWindowBounds(GetDialogWindow(dialog), kWindowContentRgn, &inner);
    // Half the difference in size is added to the parent's corner: a parent from 100 to 500 and a
    // dialog 300 wide give 100 + (400 - 300) / 2 = 150.
    MoveWindow(GetDialogWindow(dialog),
               static_cast<SInt16>(outer.left + ((outer.right - outer.left) - (inner.right - inner.left)) / 2),
               static_cast<SInt16>(outer.top + ((outer.bottom - outer.top) - (inner.bottom - inner.top)) / 2),
               false);
  }
  bool broadcast = (info->flags & kWakeupBroadcast) != 0;
  bool defaultPort = (info->flags & kWakeupDefaultPort) != 0;
  Str255 text;
  FormatIPAddress(*info, text);
  SetText(dialog, kAdvAddress, text);
  // Room for the largest port, 65535, and its terminator.
  char port[8];
  std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(info->port));
  SetPString(text, port);
  SetText(dialog, kAdvPort, text);
  SetHelpIcon(dialog, kAdvHelp);
  (void)SetDialogDefaultItem(dialog, kOK);
  (void)SetDialogCancelItem(dialog, kCancel);
  ShowWindow(GetDialogWindow(dialog));
  bool ok = false;
  for (;;) {
    // Each pair of radio buttons is redrawn from one bool on every pass, so exactly one button of
    // a pair is on. The clicks below need to change only the bool.
    SetValue(dialog, kAdvBroadcast, broadcast);
    SetValue(dialog, kAdvTyped, !broadcast);
    SetValue(dialog, kAdvDefaultPort, defaultPort);
    SetValue(dialog, kAdvTypedPort, !defaultPort);
    const DialogItemIndex item = RunUntilItem(dialog);
    if (item == 0 || item == kCancel) break;
    if (item == kOK) {
      ok = true;
      break;
    }
    // The outer test matters: without it a click on any other item would set `broadcast` to false.
    if (item == kAdvBroadcast || item == kAdvTyped) broadcast = item == kAdvBroadcast;
    if (item == kAdvDefaultPort || item == kAdvTypedPort) defaultPort = item == kAdvDefaultPort;
    if (item == kAdvHelp) ShowHelp(kWakeupAdvancedHelp);
  }
  if (ok) {
    // Both bits are cleared before the chosen ones are set, which leaves kWakeupEnabled untouched.
    info->flags &= static_cast<UInt16>(~(kWakeupBroadcast | kWakeupDefaultPort));
    if (broadcast) info->flags |= kWakeupBroadcast;
    // Address and port are stored even when broadcast or the default port is chosen, so the typed
    // values are there again when the user switches back.
    GetText(dialog, kAdvAddress, text);
    ParseIPAddress(text, info);
    if (defaultPort) info->flags |= kWakeupDefaultPort;
    GetText(dialog, kAdvPort, text);
    UInt32 value = 0;
    // Characters other than digits are skipped, so "60 000" reads as 60000 and an empty field as
    // 0.
    for (int i = 1; i <= text[0]; ++i)
      if (text[i] >= '0' && text[i] <= '9') value = value * 10 + static_cast<UInt32>(text[i] - '0');
    info->port = static_cast<UInt16>(value);
  }
  DisposeDialog(dialog);
  return ok;
}

// Works on copies of the document's two records and writes them back on OK alone. Advanced
// settings and test sends change the copies too, so Cancel drops everything. Returns true only
// after OK.
Boolean GetWakeupOptions(DocWinInfo* doc) {
  if (doc == nullptr) return false;
  DialogRef dialog = GetNewDialog(kWakeupDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) return false;
  WakeupInfo sides[2] = {doc->wakeupA, doc->wakeupB};
  // The Option key is read once, as the dialog opens; pressing it later does not bring up the
  // advanced buttons.
  const bool option = (GetCurrentKeyModifiers() & optionKey) != 0;
  if (option) {
    ShowDialogItem(dialog, kAdvancedA);
    ShowDialogItem(dialog, kAdvancedB);
  } else {
    HideDialogItem(dialog, kAdvancedA);
    HideDialogItem(dialog, kAdvancedB);
  }
  const DialogItemIndex checks[2] = {kCheckA, kCheckB}, macs[2] = {kMacA, kMacB};
  for (int side = 0; side < 2; ++side) {
    WakeupInfo& info = sides[side];
    SetValue(dialog, checks[side], (info.flags & kWakeupEnabled) != 0);
    // A side that is not enabled starts out with broadcast and the default port, whatever its
    // record held for them.
    if ((info.flags & kWakeupEnabled) == 0) info.flags |= kWakeupBroadcast | kWakeupDefaultPort;
    if (info.address == 0) info.address = kWakeupBroadcastAddress;
    if (info.port == 0) info.port = kWakeupPort;
    Str255 text;
    FormatMACAddress(info, text);
    SetText(dialog, macs[side], text);
  }
  SetHelpIcon(dialog, kHelpA);
  SetHelpIcon(dialog, kHelpB);
  (void)SetDialogDefaultItem(dialog, kOK);
  (void)SetDialogCancelItem(dialog, kCancel);
  // The saved-position service is optional; without it the dialog is centred on the main screen.
  if (RunWindowServicesRef().showDialogAtSavedPosition != nullptr)
    RunWindowServicesRef().showDialogAtSavedPosition(dialog, FourCC("Wake"));
  else {
    (void)RepositionWindow(GetDialogWindow(dialog), nullptr, kWindowCenterOnMainScreen);
    ShowWindow(GetDialogWindow(dialog));
  }
  bool ok = false;
  for (;;) {
    const DialogItemIndex item = RunUntilItem(dialog);
    if (item == 0 || item == kCancel) break;
    if (item == kOK) {
      // Check boxes and hardware addresses live only in the dialog until this point, so they are
      // read before the copies go to the document.
      TakeSide(dialog, kCheckA, kMacA, &sides[0]);
      TakeSide(dialog, kCheckB, kMacB, &sides[1]);
      doc->wakeupA = sides[0];
      doc->wakeupB = sides[1];
      ok = true;
      break;
    }
    switch (item) {
      case kCheckA:
      // The click is only reported; the check box has to be flipped here.
      case kCheckB: SetValue(dialog, item, !Value(dialog, item)); break;
      case kAdvancedA: (void)RunAdvancedWakeupDialog(&sides[0], dialog); break;
      case kAdvancedB: (void)RunAdvancedWakeupDialog(&sides[1], dialog); break;
      case kHelpA:
      case kHelpB: ShowHelp(kWakeupHelp); break;
      case kTestA:
      case kTestB: {
        WakeupInfo& info = sides[item == kTestA ? 0 : 1];
        // The test uses what is in the dialog now, not what was last saved. Passing true for
        // `force` sends the packet even if the side's box is not ticked.
        TakeSide(dialog, item == kTestA ? kCheckA : kCheckB, item == kTestA ? kMacA : kMacB, &info);
        SendWOLPacket(info, true);
        break;
      }
      default: break;
    }
  }
  // Saved after Cancel as well as OK, and before the dialog is disposed of, since its position is
  // read from it.
  if (RunWindowServicesRef().saveDialogPosition != nullptr)
    RunWindowServicesRef().saveDialogPosition(dialog, FourCC("Wake"));
  DisposeDialog(dialog);
  return ok;
}
