// The extended-attribute, ACL and permission windows.
#include "AttributeOptions.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "Controls.h"
#include "MacWindows.h"
#include "OptionSettings.h"
#include "OptionWindow.h"
#include "Resources.h"
#include "WindowPositions.h"

namespace attribute_options {

// --- extended attributes and ACLs ---

struct ChoiceState {
  SInt16 firstText = 0;  // TEXT of radio value 1; values 2 and 3 follow
};

// Copies the resource's bytes into a string, so callers hold no handle and the handle stays with
// the Resource Manager. *found tells a missing resource from an empty one, since both return an
// empty string.
std::string ResourceText(SInt16 id, bool* found) {
  Handle h = GetResource(FourCC("TEXT"), id);
  *found = h != nullptr && *h != nullptr;
  return *found ? std::string(*h, size_t(GetHandleSize(h))) : std::string();
}

// The explanation (6) and the label (5) follow the chosen radio button.
void ShowChoice(OptionWindow* w) {
  // Control 3 is the radio group, and its value counts from 1, hence the minus one: with firstText
  // 921, value 2 loads TEXT 922.
  const auto* s = static_cast<ChoiceState*>(w->state);
  const SInt32 value = OptionValue(w, 3);
  bool found = false;
  const std::string text = ResourceText(SInt16(s->firstText + value - 1), &found);
  std::string title;
  if (found) {
    // The label is the chosen button's own title, so it needs no resource of its own. The range
    // check covers a value with no matching item, which leaves the title empty.
    const std::vector<std::string> items = GetControlItemsUTF8(OptionControl(w, 3));
    if (value >= 1 && size_t(value) <= items.size()) title = items[size_t(value) - 1];
  }
  // Both texts are set even when the TEXT is missing. Empty strings then replace whatever the
  // previous choice had left there.
  if (ControlRef c = OptionControl(w, 6)) SetControlTextUTF8(c, text);
  if (ControlRef c = OptionControl(w, 5)) SetControlTextUTF8(c, title);
}

void ChoiceCommand(OptionWindow* w, UInt32 command) {
  if (command == FourCC("chg3")) ShowChoice(w);
}

// Runs a three-way choice window; *radio in and out. True after OK.
bool RunChoiceWindow(const char* name, OSType signature, OSType key, SInt16 firstText,
                     const OpenFailureLines& lines, SInt16* radio) {
  // The window keeps a bare pointer to this local, so it must outlive the window; DisposeWindow
  // runs before the function returns.
  ChoiceState state{firstText};
  OptionWindow w;
  w.signature = signature;
  w.state = &state;
  w.onCommand = ChoiceCommand;
  if (!OpenOptionWindow(&w, name, lines)) return false;
  SetOptionValue(&w, 3, *radio);
  // Fills in the texts for the starting value. Later changes reach ShowChoice through
  // ChoiceCommand.
  ShowChoice(&w);
  RunOptionWindow(&w, key);
  // The choice has to be read while the window still exists, so this comes before DisposeWindow.
  // After Cancel *radio keeps the caller's value.
  if (w.ok) *radio = SInt16(OptionValue(&w, 3));
  DisposeWindow(w.window);
  return w.ok;
}

// --- permissions ---

struct PermsState {
  // Working copy of the settings. Modes and flags follow the controls while the window is up;
  // folderBits and fileBits keep their loaded values until OK.
  PermissionOptions o;
};

// These three arrays run in parallel: entry i names the folder popup, the file popup and the shift
// of one permission class. The shifts are those of Unix mode bits, 6 for owner, 3 for group and 0
// for others. A reordering must be made in all three.
constexpr SInt32 kFolderPopups[] = {7, 9, 11};
constexpr SInt32 kFilePopups[] = {16, 18, 20};
constexpr int kShifts[] = {6, 3, 0};

// Copies one check box into its bit of the working flags and leaves the other bits alone.
void ReadFlag(OptionWindow* w, SInt32 id, UInt16 bit) {
  auto* s = static_cast<PermsState*>(w->state);
  if (OptionValue(w, id) != 0) s->o.flags |= bit;
  else s->o.flags &= UInt16(~bit);
}

// Enabling is worked out from the working copy, not from the controls, so modes and flags must be
// brought up to date before this call.
void ShowPermsEnabling(OptionWindow* w) {
  const auto* s = static_cast<PermsState*>(w->state);
  for (SInt32 id : {4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 27, 29, 31, 32})
    SetOptionEnabled(w, id, PermissionControlEnabled(s->o, SInt16(id)));
}

// Brings the working copy in line with the control that was used, then recomputes the enabling.
// Flags are read back from their boxes, while the modes are set from the command itself.
void PermsCommand(OptionWindow* w, UInt32 command) {
  auto* s = static_cast<PermsState*>(w->state);
  if (command == FourCC("cfil")) {
    ReadFlag(w, 27, kPermDlgFolderBox);
    ReadFlag(w, 31, kPermDlgNone);
    ReadFlag(w, 32, kPermDlgBox32);
  } else if (command == FourCC("cfld") || command == FourCC("cpog")) {
    ReadFlag(w, 21, kPermDlgFileBox);
    ReadFlag(w, 29, kPermDlgOwner);
  } else if (command == FourCC("dset")) {
    ReadFlag(w, 27, kPermDlgFolderBox);
    ReadFlag(w, 31, kPermDlgNone);
    ReadFlag(w, 32, kPermDlgBox32);
    ReadFlag(w, 21, kPermDlgFileBox);
    ReadFlag(w, 29, kPermDlgOwner);
  } else if (command == FourCC("cpyf")) {
    s->o.folderMode = 1;
  } else if (command == FourCC("setf")) {
    s->o.folderMode = 2;
  } else if (command == FourCC("cpyl")) {
    s->o.fileMode = 1;
  } else if (command == FourCC("setl")) {
    s->o.fileMode = 2;
  } else if (command == FourCC("cpye")) {
    s->o.execMode = 0;
  } else if (command == FourCC("clre")) {
    s->o.execMode = 1;
  } else {
    // Commands not handled here change nothing in the working copy, so the enabling is left as it
    // is.
    return;
  }
  ShowPermsEnabling(w);
}

void ShowPermissions(OptionWindow* w) {
  const PermissionOptions& o = static_cast<PermsState*>(w->state)->o;
  // Each mode is shown by a pair of separate controls. A folderMode or fileMode other than 1 and 2
  // turns both of its pair off.
  SetOptionValue(w, 4, o.folderMode == 1);
  SetOptionValue(w, 5, o.folderMode == 2);
  SetOptionValue(w, 13, o.fileMode == 1);
  SetOptionValue(w, 14, o.fileMode == 2);
  SetOptionValue(w, 24, o.execMode == 0);
  SetOptionValue(w, 25, o.execMode == 1);
  for (int i = 0; i < 3; ++i) {
    // Each popup shows one class, picked out of the mode bits by its shift: i = 1 fills popups 9
    // and 18 from the group bits.
    SetOptionValue(w, kFolderPopups[i], FolderClassPopup(o.folderBits, kShifts[i]));
    SetOptionValue(w, kFilePopups[i], FileClassPopup(o.fileBits, kShifts[i]));
  }
  SetOptionValue(w, 27, (o.flags & kPermDlgFolderBox) != 0);
  SetOptionValue(w, 21, (o.flags & kPermDlgFileBox) != 0);
  SetOptionValue(w, 29, (o.flags & kPermDlgOwner) != 0);
  SetOptionValue(w, 31, (o.flags & kPermDlgNone) != 0);
  SetOptionValue(w, 32, (o.flags & kPermDlgBox32) != 0);
  ShowPermsEnabling(w);
}

// --- PC compatibility ---

ControlRef BoxOf(const OptionWindow* w, SInt32 id) {
  // Boxes of this window carry the signature 'mchk'. The lookup status is ignored because c stays
  // null when no control is found, and callers test for that.
  ControlID cid{FourCC("mchk"), id};
  ControlRef c = nullptr;
  (void)GetControlByID(w->window, &cid, &c);
  return c;
}

void ShowPCState(OptionWindow* w) {
  ControlRef on = BoxOf(w, 4), keep = BoxOf(w, 6), note = BoxOf(w, 7);
  // A box that is missing from the nib counts as off.
  const bool box4 = on != nullptr && GetControl32BitValue(on) != 0;
  const bool box6 = keep != nullptr && GetControl32BitValue(keep) != 0;
  // Disabling leaves the values of 5 and 6 alone, so they reappear unchanged when box 4 is turned
  // on again, and they are still read back while disabled.
  for (SInt32 id : {5, 6})
    if (ControlRef c = BoxOf(w, id)) (void)(box4 ? EnableControl(c) : DisableControl(c));
  if (note != nullptr) (box4 && !box6) ? ShowControl(note) : HideControl(note);
}

void PCCommand(OptionWindow* w, UInt32 command) {
  if (command == FourCC("chk4") || command == FourCC("chk6")) ShowPCState(w);
}

}  // namespace attribute_options

Boolean ShowPCCompatibility(CheckBoxWindowInfo* info, const char* nib, const char* window) {
  using namespace attribute_options;
  // Cleared first so that a window that fails to open also reports false in info.
  info->result = 0;
  OptionWindow w;
  w.onCommand = PCCommand;
  const OpenFailureLines lines{
      nullptr, "PCCompat:ShowPCCompatibility: ERROR ^1 from 'CreateWindowFromNib' trying to get check box window.",
      "PCCompat:ShowPCCompatibility: ERROR ^1 from 'InstallWindowEventHandler' installing check box window handler."};
  if (!OpenOptionWindow(&w, window, lines, nib)) return false;
  for (SInt32 i = 0; i < info->checkBoxCount; ++i) {
    CheckBoxEntry& e = info->checkBoxes[i];
    e.control = nullptr;
    // A box the nib lacks is skipped and keeps a null control, which the read-back loop tests.
    if (GetControlByID(w.window, &e.id, &e.control) != noErr || e.control == nullptr) continue;
    SetControl32BitValue(e.control, e.initial);
    e.result = e.initial;
  }
  for (SInt32 i = 0; i < info->textCount; ++i) {
    CheckBoxTextEntry& t = info->texts[i];
    t.control = nullptr;
    if (GetControlByID(w.window, &t.id, &t.control) != noErr || t.control == nullptr) continue;
    // Index 0 is free to mean a whole TEXT resource because GetIndString numbers its strings from
    // 1. If the TEXT is missing, the control keeps its text from the nib.
    if (t.index == 0) {
      bool found = false;
      const std::string text = ResourceText(t.resID, &found);
      if (found) SetControlTextUTF8(t.control, text);
    } else {
      Str255 item;
      GetIndString(item, t.resID, t.index);
      // A Str255 holds its length in byte 0 and its characters from byte 1 on.
      SetControlTextUTF8(t.control, std::string(reinterpret_cast<const char*>(item + 1), item[0]));
    }
  }
  // Sets the dependent boxes and the note for the initial values, before any command has arrived.
  if (std::string(window) == "PC_Compat") ShowPCState(&w);
  RunOptionWindow(&w, info->positionKey);
  for (SInt32 i = 0; i < info->checkBoxCount; ++i) {
    CheckBoxEntry& e = info->checkBoxes[i];
    // Any nonzero value is stored as 1. The control pointers are then cleared, here and for the
    // texts, because the controls go away with the window.
    if (e.control != nullptr) e.result = GetControl32BitValue(e.control) != 0;
    e.control = nullptr;
  }
  for (SInt32 i = 0; i < info->textCount; ++i) info->texts[i].control = nullptr;
  DisposeWindow(w.window);
  info->result = w.ok ? 1 : 0;
  return info->result;
}

Boolean EditPCCompatibility(DocWinInfo* doc) {
  const PCCompatOptions o = LoadPCCompat(doc);
  // The order ties boxes 4, 5 and 6 to on, noResourceForkCopy and noResourceForkReplace; the store
  // below relies on the same order.
  CheckBoxEntry boxes[3] = {{o.on, 0, {FourCC("mchk"), 4}, nullptr},
                            {o.noResourceForkCopy, 0, {FourCC("mchk"), 5}, nullptr},
                            {o.noResourceForkReplace, 0, {FourCC("mchk"), 6}, nullptr}};
  CheckBoxWindowInfo info{0, 3, boxes, 0, nullptr, FourCC("PCom")};
  // The boxes are read back after Cancel too, so this return is what keeps those values out of the
  // document.
  if (!ShowPCCompatibility(&info, "SyncRsrc", "PC_Compat")) return false;
  StorePCCompat(PCCompatOptions{boxes[0].result, boxes[1].result, boxes[2].result}, doc);
  return true;
}

Boolean GetExtAttrOptions(DocWinInfo* doc) {
  using namespace attribute_options;
  // The document's mode and the radio value are separate numberings: ExtAttrRadio converts on the
  // way in and ExtAttrModeOf on the way out.
  SInt16 radio = ExtAttrRadio(doc->extAttrMode);
  const OpenFailureLines lines{
      nullptr,
      "ExtAttr:GetExtAttrOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get extended attributes dialog.",
      "ExtAttr:GetExtAttrOptions: ERROR ^1 from 'InstallWindowEventHandler' installing extended attributes window "
      "handler."};
  if (!RunChoiceWindow("ExtAttr", FourCC("xatr"), FourCC("EAtt"), 921, lines, &radio)) return false;
  doc->extAttrMode = ExtAttrModeOf(radio);
  return true;
}

Boolean GetACLOptions(DocWinInfo* doc) {
  using namespace attribute_options;
  SInt16 radio = ACLRadio(doc->aclMode);
  const OpenFailureLines lines{
      nullptr, "ACLs:GetACLOptions: ERROR ^1 from 'CreateWindowFromNib' trying to get ACL dialog.",
      "ACLs:GetACLOptions: ERROR ^1 from 'InstallWindowEventHandler' installing ACL window handler."};
  // The explanations for radio values 1 to 3 are TEXT 931 to 933.
  if (!RunChoiceWindow("ACLs", FourCC("acls"), FourCC("ACLp"), 931, lines, &radio)) return false;
  doc->aclMode = ACLModeOf(radio);
  return true;
}

void GetPermissions(DocWinInfo* doc) {
  using namespace attribute_options;
  // An effective user ID of 0 means the program runs as root, and the loading of the settings
  // takes that into account.
  PermsState state{LoadPermissions(doc, geteuid() == 0)};
  OptionWindow w;
  w.signature = FourCC("perm");
  w.state = &state;
  w.onCommand = PermsCommand;
  const OpenFailureLines lines{
      "Permissions:GetPermissions: ERROR ^1 from 'CreateNibReference' trying to get 'SyncRsrc' file ref.",
      "Permissions:GetPermissions: ERROR ^1 from 'CreateWindowFromNib' trying to get permissions dialog.",
      "Permissions:GetPermissions: ERROR ^1 from 'InstallWindowEventHandler' installing permissions window handler."};
  if (!OpenOptionWindow(&w, "PermsDialog", lines)) return;
  ShowPermissions(&w);
  RunOptionWindow(&w, FourCC("Perm"));
  if (w.ok) {
    PermissionOptions& o = state.o;
    // The loop below only ORs bits in, so the loaded bits must be cleared first or a permission
    // that was taken away would survive.
    o.folderBits = 0;
    o.fileBits = 0;
    for (int i = 0; i < 3; ++i) {
      // Each class is shifted into place: class bits of 7, 5 and 5 give 7 << 6 | 5 << 3 | 5, which
      // is octal 755.
      o.folderBits |= UInt16(FolderClassBits(SInt16(OptionValue(&w, kFolderPopups[i]))) << kShifts[i]);
      o.fileBits |= UInt16(FileClassBits(SInt16(OptionValue(&w, kFilePopups[i]))) << kShifts[i]);
    }
    // Reads all five boxes once more, so the stored flags match the window at OK whichever
    // commands came before. The modes need no such step, as PermsCommand has already recorded
    // them.
    ReadFlag(&w, 27, kPermDlgFolderBox);
    ReadFlag(&w, 31, kPermDlgNone);
    ReadFlag(&w, 32, kPermDlgBox32);
    ReadFlag(&w, 21, kPermDlgFileBox);
    ReadFlag(&w, 29, kPermDlgOwner);
    StorePermissions(o, doc);
  }
  DisposeWindow(w.window);
}
