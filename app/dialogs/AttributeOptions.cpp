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

std::string ResourceText(SInt16 id, bool* found) {
  Handle h = GetResource(FourCC("TEXT"), id);
  *found = h != nullptr && *h != nullptr;
  return *found ? std::string(*h, size_t(GetHandleSize(h))) : std::string();
}

// The explanation (6) and the label (5) follow the chosen radio button.
void ShowChoice(OptionWindow* w) {
  const auto* s = static_cast<ChoiceState*>(w->state);
  const SInt32 value = OptionValue(w, 3);
  bool found = false;
  const std::string text = ResourceText(SInt16(s->firstText + value - 1), &found);
  std::string title;
  if (found) {
    const std::vector<std::string> items = GetControlItemsUTF8(OptionControl(w, 3));
    if (value >= 1 && size_t(value) <= items.size()) title = items[size_t(value) - 1];
  }
  if (ControlRef c = OptionControl(w, 6)) SetControlTextUTF8(c, text);
  if (ControlRef c = OptionControl(w, 5)) SetControlTextUTF8(c, title);
}

void ChoiceCommand(OptionWindow* w, UInt32 command) {
  if (command == FourCC("chg3")) ShowChoice(w);
}

// Runs a three-way choice window; *radio in and out. True after OK.
bool RunChoiceWindow(const char* name, OSType signature, OSType key, SInt16 firstText,
                     const OpenFailureLines& lines, SInt16* radio) {
  ChoiceState state{firstText};
  OptionWindow w;
  w.signature = signature;
  w.state = &state;
  w.onCommand = ChoiceCommand;
  if (!OpenOptionWindow(&w, name, lines)) return false;
  SetOptionValue(&w, 3, *radio);
  ShowChoice(&w);
  RunOptionWindow(&w, key);
  if (w.ok) *radio = SInt16(OptionValue(&w, 3));
  DisposeWindow(w.window);
  return w.ok;
}

// --- permissions ---

struct PermsState {
  PermissionOptions o;
};

constexpr SInt32 kFolderPopups[] = {7, 9, 11};
constexpr SInt32 kFilePopups[] = {16, 18, 20};
constexpr int kShifts[] = {6, 3, 0};

void ReadFlag(OptionWindow* w, SInt32 id, UInt16 bit) {
  auto* s = static_cast<PermsState*>(w->state);
  if (OptionValue(w, id) != 0) s->o.flags |= bit;
  else s->o.flags &= UInt16(~bit);
}

void ShowPermsEnabling(OptionWindow* w) {
  const auto* s = static_cast<PermsState*>(w->state);
  for (SInt32 id : {4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 27, 29, 31, 32})
    SetOptionEnabled(w, id, PermissionControlEnabled(s->o, SInt16(id)));
}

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
    return;
  }
  ShowPermsEnabling(w);
}

void ShowPermissions(OptionWindow* w) {
  const PermissionOptions& o = static_cast<PermsState*>(w->state)->o;
  SetOptionValue(w, 4, o.folderMode == 1);
  SetOptionValue(w, 5, o.folderMode == 2);
  SetOptionValue(w, 13, o.fileMode == 1);
  SetOptionValue(w, 14, o.fileMode == 2);
  SetOptionValue(w, 24, o.execMode == 0);
  SetOptionValue(w, 25, o.execMode == 1);
  for (int i = 0; i < 3; ++i) {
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

}  // namespace attribute_options

Boolean GetExtAttrOptions(DocWinInfo* doc) {
  using namespace attribute_options;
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
  if (!RunChoiceWindow("ACLs", FourCC("acls"), FourCC("ACLp"), 931, lines, &radio)) return false;
  doc->aclMode = ACLModeOf(radio);
  return true;
}

void GetPermissions(DocWinInfo* doc) {
  using namespace attribute_options;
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
    o.folderBits = 0;
    o.fileBits = 0;
    for (int i = 0; i < 3; ++i) {
      o.folderBits |= UInt16(FolderClassBits(SInt16(OptionValue(&w, kFolderPopups[i]))) << kShifts[i]);
      o.fileBits |= UInt16(FileClassBits(SInt16(OptionValue(&w, kFilePopups[i]))) << kShifts[i]);
    }
    ReadFlag(&w, 27, kPermDlgFolderBox);
    ReadFlag(&w, 31, kPermDlgNone);
    ReadFlag(&w, 32, kPermDlgBox32);
    ReadFlag(&w, 21, kPermDlgFileBox);
    ReadFlag(&w, 29, kPermDlgOwner);
    StorePermissions(o, doc);
  }
  DisposeWindow(w.window);
}
