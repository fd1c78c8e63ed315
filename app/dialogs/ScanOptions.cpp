// The fast-scan and file-allocation windows.
#include "ScanOptions.h"

#include <cstdio>
#include <string>

#include "DocResources.h"
#include "GeneralWindow.h"
#include "KPPrefsCore.h"
#include "OptionSettings.h"

namespace scan_options {

// A set bit turns the use of remembered counts off, so a flags word of zero leaves it on.
constexpr UInt32 kForgetArraySizes = 0x100;

// Lives on the stack of ShowFastScanOptions and reaches both callbacks through info->userData.
// FastScanSetup fills the boxes from the document's flags, and FastScanOk writes the boxes back
// through the same doc pointer.
struct FastScanState {
  DocWinInfo* doc = nullptr;
  bool possible = false;
};

void FastScanSetup(GeneralWindowInfo* info) {
  auto* s = static_cast<FastScanState*>(info->userData);
  GWSetCheck(info, 3, (s->doc->fastScanFlags & kFastScanUse) != 0);
  GWSetCheck(info, 4, (s->doc->fastScanFlags & kFastScanBothHistories) != 0);
  GWSetCheck(info, 6, (s->doc->fastScanFlags & kFastScanSkipLimits) != 0);
  // The boxes keep showing the stored flags here; with 9 disabled too, they can be seen but not
  // changed.
  if (!s->possible)
    for (SInt32 i : {3, 4, 6, 9}) GWEnableControl(info, i, false);
}

void FastScanOk(GeneralWindowInfo* info, HICommand*, EventRef, OSStatus*) {
  auto* s = static_cast<FastScanState*>(info->userData);
  StoreFastScanOptions(s->doc, GWGetCheck(info, 3), GWGetCheck(info, 4), GWGetCheck(info, 6));
}

// A working copy of the two counts. AllocSetup shows it and AllocOk reads the fields back into it;
// the document's own fields change only after ShowGeneralWindow reports OK, so Cancel needs no
// undo.
struct AllocState {
  DocWinInfo* doc = nullptr;
  UInt32 files = 0, folders = 0;
};

void AllocSetup(GeneralWindowInfo* info) {
  auto* s = static_cast<AllocState*>(info->userData);
  char text[32];
  std::snprintf(text, sizeof text, "%d", int(s->files));
  SetControlTextUTF8(GWGetControl(info, 4), text);
  std::snprintf(text, sizeof text, "%d", int(s->folders));
  SetControlTextUTF8(GWGetControl(info, 6), text);
}

void AllocOk(GeneralWindowInfo* info, HICommand*, EventRef, OSStatus*) {
  auto* s = static_cast<AllocState*>(info->userData);
  char text[32];
  // One buffer serves both fields, so the first count must be parsed before field 6 overwrites the
  // text. Check box 7 is not read here: ShowFileAllocOptions takes it from controls[7].result.
  GWGetCString(info, 4, text, sizeof text);
  ReadAllocCount(text, &s->files);
  GWGetCString(info, 6, text, sizeof text);
  ReadAllocCount(text, &s->folders);
}

}  // namespace scan_options

Boolean ShowFastScanOptions(DocWinInfo* doc) {
  using namespace scan_options;
  FastScanState s{doc, FastScanPossible(doc)};
  GeneralControl controls[10] = {};
  // Each slot's index equals its control id. Slots 0 and 7 have no control and stay zeroed.
  for (SInt32 i : {1, 2, 3, 4, 5, 6, 8, 9}) controls[i].id = i;
  for (SInt32 i : {3, 4, 6}) controls[i].kind = kGCCheckBox;
  GeneralWindowInfo info{};
  info.userData = &s;
  info.nibName = CFSTR("FastScan");
  info.windowName = CFSTR("FastScan");
  info.controlSignature = FourCC("fscn");
  info.setupProc = FastScanSetup;
  info.okProc = FastScanOk;
  info.controlCount = 10;
  info.controls = controls;
  info.positionKey = FourCC("Fscn");
  return ShowGeneralWindow(&info);
}

void ShowFileAllocOptions(DocWinInfo* doc) {
  using namespace scan_options;
  if (doc == nullptr || doc->windowKind != kDocumentWindowKind) return;
  // Must come before s is built, since s copies the two size fields.
  ReadArrayAllocSizes(doc);
  AllocState s{doc, doc->lastFileArrayAllocSize, doc->lastFolderArrayAllocSize};
  PrefsRecord* prefs = GetPrefsRecord();
  // Without a preferences record the box starts ticked, and a change to it is not recorded below.
  const bool usedBefore = prefs == nullptr || (prefs->pNewDocumentFlags & kForgetArraySizes) == 0;
  GeneralControl controls[8] = {};
  for (SInt32 i : {1, 2, 4, 6, 7}) controls[i].id = i;
  controls[7].kind = kGCCheckBox;
  controls[7].initial = usedBefore ? 1 : 0;
  GeneralWindowInfo info{};
  info.userData = &s;
  info.nibName = CFSTR("FFAlloc");
  info.windowName = CFSTR("FFAlloc");
  info.controlSignature = FourCC("allc");
  info.setupProc = AllocSetup;
  info.okProc = AllocOk;
  info.controlCount = 8;
  info.controls = controls;
  info.positionKey = FourCC("Falc");
  if (!ShowGeneralWindow(&info)) return;
  const bool used = controls[7].result != 0;
  // Preferences are touched and marked changed only when the box really moved, not at each OK.
  if (used != usedBefore && prefs != nullptr) {
    if (used) prefs->pNewDocumentFlags &= ~kForgetArraySizes;
    else prefs->pNewDocumentFlags |= kForgetArraySizes;
    gPrefsChanged = true;
  }
  doc->lastFileArrayAllocSize = s.files;
  doc->lastFolderArrayAllocSize = s.folders;
  WriteArrayAllocSizes(doc);
}
