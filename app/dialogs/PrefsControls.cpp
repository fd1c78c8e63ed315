// The preferences window's control table, its commands, the filling of its
// pages from the PrefsRecord and the validation of typed numbers. The rule
// of every edit: read the control, compute the new value, and only when it
// differs from the stored one store it and set gPrefsChanged.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Appearance.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "KPPrefsCore.h"
#include "PrefsControls.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "TextUtils.h"
#include "Utility.h"

namespace {

constexpr SInt16 kUnitWordList = 721;      // file errors: 1 "minute", 2 "minutes"
constexpr SInt16 kWarningsHelp = 910;      // help of the warning modes
constexpr SInt16 kPrefsHelp = 10700;       // help of the window
constexpr const char* kSystemFontName = "Lucida Grande";
// These share pFileChangeFlags with a count in the low byte, so each update must mask out only its
// own part. Choosing one of the three kChangedBy bits clears the other two; kCompareBothForks is
// independent of them.
constexpr UInt32 kChangedByDates = 0x1000000;     // bit 24
constexpr UInt32 kChangedBySize = 0x2000000;      // bit 25
constexpr UInt32 kChangedByContents = 0x4000000;  // bit 26
constexpr UInt32 kCompareBothForks = 0x8000000;   // bit 27

struct TableRow {
  UInt32 id;   // control ID
  UInt8 kind;  // recorded kind
};
// Entry n of the table is row n - 1, the IDs running by page.
constexpr TableRow kTable[] = {
    // page 0, the frame
    {1, kPrefPopup}, {2, kPrefRoundButton}, {3, kPrefRoundButton}, {4, kPrefStaticText},
    {5, kPrefRoundButton}, {6, kPrefSeparator},
    // page 1, General
    {101, kPrefCheckBox}, {102, kPrefStaticText}, {103, kPrefPopup}, {104, kPrefCheckBox},
    {105, kPrefCheckBox}, {106, kPrefCheckBox},
    // page 2, Defaults
    {901, kPrefStaticText}, {902, kPrefRadioButton}, {903, kPrefCheckBox}, {904, kPrefRadioButton},
    {905, kPrefCheckBox}, {906, kPrefRadioButton}, {907, kPrefCheckBox}, {908, kPrefStaticText},
    {909, kPrefRadioButton}, {910, kPrefRadioButton},
    // page 3, Warnings
    {201, kPrefStaticText}, {202, kPrefCheckBox}, {203, kPrefEditText}, {204, kPrefStaticText},
    {205, kPrefCheckBox}, {206, kPrefEditText}, {207, kPrefStaticText}, {208, kPrefCheckBox},
    {209, kPrefEditText}, {210, kPrefStaticText}, {211, kPrefRadioGroup}, {212, kPrefRoundButton},
    {213, kPrefEditText}, {214, kPrefStaticText}, {215, kPrefCheckBox}, {216, kPrefCheckBox},
    // page 4, Files to copy
    {301, kPrefStaticText}, {302, kPrefPopup}, {303, kPrefStaticText}, {304, kPrefPopup},
    {305, kPrefCheckBox}, {306, kPrefCheckBox}, {307, kPrefCheckBox},
    // page 5, File change
    {401, kPrefStaticText}, {402, kPrefRadioGroup}, {403, kPrefEditText}, {404, kPrefStaticText},
    {405, kPrefStaticText}, {406, kPrefRadioGroup},
    // page 6, Disk errors
    {501, kPrefCheckBox}, {502, kPrefStaticText}, {503, kPrefRadioButton}, {504, kPrefEditText},
    {505, kPrefStaticText}, {506, kPrefStaticText}, {507, kPrefStaticText}, {508, kPrefEditText},
    {509, kPrefStaticText},
    // page 7, File errors
    {601, kPrefStaticText}, {602, kPrefRadioGroup}, {603, kPrefEditText}, {604, kPrefStaticText},
    {605, kPrefRadioGroup}, {606, kPrefCheckBox}, {607, kPrefCheckBox},
    // page 8, Companion
    {701, kPrefRadioGroup}, {702, kPrefPushButton}, {703, kPrefStaticText}, {704, kPrefCheckBox},
    {705, kPrefCheckBox}, {706, kPrefStaticText}, {707, kPrefCheckBox}, {708, kPrefCheckBox},
    // page 9, Log
    {801, kPrefCheckBox}, {802, kPrefStaticText}, {803, kPrefPopup}, {804, kPrefStaticText},
    {805, kPrefPopup}, {806, kPrefCheckBox}, {807, kPrefStaticText}, {808, kPrefStaticText},
    {809, kPrefCheckBox}, {810, kPrefCheckBox}, {811, kPrefCheckBox},
};
// One less because entry 0 of the window's table stays blank. Adding a row here means raising
// kPrefControlCount as well.
static_assert(sizeof kTable / sizeof kTable[0] == kPrefControlCount - 1);

// The page does not follow from the hundreds alone, because the 900s are page 2 and push the rest
// up by one: 103 is page 1, 203 page 3, 801 page 9 and 905 page 2.
UInt8 PageOfID(UInt32 id) {
  if (id < 100) return 0;
  if (id >= 900) return 2;
  UInt32 hundreds = id / 100;
  return UInt8(hundreds == 1 ? 1 : hundreds + 1);
}

// Null both for an unknown ID and for an entry whose control is not attached yet. The accessors
// built on this then do nothing or return an empty value, so callers need no check of their own.
ControlRef Ref(PrefsWindowState* s, UInt32 id) {
  PrefsControlEntry* e = PrefsEntry(s, id);
  return e == nullptr ? nullptr : e->control;
}

PrefsRecord* Prefs() { return GetPrefsRecord(); }

template <typename T, typename V>
void Store(T& field, V value) {
  // Compared after conversion to the field's type, as that is the form that would be stored.
  if (field == T(value)) return;
  field = T(value);
  gPrefsChanged = true;
}

std::string PToString(ConstStr255Param p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Cuts by bytes, not characters; `maximum` must not exceed 255, the most a length byte can hold.
void StringToP(const std::string& s, Str255 p, size_t maximum = 255) {
  size_t n = std::min(s.size(), maximum);
  p[0] = UInt8(n);
  std::memcpy(p + 1, s.data(), n);
}

// Stores `text` (at most 31 bytes) into a Str31 field when it differs.
void StorePString(Str31 field, const std::string& text) {
  Str255 p;
  StringToP(text, p, 31);
  // Compares the length byte and the exact bytes, so a change of case alone counts as a change.
  if (std::memcmp(field, p, size_t(p[0]) + 1) == 0) return;
  // Clears the whole field first, so no tail of a longer old name remains in the record. The size
  // is taken from the type because `field` is only a pointer here.
  std::memset(field, 0, sizeof(Str31));
  std::memcpy(field, p, size_t(p[0]) + 1);
  gPrefsChanged = true;
}

void SetNumberText(PrefsWindowState* s, UInt32 id, long n) {
  // Room for the longest 64-bit long, 20 characters with its sign, and the closing zero.
  char text[24];
  std::snprintf(text, sizeof text, "%ld", n);
  Str255 p;
  StringToP(text, p);
  PrefSetText(s, id, p);
}

// The number typed into a field, as the system's decimal conversion reads it.
long TypedNumber(PrefsWindowState* s, UInt32 id) {
  Str255 text;
  PrefGetText(s, id, text);
  std::string t = PToString(text);
  // Reading stops at the first character that is not a digit: "12a" gives 12. An empty field or a
  // missing control gives 0.
  return std::strtol(t.c_str(), nullptr, 10);
}

// An out-of-range number becomes the nearest bound, the field shows it and
// the system beeps.
long Corrected(PrefsWindowState* s, UInt32 id, long n, long lo, long hi) {
  if (n >= lo && n <= hi) return n;
  n = std::clamp(n, lo, hi);
  SetNumberText(s, id, n);
  SysBeep(5);
  return n;
}

// Validates a typed field against the stored value: nothing while they agree.
template <typename T>
void PollField(PrefsWindowState* s, UInt32 id, T& field, long lo, long hi) {
  // Meant to be called again and again while the person types. With a range of 2 to 60 and 10
  // stored, typing 75 beeps, shows 60 and stores 60; the next call finds both equal and does
  // nothing. A number within range leaves the typed text as it is.
  long n = TypedNumber(s, id);
  if (n == long(field)) return;
  Store(field, Corrected(s, id, n, lo, hi));
}

bool WendralRunning() {
  // An unset service counts as not running.
  return PrefsServices().isWendralRunning != nullptr && PrefsServices().isWendralRunning();
}

// ---- General ---------------------------------------------------------------------

void FillSoundMenu(PrefsWindowState* s, PrefsRecord* p) {
  ControlRef popup = Ref(s, 103);
  if (popup == nullptr) return;
  if (!s->soundMenu) {
    // Set before the service is tried, so a missing service or an empty list is not tried again;
    // the pop-up then keeps the items it has.
    s->soundMenu = true;
    if (PrefsServices().buildSoundMenu != nullptr) {
      std::vector<std::string> names;
      PrefsServices().buildSoundMenu(&names);
      if (!names.empty()) SetControlItemsUTF8(popup, names);
    }
  }
  std::vector<std::string> items = GetControlItemsUTF8(popup);
  SInt32 item = 0;
  // The first match wins, with case and diacritics ignored; items are numbered from 1, so 0 still
  // means not found.
  for (size_t i = 0; i < items.size() && item == 0; ++i) {
    Str255 name;
    StringToP(items[i], name);
    if (EqualString(name, p->pEndSoundName, false, false)) item = SInt32(i + 1);
  }
  // A stored sound that is no longer in the menu is replaced by the first item, so merely showing
  // the page can set gPrefsChanged.
  if (item == 0 && !items.empty()) {
    item = 1;
    StorePString(p->pEndSoundName, items[0]);
  }
  // Remembered so that ChooseSound can tell a new choice from the one already shown.
  s->soundItem = item;
  PrefSetValue(s, 103, item);
}

void FillGeneral(PrefsWindowState* s, PrefsRecord* p) {
  PrefSetCheck(s, 101, p->pPlayEndSound);
  FillSoundMenu(s, p);
  PrefSetCheck(s, 104, p->pNoNewWindowAtLaunch);
  PrefSetCheck(s, 105, p->pNoInSyncMessage);
  PrefSetCheck(s, 106, p->pEjectWithFinder);
}

void ChooseSound(PrefsWindowState* s, PrefsRecord* p) {
  SInt32 item = PrefGetValue(s, 103);
  // Picking the item already shown ends here, so the sound is not played again.
  if (item <= 0 || item == s->soundItem) return;
  s->soundItem = item;
  PrefSetValue(s, 103, item);
  std::vector<std::string> items = GetControlItemsUTF8(Ref(s, 103));
  if (size_t(item) > items.size()) return;
  StorePString(p->pEndSoundName, items[size_t(item) - 1]);
  // Choosing a sound also switches the end sound on, and its check box must follow.
  if (!p->pPlayEndSound) {
    p->pPlayEndSound = 1;
    PrefSetCheck(s, 101, 1);
  }
  if (PrefsServices().playSoundByName != nullptr) PrefsServices().playSoundByName(p->pEndSoundName);
  gPrefsChanged = true;
}

// ---- Defaults --------------------------------------------------------------------

void FillDefaults(PrefsWindowState* s, PrefsRecord* p) {
  // Zero names no default kind, so the kind of radio button 904 stands in.
  if (p->pNewDocumentFlags == 0) p->pNewDocumentFlags = 2;  // not marked changed
  const UInt32 v = p->pNewDocumentFlags;
  UInt32 shown = v;
  // Works on a copy for display: if several kind bits are set the lowest wins, and the winner's
  // own leave-out bit is dropped. So 0x13 shows as 0x01, while the record keeps 0x13.
  if (shown & 1) shown &= ~UInt32(2 | 4 | 0x10);
  if (shown & 2) shown &= ~UInt32(1 | 4 | 0x20);
  if (shown & 4) shown &= ~UInt32(1 | 2 | 0x40);
  PrefSetCheck(s, 902, shown & 1);
  PrefSetCheck(s, 904, shown & 2);
  PrefSetCheck(s, 906, shown & 4);
  PrefSetCheck(s, 903, shown & 0x10);
  PrefSetCheck(s, 905, shown & 0x20);
  PrefSetCheck(s, 907, shown & 0x40);
  // One bit drives both radio buttons: 909 is on when 0x80 is clear, 910 when it is set.
  PrefSetCheck(s, 909, !(v & 0x80));
  PrefSetCheck(s, 910, v & 0x80);
  // The default kind can never be left out of the new-document dialog.
  PrefEnable(s, 902, !(v & 0x10));
  // The blocking runs both ways: a kind that is left out cannot be made the default, and the
  // default cannot be left out. With 0x12 stored, 904 and 903 are on, while 902 and 905 are
  // disabled.
  PrefEnable(s, 904, !(v & 0x20));
  PrefEnable(s, 906, !(v & 0x40));
  PrefEnable(s, 903, !(v & 1));
  PrefEnable(s, 905, !(v & 2));
  PrefEnable(s, 907, !(v & 4));
}

void ChooseDefaultKind(PrefsWindowState* s, PrefsRecord* p, UInt32 id, UInt32 kindBit) {
  if (!PrefGetCheck(s, id) || (p->pNewDocumentFlags & kindBit)) return;
  // Clears all three kind bits before setting one, so exactly one default remains.
  Store(p->pNewDocumentFlags, (p->pNewDocumentFlags & ~UInt32(1 | 2 | 4)) | kindBit);
}

void SetFlagBit(UInt32& flags, UInt32 bit, bool on) { Store(flags, on ? (flags | bit) : (flags & ~bit)); }

// ---- Warnings --------------------------------------------------------------------

void FillWarnings(PrefsWindowState* s, PrefsRecord* p) {
  PrefSetCheck(s, 202, p->pWarnBytesDeleted);
  SetNumberText(s, 203, p->pBytesDeletedLimit);
  PrefSetCheck(s, 205, p->pWarnFilesDeleted);
  SetNumberText(s, 206, p->pFilesDeletedLimit);
  PrefSetCheck(s, 208, p->pWarnFilesReplaced);
  SetNumberText(s, 209, p->pFilesReplacedLimit);
  PrefSetValue(s, 211, p->pWarningDialogMode);
  SetNumberText(s, 213, p->pWarningDialogMinutes);
  // This and the next are stored as negatives, so the box shows the opposite; commands wn15 and
  // wn16 turn the value round again when storing.
  PrefSetCheck(s, 215, !p->pNoOlderReplacesNewerWarning);
  PrefSetCheck(s, 216, !p->pNoCantFindFolderDialog);
}

// ---- Font pop-ups ----------------------------------------------------------------

struct FontPopups {
  UInt32 nameID, sizeID;    // the name and size pop-ups
  // The pointers lead into the window state and the preferences record, so writing through them
  // changes the settings themselves.
  Boolean* menuMade;        // the font menu was put in
  SInt16* size;             // the stored size
  UInt8* name;              // the stored name (Str31)
  bool preview;             // the files-to-copy page (else the log page)
  const char* function;     // for the diagnostic lines
};

// Serves both font pages: puts the fonts into the name menu once, then selects the size and the
// name matching the record, and stores what it had to settle for. The size comes first, so it is
// still set when the name pop-up is missing.
void FillFontPopups(PrefsWindowState* s, const FontPopups& f) {
  ControlRef namePopup = Ref(s, f.nameID), sizePopup = Ref(s, f.sizeID);
  if (!*f.menuMade && namePopup != nullptr) {
    *f.menuMade = true;
    std::vector<std::string> items = GetControlItemsUTF8(namePopup);
    // The menu's first item is dropped; any others stay ahead of the standard fonts.
    if (!items.empty()) items.erase(items.begin());
    for (const std::string& font : GetStandardFontNames()) items.push_back(font);
    SetControlItemsUTF8(namePopup, items);
  }
  const std::string where = std::string("PrefsWindow:") + f.function + ": ";
  if (sizePopup == nullptr) {
    LogMessage(kLogClassError, (where + "popup font size control handle is NULL !").c_str());
    return;
  }
  std::vector<std::string> sizes = GetControlItemsUTF8(sizePopup);
  if (sizes.empty()) {
    LogMessage(kLogClassError, (where + "popup font size menu handle is NULL !").c_str());
    return;
  }
  SInt16 wanted = *f.size;
  // A size that was never set falls back to 12 on the files-to-copy page and to 10 on the log
  // page.
  if (f.preview && wanted == 0) wanted = 12;
  if (!f.preview && wanted <= 0) wanted = 10;
  // Takes the last item not above the wanted size, which relies on the menu running upwards: with
  // 9, 10, 12 and 14 in it, 13 selects 12. When every item is larger, the first one is used.
  size_t sizeItem = 1;
  for (size_t i = 0; i < sizes.size(); ++i)
    if (std::atoi(sizes[i].c_str()) <= wanted) sizeItem = i + 1;
  // The record takes the size of the selected item, so a size the menu lacks is replaced and
  // marked as a change.
  Store(*f.size, SInt16(std::atoi(sizes[sizeItem - 1].c_str())));
  SetControl32BitValue(sizePopup, SInt32(sizeItem));
  if (namePopup == nullptr) {
    LogMessage(kLogClassError, (where + "popup font name control handle is NULL !").c_str());
    return;
  }
  std::vector<std::string> names = GetControlItemsUTF8(namePopup);
  if (names.empty()) {
    LogMessage(kLogClassError, (where + "popup font name menu handle is NULL !").c_str());
    return;
  }
  Str255 wantedName;
  std::memcpy(wantedName, f.name, size_t(f.name[0]) + 1);
  // Only the search uses this name; as long as the menu has it, the stored name stays empty.
  if (f.preview && wantedName[0] == 0) StringToP(kSystemFontName, wantedName);
  size_t nameItem = 0;
  // Runs to the end, so of several matching names the last is selected.
  for (size_t i = 0; i < names.size(); ++i) {
    Str255 candidate;
    StringToP(names[i], candidate);
    if (EqualString(candidate, wantedName, false, false)) nameItem = i + 1;
  }
  if (nameItem == 0) {
    // No match: the first font is selected and stored in place of the old name.
    nameItem = 1;
    StorePString(f.name, names[0]);
  }
  if (nameItem >= 1 && nameItem <= names.size()) SetControl32BitValue(namePopup, SInt32(nameItem));
}

// A name chosen: its text when it differs (case and diacritics ignored).
void ChooseFontName(PrefsWindowState* s, UInt32 id, UInt8* field) {
  SInt32 item = PrefGetValue(s, id);
  std::vector<std::string> names = GetControlItemsUTF8(Ref(s, id));
  if (item < 1 || size_t(item) > names.size()) return;
  Str255 chosen;
  // Cut to 31 bytes like the stored form, so a longer name chosen again still compares as equal.
  StringToP(names[size_t(item) - 1], chosen, 31);
  if (!EqualString(chosen, field, false, false)) StorePString(field, names[size_t(item) - 1]);
}

void ChooseFontSize(PrefsWindowState* s, UInt32 id, SInt16* field) {
  SInt32 item = PrefGetValue(s, id);
  std::vector<std::string> sizes = GetControlItemsUTF8(Ref(s, id));
  if (item < 1 || size_t(item) > sizes.size()) return;
  // The size is read from the item's text, so the menu items must begin with their number.
  Store(*field, SInt16(std::atoi(sizes[size_t(item) - 1].c_str())));
}

// The values fill FontPopups by position, here and in LogFonts, so they must follow the order of
// its fields.
FontPopups PreviewFonts(PrefsWindowState* s, PrefsRecord* p) {
  return {302, 304, &s->previewFontMenu, &p->pPreviewFontSize, p->pPreviewFontName, true, "SetupFTCPagePopups"};
}
FontPopups LogFonts(PrefsWindowState* s, PrefsRecord* p) {
  return {803, 805, &s->logFontMenu, &p->pLogFontSize, p->pLogFontName, false, "SetupLogPagePopups"};
}

void FillFilesToCopy(PrefsWindowState* s, PrefsRecord* p) {
  FillFontPopups(s, PreviewFonts(s, p));
  PrefSetCheck(s, 305, p->pPreviewOptionA);
  PrefSetCheck(s, 306, p->pPreviewOptionB);
  PrefSetCheck(s, 307, p->pPreviewOptionC);
  // Option A only disables the box of option B; the stored value of B is kept.
  PrefEnable(s, 306, !p->pPreviewOptionA);
}

// ---- File change -----------------------------------------------------------------

void StoreFileChangeFlags(PrefsRecord* p, UInt32 flags) {
  Store(p->pFileChangeFlags, flags);
  // The global is a copy of the stored flags. Changes to them have to go through here, or the two
  // drift apart.
  gChangedFileOptions = p->pFileChangeFlags;
}

void FillFileChange(PrefsWindowState* s, PrefsRecord* p) {
  const UInt32 flags = p->pFileChangeFlags;
  s->fileChangeCount = SInt32(flags & 0xFF);
  SetNumberText(s, 403, s->fileChangeCount);
  // Size wins over contents, and dates is shown when neither bit is set. Flags of 0x2000005 thus
  // show a count of 5 and choice 2.
  s->fileChangeChoiceA = (flags & kChangedBySize) ? 2 : (flags & kChangedByContents) ? 3 : 1;
  s->fileChangeChoiceB = (flags & kCompareBothForks) ? 2 : 1;
  PrefSetValue(s, 402, s->fileChangeChoiceA);
  PrefSetValue(s, 406, s->fileChangeChoiceB);
  // The choice about forks matters only when contents are compared.
  PrefEnable(s, 406, (flags & kChangedByContents) != 0);
}

void PollFileChangeCount(PrefsWindowState* s, PrefsRecord* p) {
  long n = TypedNumber(s, 403);
  // Compared with the count last shown, which is kept in the window state, not with the record.
  if (n == s->fileChangeCount) return;
  if (n < 0 || n > 99) {
    // The limit also keeps the count inside the low byte, so that it cannot spill into the option
    // bits above.
    n = std::clamp(n, 0L, 99L);
    SysBeep(5);
  }
  SetNumberText(s, 403, n);  // always rewritten
  s->fileChangeCount = SInt32(n);
  // Replaces the low byte only: 0x2000005 with 7 typed becomes 0x2000007.
  StoreFileChangeFlags(p, (p->pFileChangeFlags & ~UInt32(0xFF)) | UInt32(n));
}

// ---- Disk errors -----------------------------------------------------------------

void SetUnitWord(PrefsWindowState* s, PrefsRecord* p) {
  // Only exactly 1 takes the singular; 0 takes the other form.
  CFStringRef text = p->pVolumeWaitMinutes == 1 ? s->unitTextOne : s->unitTextOther;
  if (text == nullptr || Ref(s, 505) == nullptr) return;
  char buffer[256] = {0};
  (void)CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  SetControlTextUTF8(Ref(s, 505), buffer);
}

void FillDiskErrors(PrefsWindowState* s, PrefsRecord* p) {
  SetNumberText(s, 504, p->pVolumeWaitMinutes);
  // A mode outside 1 and 2 becomes 1 and, unlike the mount wait below, this repair counts as a
  // change.
  if (p->pVolumeWaitMode < 1 || p->pVolumeWaitMode > 2) Store(p->pVolumeWaitMode, 1);
  PrefSetValue(s, 503, p->pVolumeWaitMode);
  SetUnitWord(s, p);
  PrefSetCheck(s, 501, p->pFindVolumesByName);
  // Stored without marking the record changed.
  if (p->pMountWaitSeconds == 0) p->pMountWaitSeconds = 30;
  else if (p->pMountWaitSeconds <= 1) p->pMountWaitSeconds = 2;
  else if (p->pMountWaitSeconds > 60) p->pMountWaitSeconds = 60;
  // By now the value lies within 2 to 60, the bounds that polling uses too: 0 became 30, 1 became
  // 2, and 90 would become 60.
  SetNumberText(s, 508, p->pMountWaitSeconds);
}

void PollVolumeWait(PrefsWindowState* s, PrefsRecord* p) {
  // Kept so that the unit word is rewritten only when the number really changed.
  SInt16 before = p->pVolumeWaitMinutes;
  PollField(s, 504, p->pVolumeWaitMinutes, 0, 9999);
  if (p->pVolumeWaitMinutes != before) SetUnitWord(s, p);
}

// ---- File errors -----------------------------------------------------------------

void SetTimeoutUnitWord(PrefsWindowState* s, PrefsRecord* p) {
  Str255 word;
  GetIndString(word, kUnitWordList, p->pCopyErrorTimeout == 1 ? 1 : 2);
  PrefSetText(s, 604, word);
}

void EnableFileErrorControls(PrefsWindowState* s, PrefsRecord* p) {
  // Timeout, unit word and default answer are enabled only in stored mode 2, which the control
  // shows as item 3.
  const bool timed = p->pCopyErrorMode == 2;
  for (UInt32 id : {603u, 604u, 605u}) PrefEnable(s, id, timed);
}

// Control values and stored values differ by an exchange of 2 and 3 (the
// mode) or of 3 and 4 (the answer).
SInt32 Exchange(SInt32 v, SInt32 a, SInt32 b) { return v == a ? b : v == b ? a : v; }

void FillFileErrors(PrefsWindowState* s, PrefsRecord* p) {
  if (p->pCopyErrorMode < 1 || p->pCopyErrorMode > 3) Store(p->pCopyErrorMode, 1);
  // Stored 2 appears as item 3 and stored 3 as item 2, while 1 stays put. The exchange undoes
  // itself, so command fe02 uses the same call to get back from item to stored value.
  PrefSetValue(s, 602, Exchange(p->pCopyErrorMode, 2, 3));
  SetNumberText(s, 603, p->pCopyErrorTimeout);
  SetTimeoutUnitWord(s, p);
  PrefSetValue(s, 605, Exchange(p->pCopyErrorDefaultAnswer, 3, 4));
  PrefSetCheck(s, 606, !p->pNoCopyErrorBeep);
  // Shows the global in force, not the record's field; command fe08 sets both.
  PrefSetCheck(s, 607, !gSkipSpaceCheck);
  EnableFileErrorControls(s, p);
}

void PollCopyErrorTimeout(PrefsWindowState* s, PrefsRecord* p) {
  PollField(s, 603, p->pCopyErrorTimeout, 0, 9999);
  // Rewritten on every call, which is why the poll of page 7 compares the numbers before calling.
  SetTimeoutUnitWord(s, p);
}

// ---- Companion -------------------------------------------------------------------

void EnableCompanionOptions(PrefsWindowState* s) {
  PrefEnable(s, 707, s->wendralChoice == 2);
  PrefEnable(s, 708, s->wendralChoice == 2);
}

void FillCompanion(PrefsWindowState* s, PrefsRecord* p) {
  PrefSetCheck(s, 707, p->pWendralOpenFlag1);
  PrefSetCheck(s, 708, p->pWendralOpenFlag2);
  PrefSetCheck(s, 704, p->pWendralNoAutoInstall);
  PrefSetCheck(s, 705, p->pWendralOption3);
  PrefEnable(s, 705, !p->pWendralNoAutoInstall);
  // Choice 2 needs both: not disabled in the record, and running now. When it is merely not
  // running, choice 1 is shown and the record is left alone.
  s->wendralChoice = (p->pWendralDisabled || !WendralRunning()) ? 1 : 2;
  PrefSetValue(s, 701, s->wendralChoice);
  // Must come after wendralChoice is set, as it goes by that and not by the control.
  EnableCompanionOptions(s);
}

void ChooseCompanion(PrefsWindowState* s, PrefsRecord* p) {
  SInt32 choice = PrefGetValue(s, 701);
  // Choosing what is already in effect must not call the services again.
  if (choice == s->wendralChoice) return;
  s->wendralChoice = choice;
  if (choice == 2) {
    if (PrefsServices().enableWendral != nullptr) PrefsServices().enableWendral();
    Store(p->pWendralDisabled, 0);
  } else {
    if (PrefsServices().disableWendral != nullptr) PrefsServices().disableWendral();
    Store(p->pWendralDisabled, 1);
  }
  EnableCompanionOptions(s);
}

void PollCompanion(PrefsWindowState* s) {
  // Command wd02 sets this to 4, so the next four polls are passed over and the fifth looks again
  // whether it runs. The count goes down only while page 8 is the current one.
  if (s->wendralRecheckTicks != 0) {
    --s->wendralRecheckTicks;
    return;
  }
  // Moves only from 2 to 1: one that starts running later does not switch the choice back here.
  if (WendralRunning() || s->wendralChoice == 1) return;
  s->wendralChoice = 1;  // the preference stays as it is
  PrefSetValue(s, 701, 1);
  PrefEnable(s, 707, false);
  PrefEnable(s, 708, false);
}

// ---- Log -------------------------------------------------------------------------

void EnableLogControls(PrefsWindowState* s, PrefsRecord* p) {
  PrefEnable(s, 810, !p->pLogNoItemLines);
  // The box for deleted files needs item lines and copied files both to be logged. Disabling it
  // leaves its stored value alone.
  PrefEnable(s, 811, !p->pLogNoItemLines && p->pLogCopiedFiles);
}

void FillLog(PrefsWindowState* s, PrefsRecord* p) {
  SetNumberText(s, 807, long(p->pLogSizeLimitKB));
  FillFontPopups(s, LogFonts(s, p));
  PrefSetCheck(s, 801, p->pShowLogWhenOpened);
  PrefSetCheck(s, 806, p->pLimitLogSize);
  PrefSetCheck(s, 809, p->pLogNoItemLines);
  PrefSetCheck(s, 810, p->pLogCopiedFiles);
  PrefSetCheck(s, 811, p->pLogDeletedFiles);
  EnableLogControls(s, p);
}

// A size limit outside 32 to 9999 KB is neither stored nor corrected.
void PollLogSizeLimit(PrefsWindowState* s, PrefsRecord* p) {
  long n = TypedNumber(s, 807);
  // Half-typed numbers are thus left in peace: on the way to 128, the 1 and the 12 are ignored and
  // only 128 is stored.
  if (n != long(p->pLogSizeLimitKB) && n >= 32 && n <= 9999) Store(p->pLogSizeLimitKB, UInt32(n));
}

void ApplyLogFont() {
  if (PrefsServices().setLogWindowFont != nullptr) PrefsServices().setLogWindowFont();
}

}  // namespace

// ---- Table and accessors -------------------------------------------------------------

void FillPrefsControlTable(PrefsWindowState* s) {
  // Kind 0 marks this entry as unused, and PrefsEntry skips it. The loop below resets each control
  // to null, so this has to run before controls are attached.
  s->controls[0] = PrefsControlEntry{};
  for (size_t n = 1; n < size_t(kPrefControlCount); ++n) {
    const TableRow& row = kTable[n - 1];
    s->controls[n] = PrefsControlEntry{nullptr, row.id, PageOfID(row.id), row.kind};
  }
}

PrefsControlEntry* PrefsEntry(PrefsWindowState* s, UInt32 controlID) {
  // The pointer returned leads into the window state itself, so writing through it changes the
  // table.
  for (PrefsControlEntry& e : s->controls)
    if (e.kind != 0 && e.controlID == controlID) return &e;
  return nullptr;
}

void PrefSetCheck(PrefsWindowState* s, UInt32 id, SInt32 on) {
  // Any value other than 0 becomes 1, so callers can pass a masked flag such as v & 0x80, which is
  // 128 when set.
  if (ControlRef c = Ref(s, id)) SetControl32BitValue(c, on != 0 ? 1 : 0);
}
Boolean PrefGetCheck(PrefsWindowState* s, UInt32 id) {
  ControlRef c = Ref(s, id);
  return c != nullptr && GetControl32BitValue(c) != 0;
}
void PrefSetValue(PrefsWindowState* s, UInt32 id, SInt32 value) {
  if (ControlRef c = Ref(s, id)) SetControl32BitValue(c, value);
}
SInt32 PrefGetValue(PrefsWindowState* s, UInt32 id) {
  ControlRef c = Ref(s, id);
  // Pop-up items count from 1, so the 0 of a missing control reads as nothing chosen in the sound
  // and font commands.
  return c == nullptr ? 0 : GetControl32BitValue(c);
}
void PrefEnable(PrefsWindowState* s, UInt32 id, Boolean on) {
  if (ControlRef c = Ref(s, id)) (void)(on ? EnableControl(c) : DisableControl(c));
}
void PrefHide(PrefsWindowState* s, UInt32 id) {
  if (ControlRef c = Ref(s, id)) HideControl(c);
}
void PrefSetText(PrefsWindowState* s, UInt32 id, ConstStr255Param text) {
  if (ControlRef c = Ref(s, id)) SetControlTextUTF8(c, PToString(text));
}
void PrefGetText(PrefsWindowState* s, UInt32 id, Str255 text) {
  // Emptied first, so a missing control yields an empty string instead of whatever the caller's
  // buffer held.
  text[0] = 0;
  if (ControlRef c = Ref(s, id)) StringToP(GetControlTextUTF8(c), text);
}

// ---- Filling, commands and polling ----------------------------------------------------

void FillPrefsPage(PrefsWindowState* s, SInt32 page) {
  PrefsRecord* p = Prefs();
  // Without a record the controls keep what they show.
  if (p == nullptr) return;
  switch (page) {
    case 1: FillGeneral(s, p); break;
    case 2: FillDefaults(s, p); break;
    case 3: FillWarnings(s, p); break;
    case 4: FillFilesToCopy(s, p); break;
    case 5: FillFileChange(s, p); break;
    case 6: FillDiskErrors(s, p); break;
    case 7: FillFileErrors(s, p); break;
    case 8: FillCompanion(s, p); break;
    case 9: FillLog(s, p); break;
    default: break;
  }
}

Boolean PrefsCommandHandler(PrefsWindowState* s, UInt32 command) {
  PrefsRecord* p = Prefs();
  // Without a record no command is handled, not even those of the frame.
  if (p == nullptr) return false;
  // Both helpers read the control as it stands now, so the click must already have changed it.
  auto check = [s](UInt32 id) { return UInt8(PrefGetCheck(s, id) ? 1 : 0); };
  auto unchecked = [s](UInt32 id) { return UInt8(PrefGetCheck(s, id) ? 0 : 1); };
  switch (command) {
    // The frame.
    case FourCC("pr01"): SelectPrefsPage(s, PrefGetValue(s, 1)); break;
    // The value of pop-up 1 doubles as the page number, so pr03 and pr05 go one page back or
    // forward from it.
    case FourCC("pr03"): SelectPrefsPage(s, PrefGetValue(s, 1) - 1); break;
    case FourCC("pr05"): SelectPrefsPage(s, PrefGetValue(s, 1) + 1); break;
    case FourCC("pr02"): ShowHelpDialog(kPrefsHelp); break;
    // General.
    case FourCC("gn01"): Store(p->pPlayEndSound, check(101)); break;
    case FourCC("gn03"): ChooseSound(s, p); break;
    case FourCC("gn04"): Store(p->pNoNewWindowAtLaunch, check(104)); break;
    case FourCC("gn05"): Store(p->pNoInSyncMessage, check(105)); break;
    case FourCC("gn06"): Store(p->pEjectWithFinder, check(106)); break;
    // Defaults: each command refills the page.
    case FourCC("dfl2"): ChooseDefaultKind(s, p, 902, 1); FillDefaults(s, p); break;
    case FourCC("dfl4"): ChooseDefaultKind(s, p, 904, 2); FillDefaults(s, p); break;
    case FourCC("dfl6"): ChooseDefaultKind(s, p, 906, 4); FillDefaults(s, p); break;
    // The refill is needed because each bit also governs another control: setting 0x10 through 903
    // must disable radio button 902.
    case FourCC("dfl3"): SetFlagBit(p->pNewDocumentFlags, 0x10, check(903)); FillDefaults(s, p); break;
    case FourCC("dfl5"): SetFlagBit(p->pNewDocumentFlags, 0x20, check(905)); FillDefaults(s, p); break;
    case FourCC("dfl7"): SetFlagBit(p->pNewDocumentFlags, 0x40, check(907)); FillDefaults(s, p); break;
    case FourCC("dfl8"): SetFlagBit(p->pNewDocumentFlags, 0x80, false); FillDefaults(s, p); break;
    case FourCC("dfl9"): SetFlagBit(p->pNewDocumentFlags, 0x80, true); FillDefaults(s, p); break;
    // Warnings.
    case FourCC("wn02"): Store(p->pWarnBytesDeleted, check(202)); break;
    case FourCC("wn05"): Store(p->pWarnFilesDeleted, check(205)); break;
    case FourCC("wn08"): Store(p->pWarnFilesReplaced, check(208)); break;
    case FourCC("wn11"): Store(p->pWarningDialogMode, SInt16(PrefGetValue(s, 211))); break;
    case FourCC("wn12"): ShowHelpDialog(kWarningsHelp); break;
    case FourCC("wn15"): Store(p->pNoOlderReplacesNewerWarning, unchecked(215)); break;
    case FourCC("wn16"): Store(p->pNoCantFindFolderDialog, unchecked(216)); break;
    // Files to copy.
    case FourCC("ftc1"):
    case FourCC("ftc3"): break;
    case FourCC("ftc2"): ChooseFontName(s, 302, p->pPreviewFontName); break;
    case FourCC("ftc4"): ChooseFontSize(s, 304, &p->pPreviewFontSize); break;
    case FourCC("ftc5"):
      Store(p->pPreviewOptionA, check(305));
      PrefEnable(s, 306, !p->pPreviewOptionA);
      break;
    case FourCC("ftc6"): Store(p->pPreviewOptionB, check(306)); break;
    case FourCC("ftc7"): Store(p->pPreviewOptionC, check(307)); break;
    // File change.
    case FourCC("fc02"): {
      SInt32 v = PrefGetValue(s, 402);
      // In the order of the control's items, so item 1 is dates, 2 size and 3 contents. With
      // 0x2000007 stored, item 3 gives 0x4000007 and the count of 7 survives.
      const UInt32 bits[] = {kChangedByDates, kChangedBySize, kChangedByContents};
      if (v >= 1 && v <= 3) {
        s->fileChangeChoiceA = v;
        StoreFileChangeFlags(p, (p->pFileChangeFlags & ~(kChangedByDates | kChangedBySize | kChangedByContents)) |
                                    bits[v - 1]);
      }
      PrefEnable(s, 406, (p->pFileChangeFlags & kChangedByContents) != 0);
      break;
    }
    // Nothing to do: the typed count is picked up by polling.
    case FourCC("fc03"): break;
    case FourCC("fc06"): {
      s->fileChangeChoiceB = PrefGetValue(s, 406);
      UInt32 f = p->pFileChangeFlags;
      StoreFileChangeFlags(p, s->fileChangeChoiceB == 2 ? (f | kCompareBothForks) : (f & ~kCompareBothForks));
      break;
    }
    // Disk errors.
    case FourCC("de01"):
      Store(p->pFindVolumesByName, check(501));
      // The global is updated along with the record, so both hold the new choice at once.
      gFindVolumesByName = p->pFindVolumesByName;
      break;
    case FourCC("de03"): Store(p->pVolumeWaitMode, SInt16(PrefGetValue(s, 503))); break;
    case FourCC("de04"): PollVolumeWait(s, p); break;
    // File errors.
    case FourCC("fe02"):
      Store(p->pCopyErrorMode, SInt16(Exchange(PrefGetValue(s, 602), 2, 3)));
      // Has to follow the Store, since it goes by the stored mode.
      EnableFileErrorControls(s, p);
      break;
    case FourCC("fe03"): PollCopyErrorTimeout(s, p); break;
    case FourCC("fe06"): Store(p->pCopyErrorDefaultAnswer, SInt16(Exchange(PrefGetValue(s, 605), 3, 4))); break;
    case FourCC("fe07"): Store(p->pNoCopyErrorBeep, unchecked(606)); break;
    case FourCC("fe08"):
      Store(p->pSkipDestSpaceCheck, unchecked(607));
      gSkipSpaceCheck = p->pSkipDestSpaceCheck;
      break;
    // Companion.
    case FourCC("wd01"): ChooseCompanion(s, p); break;
    case FourCC("wd02"):
      if (PrefsServices().installWendralIfAllowed != nullptr) PrefsServices().installWendralIfAllowed(true);
      s->wendralRecheckTicks = 4;
      break;
    case FourCC("wd04"):
      Store(p->pWendralNoAutoInstall, check(704));
      PrefEnable(s, 705, !p->pWendralNoAutoInstall);
      break;
    case FourCC("wd05"): Store(p->pWendralOption3, check(705)); break;
    case FourCC("wd07"): Store(p->pWendralOpenFlag1, check(707)); break;
    case FourCC("wd08"): Store(p->pWendralOpenFlag2, check(708)); break;
    // Log.
    case FourCC("lg01"): Store(p->pShowLogWhenOpened, check(801)); break;
    case FourCC("lg03"): ChooseFontName(s, 803, p->pLogFontName); ApplyLogFont(); break;
    case FourCC("lg05"): ChooseFontSize(s, 805, &p->pLogFontSize); ApplyLogFont(); break;
    case FourCC("lg06"): Store(p->pLimitLogSize, check(806)); break;
    case FourCC("lg09"): Store(p->pLogNoItemLines, check(809)); EnableLogControls(s, p); break;
    case FourCC("lg10"): Store(p->pLogCopiedFiles, check(810)); EnableLogControls(s, p); break;
    case FourCC("lg11"): Store(p->pLogDeletedFiles, check(811)); break;
    // False tells the caller that the command is not one of this window's.
    default: return false;
  }
  return true;
}

void PrefsPollCurrentPage(PrefsWindowState* s) {
  PrefsRecord* p = Prefs();
  if (p == nullptr) return;
  // Only the current page is polled, and only pages with typed numbers or the companion's state
  // have a case.
  switch (s->currentPage) {
    case 3:
      PollField(s, 203, p->pBytesDeletedLimit, 0, 99);
      PollField(s, 206, p->pFilesDeletedLimit, 0, 99);
      PollField(s, 209, p->pFilesReplacedLimit, 0, 99);
      PollField(s, 213, p->pWarningDialogMinutes, 0, 99);
      break;
    case 5: PollFileChangeCount(s, p); break;
    case 6:
      // Goes through its own function rather than PollField alone, because the unit word depends
      // on the number.
      PollVolumeWait(s, p);
      PollField(s, 508, p->pMountWaitSeconds, 2, 60);
      break;
    case 7: {
      // Checked here first, so the unit word is not rewritten at every poll.
      long n = TypedNumber(s, 603);
      if (n != p->pCopyErrorTimeout) PollCopyErrorTimeout(s, p);
      break;
    }
    case 8: PollCompanion(s); break;
    case 9: PollLogSizeLimit(s, p); break;
    default: break;
  }
}
