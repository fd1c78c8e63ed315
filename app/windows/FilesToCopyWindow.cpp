// The preview window: its controls and layout, the list's clicks and keys,
// the summary check timer, the confirmation dialogs and the drawing of its
// panes.
#include "FilesToCopyWindow.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "AppMenus.h"
#include "Appearance.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "DocWinInfo.h"
#include "FileArray.h"
#include "FilesToCopyArrays.h"
#include "FilesClassic.h"
#include "FolderArray.h"
#include "FormatUtils.h"
#include "Icons.h"
#include "KPPrefsCore.h"
#include "Menus.h"
#include "PathPopUps.h"
#include "QuickDraw.h"
#include "Resources.h"
#include "Utility.h"
#include "WindowPositions.h"

using namespace ftc;

namespace {

// Find pairs this signature with a numeric ID to look up a control, so a control in the nib is
// found only when it carries the same signature.
constexpr OSType kPreviewSignature = FourCC("fcp2");
// The same key is used to place the window when it opens and to save its position when it closes.
// Changing it in one place alone would lose the remembered position.
constexpr OSType kPreviewPositionKey = FourCC("FTC ");
constexpr UInt32 kLogClassWindow = 256;

// One instance lives for one run of ShowFilesToCopy2, which creates it, runs the modal loop on it
// and deletes it. The event handler and the summary timer hold a raw pointer to it as their user
// data, so the timer has to be gone before the delete. The pane drawing procedures receive only a
// control and reach it through gPreview instead.
struct PreviewWindow {
  WindowRef window = nullptr;
  FilesToCopyState state;
  ControlRef list = nullptr, scrollBar = nullptr;
  ControlRef buttons[6] = {};  // by ID 1..5
  EventLoopTimerRef summaryTimer = nullptr;
  Rect lastContent{};  // content size at the last layout
  // Indexed as side * 2 for the folder and side * 2 + 1 for its volume, with side 0 for A and 1
  // for B.
  std::string names[4];  // folder A, volume A, folder B, volume B
  // Together with lastClickRow this recognises a double click: two plain or Shift clicks on the
  // same row within GetDblTime ticks. Clicks handled earlier, such as those on a triangle or with
  // Command, don't touch either field.
  UInt32 lastClickTick = 0;
  SInt32 lastClickRow = -1;
  SInt32 pressedRow = -1;  // the row whose disclosure triangle is held down
};

// Non-null exactly while ShowFilesToCopy2 has a preview set up. It also blocks a second preview,
// since that function returns at once when the pointer is set.
PreviewWindow* gPreview = nullptr;

// Returns nullptr when the window has no control with this ID. Callers test for that, so a control
// left out of the nib is skipped in layout and drawing.
ControlRef Find(WindowRef window, SInt32 id) {
  ControlRef c = nullptr;
  ControlID cid{kPreviewSignature, id};
  return GetControlByID(window, &cid, &c) == noErr ? c : nullptr;
}

std::string SizeText(UInt64 bytes) {
  // Rounded to the nearest kilobyte; a size under half a kilobyte is 1 KB.
  UInt64 kb = bytes / 1024 + ((bytes % 1024) >= 512 ? 1 : 0);
  // Examples: 1535 bytes leave a remainder of 511 and give 1 KB, 1536 bytes give 2 KB, and 300
  // bytes round to 0 and are raised to 1 here. Zero bytes stay 0.
  if (kb == 0 && bytes != 0) kb = 1;
  Str255 s;
  FormatByteSize(kb * 1024, s);
  // A Str255 keeps its length in byte 0, so the characters start at s + 1.
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

void DrawTextAt(const std::string& text, SInt16 h, SInt16 v) {
  MoveTo(h, v);
  DrawUTF8Text(text);
}

// The text cut at its end, with an ellipsis, to fit `width` pixels in the
// current port's font.
std::string FitText(const std::string& text, SInt16 width) {
  // The width can be zero or negative when a deeply indented row leaves no room before its column
  // ends; nothing is drawn for the name then.
  if (width <= 0) return std::string();
  CFStringRef source = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  // Creation fails when the bytes are not valid UTF-8. The text is then returned uncut rather than
  // lost.
  if (source == nullptr) return text;
  // TruncateThemeText shortens the string in place, so it needs a mutable copy. The source is
  // released right after copying, and the copy before returning.
  CFMutableStringRef fitted = CFStringCreateMutableCopy(nullptr, 0, source);
  CFRelease(source);
  if (fitted == nullptr) return text;
  Boolean truncated = false;
  std::string out = text;
  char buffer[2048];
  // `out` starts as the full text and is replaced only when something was really cut and the
  // result fits the buffer. Any failure along the way therefore returns the original text.
  if (TruncateThemeText(fitted, kThemeSystemFont, kThemeStateActive, width, truncEnd, &truncated) == noErr &&
      truncated && CFStringGetCString(fitted, buffer, sizeof buffer, kCFStringEncodingUTF8))
    out = buffer;
  CFRelease(fitted);
  return out;
}

// --- drawing --------------------------------------------------------------

SInt16 SideOfFolder(const FolderRecord* f) { return (f->aORb & 3) == 2 ? 1 : 0; }

// The item a row shows on side 0 (A) or 1 (B): the side's own item, else,
// when the side has none on the disk, the other side's (never with
// ownSideOnly); false when there is none on the disk.
bool ItemRefOnSide(FilesToCopyState* st, const FilesToCopyRow& row, int side, FSRef* out, bool ownSideOnly = false) {
  // row.item is an index with two meanings: with kRowFolder set it points into the folder array
  // once the kRowFolderItem bit is masked off, otherwise into the file array.
  if (row.flags & kRowFolder) {
    FolderRecord* f = FolderOrNull(st->folders, SInt32(row.item & ~kRowFolderItem));
    if (f == nullptr) return false;
    FolderRecord* c = FolderOrNull(st->folders, f->counterpart);
    // The row may be built on the record of either side. If f lies on the side asked for it is the
    // item, and otherwise its counterpart is; `other` is whichever of the two remains, or nullptr
    // with ownSideOnly.
    FolderRecord* item = SideOfFolder(f) == side ? f : c;
    FolderRecord* other = ownSideOnly ? nullptr : item == f ? c : f;
    // The first test falls back to the other side, the second gives up if that one is missing too.
    // With ownSideOnly the fallback is nullptr, so an absent item ends in false.
    if (item == nullptr || !item->exists) item = other;
    if (item == nullptr || !item->exists) return false;
    *out = item->ref;
    return true;
  }
  FileRecord* p = FileOrNull(st->files, SInt32(row.item));
  if (p == nullptr) return false;
  FileRecord* q = FileOrNull(st->files, p->counterpart);
  const FolderRecord* pf = FolderOrNull(st->folders, p->folder);
  // A file's side is taken from the folder that holds it. When that folder can't be found the file
  // counts as being on side A.
  FileRecord* item = (pf != nullptr ? SideOfFolder(pf) : 0) == side ? p : q;
  FileRecord* other = ownSideOnly ? nullptr : item == p ? q : p;
  if (item == nullptr || !(item->flags & kFilePresent)) item = other;
  if (item == nullptr || !(item->flags & kFilePresent)) return false;
  const FolderRecord* folder = FolderOrNull(st->folders, item->folder);
  const HFSUniStr255* name = GetFileName(st->files, item);
  // Only folders carry a stored FSRef here. A file's is made from its folder's ref and its name,
  // which asks the file system and fails if the file has gone since the scan.
  return folder != nullptr && name != nullptr &&
         FSMakeFSRefUnicode(&folder->ref, name->length, name->unicode, 0, out) == noErr;
}

// Where the parts of one row lie: the disclosure box, each half's item icon,
// the action icon and, 18 pixels left of it, the note icon.
struct RowGeometry {
  Rect disclosure;
  Rect icon[2];  // side A, side B
  Rect action;
  Rect note;
};

// Drawing and click handling both get their rectangles from here, so what is drawn and what reacts
// to the pointer stay the same. Example for a box from 0 to 417: mid is 217. At depth 2 the icons
// start at 45 and 253 and the action icon at 207. At depth 5, shift is 28 and inside 42, so they
// start at 87, 295 and 235.
RowGeometry GeometryOf(const Rect& box, SInt32 depth) {
  RowGeometry g;
  // The first 17 pixels belong to the disclosure box, which does not move with the depth; the two
  // halves share what is left.
  const SInt16 width = SInt16(box.right - box.left - 17);
  const SInt16 mid = SInt16(box.left + 17 + width / 2);
  // The first three levels indent within each half; each deeper one moves
  // both halves and the action icon further right.
  const SInt16 shift = SInt16(depth > 3 ? (depth - 3) * 14 : 0);
  const SInt16 inside = SInt16((depth < 3 ? depth : 3) * 14);
  const SInt16 top = SInt16(box.top + 1), bottom = SInt16(box.top + 17);
  g.disclosure = Rect{box.top, box.left, SInt16(box.top + 16), SInt16(box.left + 16)};
  for (int side = 0; side < 2; ++side) {
    const SInt16 left = SInt16((side == 0 ? box.left + 17 : mid + 8) + shift + inside);
    g.icon[side] = Rect{top, left, bottom, SInt16(left + 16)};
  }
  g.action = Rect{top, SInt16(mid - 10 + shift), bottom, SInt16(mid + 6 + shift)};
  g.note = Rect{top, SInt16(g.action.left - 18), bottom, g.action.left};
  return g;
}

// The right and bottom edges are excluded, so neighbours that share an edge, such as the note icon
// and the action icon, never both claim a point.
bool PointInRect(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Whether items of a volume are on a network volume, asked once per volume.
bool IsNetworkVolumeCached(FilesToCopyState* st, FSVolumeRefNum volume) {
  for (const auto& known : st->volumeIcons)
    if (known.first == volume) return known.second;
  // The volume's parameters are asked for synchronously, which is why the answer is cached:
  // drawing a page of rows would otherwise repeat the call for each icon.
  GetVolParmsInfoBuffer parms{};
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = volume;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  pb.ioParam.ioReqCount = 32;
  // A volume with a server address is a network volume. If the call fails the volume counts as
  // local, and that answer is cached as well, so it isn't asked again in this preview.
  const bool network = PBHGetVolParmsSync(&pb) == noErr && parms.vMServerAdr != 0;
  st->volumeIcons.emplace_back(volume, network);
  return network;
}

// The Finder icon of a half's own item (a present folder or file), drawn
// with the item's label; false when the preview shows no Finder icon for it.
bool DrawFinderIcon(FilesToCopyState* st, const FilesToCopyRow& row, int side, const RowHalf& half, const Rect& box) {
  // A false result tells the caller to draw the built-in icon for the kind instead, so each early
  // return below simply means a plainer icon.
  if (st->genericIcons || (half.iconKind != kIconFolder && half.iconKind != kIconFile && half.iconKind != kIconApp))
    return false;
  FSRef ref;
  // The last argument restricts the lookup to this side, so a half whose item is missing does not
  // borrow the Finder icon of the other side's item.
  if (!ItemRefOnSide(st, row, side, &ref, true)) return false;
  FSCatalogInfo info{};
  FSSpec spec{};
  if (FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, &spec, nullptr) != noErr) return false;
  // The volume is checked before the icon is requested, so items on a network volume are not
  // touched for their icon when the preference excludes them.
  if (st->noNetworkIcons && IsNetworkVolumeCached(st, info.volume)) return false;
  IconRef icon = nullptr;
  SInt16 label = 0;
  if (GetIconRefFromFile(&spec, &icon, &label) != noErr || icon == nullptr) return false;
  // The label's colour goes into the transform's label bits.
  const IconTransformType transform = IconTransformType(label > 0 && label <= 7 ? label << 8 : 0);
  (void)PlotIconRef(&box, kAlignNone, transform, kIconServicesNormalUsageFlag, icon);
  (void)ReleaseIconRef(icon);
  return true;
}

// v must be an existing visible row, because the result of VisibleRow is dereferenced without a
// test. DrawListPane guarantees this by ending its loop at the size of `visible`. The caller also
// sets the font and size beforehand.
void DrawRow(PreviewWindow* w, SInt32 v, const Rect& box) {
  FilesToCopyState* st = &w->state;
  const FilesToCopyRow& row = *VisibleRow(st, v);
  const RowDisplayInfo d = DescribeRow(st, row);
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, highlight{0xB5B5, 0xD5D5, 0xFFFF};
  // The background colour is used to erase the row and stays in force while the names are drawn.
  // It is put back to white at the end, so the strip below the rows is not erased in the highlight
  // colour.
  RGBBackColor((row.flags & kRowSelected) ? &highlight : &white);
  EraseRect(&box);
  const RowGeometry g = GeometryOf(box, d.depth);
  if (d.disclosure != 0) {
    const ThemeButtonDrawInfo info{v == w->pressedRow ? kThemeStatePressed : kThemeStateActive,
                                   d.disclosure == 16 ? kThemeDisclosureDown : kThemeDisclosureRight, 0};
    (void)DrawThemeButton(&g.disclosure, kThemeDisclosureButton, &info, nullptr, nullptr, nullptr, 0);
  }
  // Each half's name ends at its column: A's 8 pixels left of the middle (18
  // more when a note icon shows), B's at the row's end.
  const SInt16 mid = SInt16(g.action.left + 10);
  // The middle is recovered from the action icon, so for deep rows it includes their shift. With
  // the action icon at 235 the middle is 245, and A's name ends at 237, or at 219 when a note icon
  // is shown.
  const SInt16 nameEnd[2] = {SInt16(mid - 8 - ((d.note160 || d.note161) ? 18 : 0)), box.right};
  for (int side = 0; side < 2; ++side) {
    const RowHalf& half = d.half[side];
    Rect icon = g.icon[side];
    if (half.iconKind != kIconNone && !DrawFinderIcon(st, row, side, half, icon))
      PlotIconID(&icon, 0, 0, SInt16(1000 + half.iconKind));
    // Both names turn bold when the action copies the newer file over. The face is a setting of
    // the port, so it is reset after each half.
    TextFace((d.action == kActionToBNewer || d.action == kActionToANewer) ? bold : normal);
    const SInt16 left = SInt16(icon.left + 18 + st->textOffsetH);
    DrawTextAt(FitText(half.name, SInt16(nameEnd[side] - left)), left,
               SInt16(box.top + st->textOffsetV + st->fontAscent));
    TextFace(normal);
  }
  // The values of the action and icon kinds double as offsets from icon resource 1000. Renumbering
  // either enumeration would pick other icons.
  if (d.action != kActionNone) {
    Rect icon = g.action;
    PlotIconID(&icon, 0, 0, SInt16(1000 + d.action));
  }
  // When both notes apply, 160 wins. ExplainNote tests its conditions in the same order, so the
  // dialog matches the icon.
  if (d.note160 || d.note161) {
    Rect icon = g.note;
    PlotIconID(&icon, 0, 0, d.note160 ? 160 : 161);
  }
  RGBBackColor(&white);
}

// The open preview with its port set for drawing the pane `control`, whose
// bounds go into *bounds; nullptr when no preview is open.
PreviewWindow* BeginPaneDrawing(ControlRef control, Rect* bounds) {
  // A user pane's drawing procedure gets only the control and a part code, so the window data has
  // to come from the global. The port is set here because a draw can be requested while another
  // port is current.
  PreviewWindow* w = gPreview;
  if (w == nullptr) return nullptr;
  SetPort(w->window);
  GetControlBounds(control, bounds);
  return w;
}

void DrawListPane(ControlRef control, ControlPartCode) {
  Rect b;
  PreviewWindow* w = BeginPaneDrawing(control, &b);
  if (w == nullptr) return;
  const RGBColor dark{0x8080, 0x8080, 0x8080}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&dark);
  FrameRect(&b);
  const RGBColor black{0, 0, 0};
  RGBForeColor(&black);
  RGBBackColor(&white);
  FilesToCopyState* st = &w->state;
  TextFont(st->fontNumber);
  TextSize(st->fontSize);
  // With noScrolling set the list starts at row 0 whatever topRow holds; RowBox and RowAt apply
  // the same rule.
  const SInt32 top = st->noScrolling ? 0 : st->topRow;
  SInt16 y = SInt16(b.top + 2);
  // The loop ends at the page or at the last row, whichever comes first. The second test also
  // covers a topRow that lies beyond a list that has become shorter.
  for (SInt32 v = top; v < top + st->rowsPerPage && v < SInt32(st->visible.size()); ++v) {
    Rect row{y, SInt16(b.left + 2), SInt16(y + st->rowHeight), SInt16(b.right - 1)};
    DrawRow(w, v, row);
    y = SInt16(y + st->rowHeight);
  }
  // Clears what is left below the last row, where rows drawn earlier would otherwise remain after
  // a folder is closed. The test skips the erase when the rows fill the pane.
  Rect rest{y, SInt16(b.left + 2), SInt16(b.bottom - 1), SInt16(b.right - 1)};
  if (rest.bottom > rest.top) EraseRect(&rest);
}

void DrawHeader(ControlRef control, ControlPartCode) {
  Rect b;
  PreviewWindow* w = BeginPaneDrawing(control, &b);
  if (w == nullptr) return;
  EraseRect(&b);
  ControlID id{};
  GetControlID(control, &id);
  // Both headers share this procedure and differ only in their control ID: 12 is side B, and the
  // other one is side A.
  const int side = id.id == 12 ? 1 : 0;
  // The side's top folder: folder 0 on A, its counterpart on B. Its Finder
  // icon, else the folder or volume icon of the side.
  FilesToCopyState* st = &w->state;
  const FolderRecord* top = FolderOrNull(st->folders, 0);
  if (top != nullptr && side == 1) top = FolderOrNull(st->folders, top->counterpart);
  Rect icon{SInt16(b.top + 2), b.left, SInt16(b.top + 18), SInt16(b.left + 16)};
  FSSpec spec{};
  IconRef finderIcon = nullptr;
  SInt16 label = 0;
  // Evaluated from left to right, each step needs the one before it: the folder must exist to have
  // a spec, and the spec is needed for its icon. If one fails, the built-in icon is drawn.
  if (top != nullptr && top->exists &&
      FSGetCatalogInfo(&top->ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) == noErr &&
      GetIconRefFromFile(&spec, &finderIcon, &label) == noErr && finderIcon != nullptr) {
    (void)PlotIconRef(&icon, kAlignNone, kTransformNone, kIconServicesNormalUsageFlag, finderIcon);
    (void)ReleaseIconRef(finderIcon);
  } else {
    PlotIconID(&icon, 0, 0, SInt16(1200 + st->headerIconKind[side]));
  }
  TextFont(0);
  TextSize(12);
  const SInt16 width = SInt16(b.right - b.left);
  DrawTextAt(FitText(w->names[side * 2], SInt16(width - 20)), SInt16(b.left + 20), SInt16(b.top + 13));
  // The volume line is left out when the folder is itself the volume's root or the volume has no
  // name. Size 9 is used for this line only, and 12 is restored afterwards.
  if (!st->topIsRoot[side] && !w->names[side * 2 + 1].empty()) {
    TextSize(9);
    DrawTextAt(FitText(IndString(680, 2) + w->names[side * 2 + 1], SInt16(width - 14)), SInt16(b.left + 20),
               SInt16(b.top + 27));
    TextSize(12);
  }
}

void DrawSummary(ControlRef control, ControlPartCode) {
  Rect b;
  PreviewWindow* w = BeginPaneDrawing(control, &b);
  if (w == nullptr) return;
  const RGBColor grey{0xC2C2, 0xC2C2, 0xC2C2}, black{0, 0, 0};
  Rect frame{SInt16(b.top + 1), SInt16(b.left + 1), SInt16(b.bottom - 1), SInt16(b.right - 1)};
  EraseRect(&b);
  RGBForeColor(&grey);
  FrameRect(&frame);
  RGBForeColor(&black);
  FilesToCopyState* st = &w->state;
  ControlID id{};
  GetControlID(control, &id);
  // Pane 33 belongs to side B and pane 31 to side A; the pane between them, 32, is drawn by
  // DrawInfo.
  const int side = id.id == 33 ? 1 : 0;
  const SideSummary& s = st->summary[side];
  // While the summary is being worked out only the frame is shown. SummaryTimerProc redraws the
  // window when results arrive, which fills the pane.
  if (st->summaryRunning || s.filesCounted == 0) return;
  TextFont(st->fontNumber);
  TextSize(st->fontSize);
  // A line is at least 16 pixels high so that the text below clears the 16-pixel icon. A font with
  // ascent 9, descent 2 and leading 1 gives 13 and is raised to 16; 12, 3 and 1 give 17.
  const SInt16 line = SInt16(std::max(16, st->fontAscent + st->fontDescent + st->fontLeading + 1));
  SInt16 y = SInt16(b.top + 2 + st->fontAscent);
  const SInt16 x = SInt16(b.left + 8);
  // Name, size and date are shown only when the selection is a single file row, which may stand
  // for one file on each side. In other cases the pane shows totals.
  if (s.filesCounted == 1 && st->summary[1 - side].filesCounted <= 1 && st->rowsSelected == 1 &&
      st->foldersSelected == 0) {
    // The selected row's icon of this side, the file's name right of it.
    SInt16 nameLeft = x;
    if (const FilesToCopyRow* row = VisibleRow(st, st->firstSelectedFile)) {
      const RowDisplayInfo d = DescribeRow(st, *row);
      // y is the text baseline, so the icon's top is one ascent above it. Without an icon the name
      // starts at the left margin instead of 20 pixels further in.
      if (d.half[side].iconKind != kIconNone) {
        // The file's Finder icon as its row shows it, else the generic one.
        const Rect icon{SInt16(y - st->fontAscent), x, SInt16(y - st->fontAscent + 16), SInt16(x + 16)};
        if (!DrawFinderIcon(st, *row, side, d.half[side], icon))
          PlotIconID(&icon, 0, 0, SInt16(1000 + d.half[side].iconKind));
        nameLeft = SInt16(x + 20);
      }
    }
    DrawTextAt(FitText(s.firstName != nullptr ? ftc::Utf8(s.firstName) : "", SInt16(b.right - 4 - nameLeft)), nameLeft,
               y);
    y = SInt16(y + line);
    Str255 size;
    FormatByteCount(s.firstSize, size);
    DrawTextAt(std::string(reinterpret_cast<const char*>(size + 1), size[0]), x, y);
    y = SInt16(y + line);
    std::string date = "---";
    // A date of zero is shown as dashes. Otherwise 2082844800, the number of seconds from the
    // start of 1904 to the start of 1970, is subtracted to get Unix time: a stored value of
    // 2082844800 becomes 0.
    if (s.firstDate.lowSeconds != 0 || s.firstDate.highSeconds != 0) {
      // Seconds since 1904 to the host's calendar, in the locale's short form.
      const time_t when = time_t(s.firstDate.lowSeconds) - 2082844800;
      std::tm local{};
      char text[64];
      if (localtime_r(&when, &local) != nullptr && std::strftime(text, sizeof text, "%x %X", &local) > 0) date = text;
    }
    DrawTextAt(Substitute(IndString(680, 6), date, ""), x, y);
    return;
  }
  // The deletion line comes first, and y moves down only if it was drawn, so a copy line on its
  // own takes the top position. Strings 7 and 9 are for one file, 8 and 10 for several.
  if (s.filesToDelete > 0) {
    DrawTextAt(Substitute(IndString(680, s.filesToDelete == 1 ? 7 : 8), WithSeparators(s.filesToDelete),
                          SizeText(s.bytesToDelete)),
               x, y);
    y = SInt16(y + line);
  }
  if (s.filesToCopy > 0)
    DrawTextAt(Substitute(IndString(680, s.filesToCopy == 1 ? 9 : 10), WithSeparators(s.filesToCopy),
                          SizeText(s.bytesToCopy)),
               x, y);
}

void DrawInfo(ControlRef control, ControlPartCode) {
  Rect b;
  PreviewWindow* w = BeginPaneDrawing(control, &b);
  if (w == nullptr) return;
  EraseRect(&b);
  FilesToCopyState* st = &w->state;
  if (st->summaryRunning || st->infoText.empty()) return;
  // The preview font, each line centred in the pane.
  TextFont(st->fontNumber);
  TextSize(st->fontSize);
  const SInt16 line = SInt16(st->fontAscent + st->fontDescent + st->fontLeading);
  SInt16 y = SInt16(b.top + 2 + st->fontAscent);
  size_t start = 0;
  const std::string& text = st->infoText;
  // Lines are separated by carriage returns, and `<=` lets an empty last line through. For "ab\rc"
  // start goes 0, 3, 5 and the loop ends, since 5 is greater than 4; "ab\r" gives "ab" and then an
  // empty line.
  while (start <= text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = FitText(text.substr(start, end - start), SInt16(b.right - b.left - 4));
    const SInt16 width = TextWidth(part.data(), 0, SInt16(part.size()));
    // Half of (left + right - width) puts equal space on both sides of the text, which was
    // measured after it was cut to fit.
    DrawTextAt(part, SInt16((b.left + b.right - width) / 2), y);
    y = SInt16(y + line);
    start = end + 1;
  }
}

void DrawSpace(ControlRef control, ControlPartCode) {
  Rect b;
  PreviewWindow* w = BeginPaneDrawing(control, &b);
  if (w == nullptr) return;
  EraseRect(&b);
  ControlID id{};
  GetControlID(control, &id);
  FolderArray* folders = w->state.folders;
  if (folders == nullptr || folders->block == nullptr) return;
  // When both sides lie on the same volume, both panes report from side 0's figures.
  const int side = id.id == 42 && !w->state.sameVolume ? 1 : 0;
  const FolderSideBlock& s = FolderHeader(folders)->sides[side];
  // The pane stays empty unless space is short. The last comparison also keeps the subtraction
  // below from going under zero.
  if (s.blockSize == 0 || s.totalBlocks == 0 || s.neededBlocks <= s.freeBlocks) return;
  // Example: 1000 blocks needed, 900 free and 4096 bytes each make 100 * 4096 / 1024 = 400 KB
  // missing. A shortage under one kilobyte is shown as 1 KB, so the message never says zero.
  UInt64 kb = (s.neededBlocks - s.freeBlocks) * s.blockSize / 1024;
  if (kb == 0) kb = 1;
  Str255 size;
  FormatByteSize(kb * 1024, size);
  TextSize(9);
  DrawTextAt(Substitute(IndString(680, 1), std::string(reinterpret_cast<const char*>(size + 1), size[0]), ""),
             SInt16(b.left + 4), SInt16(b.top + 11));
  TextSize(12);
}

// Brings everything on screen in line with the state: the panes, the buttons that depend on the
// selection, and the scroll bar. Code that changes topRow or the selection calls this afterwards
// instead of updating controls one by one.
void RedrawPreview(PreviewWindow* w) {
  for (SInt32 id : {11, 12, 21, 31, 32, 33, 41, 42})
    if (ControlRef c = Find(w->window, id)) Draw1Control(c);
  FilesToCopyState* st = &w->state;
  auto enable = [&](int id, bool on) {
    if (w->buttons[id] == nullptr) return;
    if (on) EnableControl(w->buttons[id]);
    else DisableControl(w->buttons[id]);
  };
  enable(3, st->deleteEnabled);
  enable(4, st->dontCopyEnabled);
  enable(5, st->dontCopyEnabled);
  if (w->scrollBar != nullptr) {
    // The maximum goes first because the Control Manager limits a control's value to its current
    // range. In the other order a topRow above the old maximum would be cut back.
    SetControl32BitMaximum(w->scrollBar, st->scrollMax);
    SetControl32BitValue(w->scrollBar, st->topRow);
  }
}

// --- layout -------------------------------------------------------------------

void Move(ControlRef c, SInt16 dh, SInt16 dv) {
  // The offsets are added to wherever the control is now, so a second call with the same values
  // would move it again. A missing control is ignored.
  if (c == nullptr) return;
  Rect b;
  GetControlBounds(c, &b);
  b = Rect{SInt16(b.top + dv), SInt16(b.left + dh), SInt16(b.bottom + dv), SInt16(b.right + dh)};
  SetControlBounds(c, &b);
}

void SetEdges(ControlRef c, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
  if (c != nullptr) {
    Rect b{top, left, bottom, right};
    SetControlBounds(c, &b);
  }
}

void ComputeRowsPerPage(PreviewWindow* w) {
  if (w->list == nullptr) return;
  Rect b;
  GetControlBounds(w->list, &b);
  // The inner height leaves out the 2 pixels above the first row and the 1-pixel border below,
  // matching where DrawListPane starts and stops.
  const SInt32 inner = (b.bottom - 1) - (b.top + 2);
  SInt32 n = 0;
  while ((n + 1) * w->state.rowHeight < inner) ++n;
  // The test is strict, so rows that would fill the height exactly lose one: 160 pixels and rows
  // of 16 give 9. At least one row is reported even for a tiny list, which keeps page steps from
  // being zero. The visible rows are rebuilt once the new page size is known.
  w->state.rowsPerPage = n > 0 ? n : 1;
  RebuildVisibleRows(&w->state);
}

// The preview font from the preferences: the rows grow to hold it, and the
// summary panes to hold three of its lines (taken from the list above them
// and from the info pane's sides).
void SetUpPreviewFont(PreviewWindow* w) {
  // Runs before the rows are first built and before the first layout, because both work with the
  // row height and pane sizes set here. Without preferences, or with empty entries, it uses font 0
  // at 12 points.
  FilesToCopyState* st = &w->state;
  const PrefsRecord* prefs = GetPrefsRecord();
  st->fontNumber = prefs != nullptr && prefs->pPreviewFontName[0] != 0
                       ? SInt16(FMGetFontFamilyFromName(prefs->pPreviewFontName))
                       : SInt16(0);
  st->fontSize = prefs != nullptr && prefs->pPreviewFontSize != 0 ? prefs->pPreviewFontSize : SInt16(12);
  SetPort(w->window);
  TextFont(st->fontNumber);
  TextSize(st->fontSize);
  // The metrics are those of the font now set in the port. They are kept in the state, because the
  // drawing code needs them each time, and the port then goes back to the system font.
  FontInfo info{};
  GetFontInfo(&info);
  st->fontAscent = info.ascent;
  st->fontDescent = info.descent;
  st->fontLeading = info.leading < 1 ? SInt16(1) : info.leading;
  TextFont(0);
  TextSize(12);
  const SInt16 lineHeight = SInt16(st->fontAscent + st->fontDescent + st->fontLeading);
  // The row height is only ever raised here, so a small font leaves room for the 16-pixel icons. A
  // line height of 20 needs 22.
  if (lineHeight + 2 > st->rowHeight) st->rowHeight = SInt16(lineHeight + 2);
  // Small fonts are moved down so that their baseline lies 13 pixels below the row's top: ascent
  // 11 gives an offset of 2. With a larger ascent the text starts 1 pixel down and moves right
  // instead, by 4 pixels for an ascent of 16.
  if (st->fontAscent < 13) {
    st->textOffsetV = SInt16(13 - st->fontAscent);
  } else {
    st->textOffsetV = 1;
    st->textOffsetH = SInt16(st->fontAscent - 12);
  }
  ControlRef summaryA = Find(w->window, 31);
  if (summaryA == nullptr) return;
  Rect r;
  GetControlBounds(summaryA, &r);
  // Example: a line height of 20 needs 3 * 20 + 6 = 66 pixels, so a pane 50 high lacks 16. All
  // three panes then start 16 higher, the list and scroll bar end 16 higher, and pane 32 gains 32
  // pixels on each side from its neighbours. Panes that are high enough stay as they are.
  const SInt16 missing = SInt16(3 * lineHeight + 6 - (r.bottom - r.top));
  if (missing <= 0) return;
  auto grow = [&](SInt32 id, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
    ControlRef c = Find(w->window, id);
    if (c == nullptr) return;
    GetControlBounds(c, &r);
    SetEdges(c, SInt16(r.top + top), SInt16(r.left + left), SInt16(r.bottom + bottom), SInt16(r.right + right));
  };
  grow(31, SInt16(-missing), 0, 0, SInt16(-2 * missing));
  grow(32, SInt16(-missing), SInt16(-2 * missing), 0, SInt16(2 * missing));
  grow(33, SInt16(-missing), SInt16(2 * missing), 0, 0);
  grow(21, 0, 0, SInt16(-missing), 0);
  grow(22, 0, 0, SInt16(-missing), 0);
}

// Works from the change in size since the last layout: some controls get new edges from the centre
// line, others are moved by the difference. The order matters, since button 4 is placed between
// buttons 3 and 5 and button 5 depends on button 2.
void LayoutPreviewWindow(PreviewWindow* w) {
  Rect content;
  GetWindowBounds(w->window, kWindowContentRgn, &content);
  const SInt16 width = SInt16(content.right - content.left), height = SInt16(content.bottom - content.top);
  const SInt16 dw = SInt16(width - (w->lastContent.right - w->lastContent.left));
  const SInt16 dh = SInt16(height - (w->lastContent.bottom - w->lastContent.top));
  // Recorded in the same pass that uses the differences. If it were not, the next call would apply
  // the same differences a second time.
  w->lastContent = content;
  const SInt16 c = SInt16(width / 2);
  Rect r;
  if (ControlRef h = Find(w->window, 11)) {
    GetControlBounds(h, &r);
    SetEdges(h, r.top, r.left, r.bottom, SInt16(c - 11));
  }
  if (ControlRef h = Find(w->window, 12)) {
    GetControlBounds(h, &r);
    SetEdges(h, r.top, SInt16(c + 9), r.bottom, SInt16(r.right + dw));
  }
  // The scroll bar is placed first, and the list then takes its right and bottom edges from the
  // bar, so the two always meet.
  if (w->scrollBar != nullptr) {
    GetControlBounds(w->scrollBar, &r);
    SetEdges(w->scrollBar, r.top, SInt16(r.left + dw), SInt16(r.bottom + dh), SInt16(r.right + dw));
    Rect bar = r;
    GetControlBounds(w->scrollBar, &bar);
    if (w->list != nullptr) {
      GetControlBounds(w->list, &r);
      SetEdges(w->list, r.top, r.left, bar.bottom, bar.left);
    }
  }
  for (SInt32 id : {31, 32, 33, 41, 42}) Move(Find(w->window, id), 0, dh);
  // The summary panes and the info pane follow the centre line.
  const SInt16 dc = SInt16(c - (width - dw) / 2);
  // dc is the movement of the centre line, taken as the difference of two halves and not as dw /
  // 2. Growing from 600 to 601 and then 602 gives 0 and then 1; halving each one-pixel step would
  // give 0 twice, and the panes would drift away from the centre.
  if (ControlRef p = Find(w->window, 31)) {
    GetControlBounds(p, &r);
    SetEdges(p, r.top, r.left, r.bottom, SInt16(r.right + dc));
  }
  if (ControlRef p = Find(w->window, 32)) {
    GetControlBounds(p, &r);
    SetEdges(p, r.top, SInt16(r.left + dc), r.bottom, SInt16(r.right + dc));
  }
  if (ControlRef p = Find(w->window, 33)) {
    GetControlBounds(p, &r);
    SetEdges(p, r.top, SInt16(r.left + dc), r.bottom, SInt16(r.right + dw));
  }
  if (ControlRef p = Find(w->window, 41)) {
    GetControlBounds(p, &r);
    SetEdges(p, r.top, r.left, r.bottom, SInt16(c - 30));
  }
  if (ControlRef p = Find(w->window, 42)) {
    GetControlBounds(p, &r);
    SetEdges(p, r.top, SInt16(c + 30), r.bottom, SInt16(r.right + dw));
  }
  // The buttons and their captions first move down with the bottom edge; the steps below then set
  // their horizontal positions. Buttons 1 and 2 simply keep their distance from the right edge.
  for (SInt32 id : {1, 2, 3, 4, 5, 51, 52, 53}) Move(Find(w->window, id), 0, dh);
  Move(w->buttons[1], dw, 0);
  Move(w->buttons[2], dw, 0);
  Rect b3{}, b5{}, b2{};
  if (w->buttons[3] != nullptr) GetControlBounds(w->buttons[3], &b3);
  if (w->buttons[2] != nullptr) GetControlBounds(w->buttons[2], &b2);
  if (w->buttons[5] != nullptr) {
    GetControlBounds(w->buttons[5], &b5);
    const SInt16 bw = SInt16(b5.right - b5.left);
    SInt16 left = SInt16(c - bw / 2);
    // Button 5 is centred unless that would bring it closer than 14 pixels to button 2. With the
    // centre at 300, a width of 120 and button 2 at 350, it moves from 240 to 216.
    if (left + bw > b2.left - 14) left = SInt16(b2.left - 14 - bw);
    SetEdges(w->buttons[5], b5.top, left, b5.bottom, SInt16(left + bw));
    GetControlBounds(w->buttons[5], &b5);
    if (ControlRef cap = Find(w->window, 52)) {
      GetControlBounds(cap, &r);
      const SInt16 cw = SInt16(r.right - r.left);
      // The right edge adds cw - cw / 2 so that an odd width is kept: a caption 51 wide runs from
      // 25 left of the button's middle to 26 right of it.
      SetEdges(cap, r.top, SInt16((b5.left + b5.right) / 2 - cw / 2), r.bottom, SInt16((b5.left + b5.right) / 2 + cw - cw / 2));
    }
  }
  if (w->buttons[4] != nullptr) {
    GetControlBounds(w->buttons[4], &r);
    const SInt16 bw = SInt16(r.right - r.left);
    SInt16 left = SInt16(b3.right + 14);
    // Button 4 starts 14 pixels right of button 3 and is centred in the gap when there is room.
    // With button 3 ending at 100, button 5 starting at 300 and a width of 80, it goes to 160.
    if (b5.left - (left + bw) > 14) left = SInt16((b3.right + b5.left) / 2 - bw / 2);
    SetEdges(w->buttons[4], r.top, left, r.bottom, SInt16(left + bw));
    if (ControlRef cap = Find(w->window, 53)) {
      Rect cr;
      GetControlBounds(cap, &cr);
      const SInt16 cw = SInt16(cr.right - cr.left);
      SetEdges(cap, cr.top, SInt16(left + bw / 2 - cw / 2), cr.bottom, SInt16(left + bw / 2 + cw - cw / 2));
    }
  }
  if (ControlRef cap = Find(w->window, 51)) {
    GetControlBounds(cap, &r);
    SetEdges(cap, r.top, SInt16(b3.left - 20), r.bottom, SInt16(b3.left - 20 + (r.right - r.left)));
  }
  // Each layout stores the size, including the one made when the window opens, so the next preview
  // starts with the size last used.
  if (PrefsRecord* prefs = GetPrefsRecord()) {
    prefs->pPreviewWindowWidth = width;
    prefs->pPreviewWindowHeight = height;
    gPrefsChanged = true;
  }
  // Comes last because it measures the list, whose height was set above.
  ComputeRowsPerPage(w);
}

// Keeps the window at its smallest size or more; lays it out after a change.
void WindowBoundsChanged(PreviewWindow* w) {
  Rect content;
  GetWindowBounds(w->window, kWindowContentRgn, &content);
  SInt16 width = SInt16(content.right - content.left), height = SInt16(content.bottom - content.top);
  const SInt16 oldW = width, oldH = height;
  ConstrainPreviewSize(&width, &height);
  if (width != oldW || height != oldH) SizeWindow(w->window, width, height, true);
  // Equal sizes also end the outer call if SizeWindow has led back here with the corrected size,
  // because the inner call has then already done the layout.
  if (width == w->lastContent.right - w->lastContent.left && height == w->lastContent.bottom - w->lastContent.top)
    return;  // a move
  LayoutPreviewWindow(w);
  RedrawPreview(w);
}

// --- clicks and keys ------------------------------------------------------------

void ScrollToRow(PreviewWindow* w, SInt32 v) {
  FilesToCopyState* st = &w->state;
  if (st->noScrolling || v < 0) return;
  if (v >= st->topRow && v < st->topRow + st->rowsPerPage) return;
  // A row outside the page is brought to about the middle. With 10 rows per page, row 25 asks for
  // top 20, which becomes 18 if scrollMax is 18. A row already on the page causes no movement.
  // Nothing is drawn here; the caller redraws.
  SInt32 top = v - st->rowsPerPage / 2;
  if (top < 0) top = 0;
  if (top > st->scrollMax) top = st->scrollMax;
  st->topRow = top;
}

// The list's scroll bar while it is held: a row for each arrow step, a page
// for each step in the track, the thumb's value as it moves; the rows follow
// at once.
void ScrollBarAction(ControlRef bar, ControlPartCode part) {
  // TrackControl passes only the bar and the part, so the window data comes from gPreview.
  PreviewWindow* w = gPreview;
  if (w == nullptr || bar != w->scrollBar) return;
  FilesToCopyState* st = &w->state;
  if (st->noScrolling) return;
  SInt32 top = GetControl32BitValue(bar);
  switch (part) {
    case kControlUpButtonPart: top -= 1; break;
    case kControlDownButtonPart: top += 1; break;
    case kControlPageUpPart: top -= st->rowsPerPage; break;
    case kControlPageDownPart: top += st->rowsPerPage; break;
    case kControlIndicatorPart: break;
    // Other parts are ignored, among them part 0, which is reported while the pointer is off the
    // part that was pressed.
    default: return;
  }
  top = std::clamp<SInt32>(top, 0, std::max<SInt32>(0, st->scrollMax));
  if (top == st->topRow && part != kControlIndicatorPart) return;  // at the end already
  SetControl32BitValue(bar, top);
  st->topRow = top;
  // Only the list is drawn while the bar is held, which keeps scrolling quick. The handler redraws
  // the rest after TrackControl returns.
  if (w->list != nullptr) Draw1Control(w->list);
}

// The rectangle of visible row v in the list (it may lie outside the page).
Rect RowBox(PreviewWindow* w, SInt32 v) {
  Rect b;
  GetControlBounds(w->list, &b);
  const FilesToCopyState* st = &w->state;
  // Uses the same start and step as DrawListPane, so the box lies exactly over the drawn row.
  const SInt16 y = SInt16(b.top + 2 + (v - (st->noScrolling ? 0 : st->topRow)) * st->rowHeight);
  return Rect{y, SInt16(b.left + 2), SInt16(y + st->rowHeight), SInt16(b.right - 1)};
}

// The visible row under a point of the list; -1 outside the rows.
SInt32 RowAt(PreviewWindow* w, Point where) {
  Rect b;
  GetControlBounds(w->list, &b);
  const FilesToCopyState* st = &w->state;
  // These limits have to be tested before the division, which rounds toward zero: a point 5 pixels
  // above the first row would otherwise count as being on it.
  if (where.v < b.top + 2 || where.v >= b.bottom - 1 || where.h < b.left + 2 || where.h >= b.right) return -1;
  // Example: with the list's top at 50, rows of 18 and topRow 4, a point at 90 gives (90 - 52) /
  // 18 = 2 and so row 6.
  const SInt32 v = (st->noScrolling ? 0 : st->topRow) + (where.v - (b.top + 2)) / st->rowHeight;
  return v < SInt32(st->visible.size()) ? v : -1;
}

// Turns window coordinates into screen coordinates, which the path menus are given. A Point is
// built with the vertical value first.
Point ToGlobal(PreviewWindow* w, Point local) {
  Rect content;
  GetWindowBounds(w->window, kWindowContentRgn, &content);
  return Point{SInt16(content.top + local.v), SInt16(content.left + local.h)};
}

// The note dialogs: 189 tells about the scan's pairing note (icon 160), 190
// about two files of different types (icon 161).
SInt16 gNoteIcon = 160;

void DrawNoteIconItem(DialogRef dialog, DialogItemIndex item) {
  Rect box;
  DialogItemType type;
  Handle h;
  GetDialogItem(dialog, item, &type, &h, &box);
  // The icon is drawn 32 by 32 from the item's top left corner, whatever size the item has in the
  // dialog.
  const Rect icon{box.top, box.left, SInt16(box.top + 32), SInt16(box.left + 32)};
  PlotIconID(&icon, 0, 0, gNoteIcon);
}

void ShowNoteDialog(PreviewWindow* w, SInt16 dialogID) {
  DialogRef dialog = GetNewDialog(dialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (dialog == nullptr) {
    SysBeep(1);
    return;
  }
  // Has to be set before the dialog is shown, since the item's drawing procedure gets no data of
  // its own and reads the icon number from this global.
  gNoteIcon = dialogID == 189 ? 160 : 161;
  SetDialogItem(dialog, 2, kUserDialogItem, reinterpret_cast<Handle>(&DrawNoteIconItem), nullptr);
  (void)SetDialogDefaultItem(dialog, 1);
  (void)RepositionWindow(GetDialogWindow(dialog), w->window, kWindowCenterOnParentWindow);
  ShowWindow(GetDialogWindow(dialog));
  DialogItemIndex hit = 0;
  // Only item 1 dismisses the note. A hit of 0 also ends the loop, so it can't go on when no item
  // is reported.
  do ModalDialog(gStdFilterUPP, &hit);
  while (hit != 1 && hit != 0);
  DisposeDialog(dialog);
}

// The note of a file row: true when a dialog explained it.
bool ExplainNote(PreviewWindow* w, const FilesToCopyRow& row) {
  FilesToCopyState* st = &w->state;
  if (row.flags & kRowFolder) return false;
  const FileRecord* p = FileOrNull(st->files, SInt32(row.item));
  if (p == nullptr) return false;
  const FileRecord* q = FileOrNull(st->files, p->counterpart);
  // Either of the paired files may carry the conflict flag, so both are checked.
  if ((p->flags & kFileEditConflict) || (q != nullptr && (q->flags & kFileEditConflict))) {
    ShowNoteDialog(w, 189);
    return true;
  }
  // The types are compared only when both files are on the disk and at least one is marked for
  // copying. In other cases the function returns false, and the click goes on to select the row.
  if (q != nullptr && ((p->flags | q->flags) & kFileCopy) && (p->flags & kFilePresent) && (q->flags & kFilePresent) &&
      p->fileType != q->fileType) {
    ShowNoteDialog(w, 190);
    return true;
  }
  return false;
}

// The disclosure triangle of row v held down, drawn pressed while the
// pointer is over it: true when released inside its box.
bool TrackDisclosure(PreviewWindow* w, SInt32 v, const Rect& box) {
  bool inside = true;
  auto show = [&](bool pressed) {
    const SInt32 row = pressed ? v : -1;
    // The list is drawn again only when the pressed state changes, not on each movement of the
    // pointer.
    if (row == w->pressedRow) return;
    w->pressedRow = row;
    if (w->list != nullptr) Draw1Control(w->list);
  };
  show(true);
  for (int step = 0; step < 100000; ++step) {
    Point pt;
    UInt32 mods = 0;
    MouseTrackingResult result = 0;
    if (TrackMouseLocationWithOptions(w->window, 0, 0.15, &pt, &mods, &result) != noErr) break;
    // The timeout wakes the loop while the pointer rests. If the button turns out to be up
    // although no release was reported, the loop ends with the last known position deciding the
    // result.
    if (result == kMouseTrackingTimedOut) {
      if (!StillDown()) break;
      continue;
    }
    inside = PointInRect(pt, box);
    if (result == kMouseTrackingMouseReleased) break;
    show(inside);
  }
  // Clears the pressed look however the loop ended, before the caller opens or closes the folder.
  show(false);
  return inside;
}

// HandleListClick picks the mode. It tests Command before Shift, so a click with both keys paints
// rows and does not extend the range.
enum class TrackMode { kPlain, kShift, kCommand };

// Follows the pointer over the rows from `anchor` while the button is held
// plain mode moves the one selected row, Shift mode
// extends the selected range, Command mode paints the rows passed over with
// `paint`. A pointer held above or below the page scrolls toward it.
void TrackRowSelection(PreviewWindow* w, SInt32 anchor, TrackMode mode, bool paint) {
  // Changes the selection and the screen as the pointer moves but leaves SelectionChanged to the
  // caller, which runs it once after the button is released.
  FilesToCopyState* st = &w->state;
  Rect b;
  GetControlBounds(w->list, &b);
  Point last{};
  // The starting point is in the coordinates of the current port, which the event handler has set
  // to this window before passing on the click.
  GetMouse(&last);
  for (int step = 0; step < 100000; ++step) {
    // A pointer 10 or more pixels beyond the list shortens the wait from 0.15 to 0.06 seconds.
    // Each timeout scrolls one row, so the list moves faster when the pointer is further away.
    const bool far = last.v < b.top - 9 || last.v > b.bottom + 9;
    Point pt = last;
    UInt32 mods = 0;
    MouseTrackingResult result = 0;
    if (TrackMouseLocationWithOptions(w->window, 0, far ? 0.06 : 0.15, &pt, &mods, &result) != noErr) break;
    SInt32 u = -1;
    if (result == kMouseTrackingTimedOut) {
      if (!StillDown()) break;
      if (st->noScrolling) continue;
      // Scrolling happens on a timeout, that is while the pointer rests outside the rows. The row
      // that comes into view, first or last on the page, is then treated as the row under the
      // pointer.
      if (last.v < b.top + 2 && st->topRow > 0) {
        --st->topRow;
        u = st->topRow;
      } else if (last.v >= b.bottom - 1 && st->topRow < st->scrollMax) {
        ++st->topRow;
        u = st->topRow + st->rowsPerPage - 1;
      } else {
        continue;
      }
    } else if (result == kMouseTrackingMouseDragged) {
      last = pt;
      u = RowAt(w, pt);
    } else {
      break;  // released
    }
    // Skips points outside the rows, a pointer still on the row handled last, and a scrolled-to
    // index past the end of the list.
    if (u < 0 || u == anchor || VisibleRow(st, u) == nullptr) continue;
    if (mode == TrackMode::kShift) {
      // The present range is found anew and widened to include u. With rows 3 to 5 selected,
      // moving to 8 gives 3 to 8, and moving back to 6 keeps 3 to 8: a drag extends the range but
      // does not shrink it.
      SInt32 first = -1, end = -1;
      for (SInt32 k = 0; k < SInt32(st->visible.size()); ++k)
        if (VisibleRow(st, k)->flags & kRowSelected) {
          if (first < 0) first = k;
          end = k;
        }
      SelectRowRange(st, first < 0 || u < first ? u : first, u > end ? u : end);
    } else if (mode == TrackMode::kCommand) {
      // Covers both ends and everything between, so rows that a fast pointer jumped over are
      // painted too. Going from 4 to 7 sets 4, 5, 6 and 7.
      for (SInt32 k = anchor < u ? anchor : u; k <= (anchor < u ? u : anchor); ++k) {
        FilesToCopyRow* r = VisibleRow(st, k);
        r->flags = paint ? (r->flags | kRowSelected) : (r->flags & ~UInt32(kRowSelected));
      }
    } else {
      VisibleRow(st, anchor)->flags &= ~UInt32(kRowSelected);
      VisibleRow(st, u)->flags |= kRowSelected;
    }
    RedrawPreview(w);
    // The row just handled becomes the start of the next step. In plain mode it is the one row to
    // deselect when the pointer moves on.
    anchor = u;
  }
}

// Tests run from the most specific target to the whole row: triangle, note icon, item icons with a
// modifier, and then selection. Each one that applies returns, so opening a folder or a menu
// leaves the selection code untouched.
void HandleListClick(PreviewWindow* w, Point where, UInt32 modifiers) {
  FilesToCopyState* st = &w->state;
  const SInt32 v = RowAt(w, where);
  FilesToCopyRow* row = VisibleRow(st, v);
  // A click below the last row or on the list's border finds no row and leaves the selection as it
  // was.
  if (row == nullptr) return;
  const RowGeometry g = GeometryOf(RowBox(w, v), DescribeRow(st, *row).depth);
  // The row's buttons first: the disclosure triangle and the note icon.
  if ((row->flags & kRowFolder) && PointInRect(where, g.disclosure)) {
    // Releasing outside the triangle cancels the click, and the folder stays as it is.
    if (!TrackDisclosure(w, v, g.disclosure)) return;
    // Command applies the change to the sibling folders as well, except on row 0, which is toggled
    // by itself. Option passes 3 in place of 0 in both cases.
    if ((modifiers & cmdKey) && v != 0) ToggleSiblingFolders(st, v, (modifiers & optionKey) ? 3 : 0);
    else ToggleFolderRow(st, v, (modifiers & optionKey) ? 3 : 0);
    RedrawPreview(w);
    return;
  }
  if (PointInRect(where, g.note) && ExplainNote(w, *row)) return;
  const int side = PointInRect(where, g.icon[0]) ? 0 : PointInRect(where, g.icon[1]) ? 1 : -1;
  if (side >= 0 && (modifiers & (cmdKey | optionKey))) {
    // Command: the item's folder path; Option: its path to copy.
    FSRef item;
    // No ownSideOnly here, so clicking an icon can lead to the other side's item when this side
    // has none on the disk.
    if (ItemRefOnSide(st, *row, side, &item)) {
      const Point at = ToGlobal(w, where);
      if (modifiers & cmdKey) (void)PopUpFolderPathMenu(&item, at.v, at.h);
      else PopUpCopyPathMenu(&item, at.v, at.h);
    }
    return;
  }
  if (modifiers & cmdKey) {
    // The clicked row is flipped first, and its new state becomes the paint value.
    // Command-dragging from a selected row therefore deselects the rows passed over, and from an
    // unselected row it selects them.
    row->flags ^= kRowSelected;
    RedrawPreview(w);
    TrackRowSelection(w, v, TrackMode::kCommand, (row->flags & kRowSelected) != 0);
    SelectionChanged(st);
    RedrawPreview(w);
    return;
  }
  const UInt32 now = TickCount();
  // The ticks are unsigned, so their difference stays right when the counter wraps around. The
  // time is stored before the double click is handled, so a third quick click counts as another
  // double click.
  const bool doubleClick = v == w->lastClickRow && now - w->lastClickTick < GetDblTime();
  w->lastClickTick = now;
  w->lastClickRow = v;
  if (doubleClick) {
    ReverseSelectionActions(st, v, modifiers & (shiftKey | optionKey));
    RedrawPreview(w);
    return;
  }
  TrackMode mode = TrackMode::kPlain;
  if (modifiers & shiftKey) {
    mode = TrackMode::kShift;
    // The range is stretched to reach v and keeps its far end: rows 3 to 5 and a click on 8 give 3
    // to 8. With nothing selected, Shift acts like a plain click.
    SInt32 first = -1, last = -1;
    for (SInt32 k = 0; k < SInt32(st->visible.size()); ++k)
      if (VisibleRow(st, k)->flags & kRowSelected) {
        if (first < 0) first = k;
        last = k;
      }
    if (first < 0) SelectOnlyRow(st, v);
    else SelectRowRange(st, v < first ? v : first, v > last ? v : last);
  } else {
    SelectOnlyRow(st, v);
  }
  RedrawPreview(w);
  TrackRowSelection(w, v, mode, true);
  SelectionChanged(st);
  RedrawPreview(w);
}

bool HandleKey(PreviewWindow* w, char key, UInt32 modifiers) {
  FilesToCopyState* st = &w->state;
  const SInt32 n = SInt32(st->visible.size());
  SInt32 first = -1, last = -1;
  for (SInt32 k = 0; k < n; ++k)
    if (VisibleRow(st, k)->flags & kRowSelected) {
      if (first < 0) first = k;
      last = k;
    }
  // These are the classic Mac character codes: 1 Home, 4 End, 8 Backspace, 11 and 12 Page Up and
  // Page Down, and 28 to 31 the left, right, up and down arrows. The scrolling keys change topRow
  // alone and are drawn by the common end below.
  switch (key) {
    case 1: st->topRow = 0; break;
    case 4: st->topRow = st->scrollMax; break;
    case 8:
      DontCopySelection(st);
      RedrawPreview(w);
      return false;
    case 11: st->topRow = st->topRow - st->rowsPerPage < 0 ? 0 : st->topRow - st->rowsPerPage; break;
    case 12:
      st->topRow = st->topRow + st->rowsPerPage > st->scrollMax ? st->scrollMax : st->topRow + st->rowsPerPage;
      break;
    case 28:
    case 29:
      // Left shows the first selected row and right the last one, without changing the selection.
      if (first >= 0) ScrollToRow(w, key == 28 ? first : last);
      RedrawPreview(w);
      return false;
    case 30:
    case 31: {
      SInt32 v;
      // Movement starts from the edge of the selection: with rows 3 to 5 selected, up goes to 2
      // and down to 6, stopping at either end of the list. With nothing selected, up takes the
      // first row and down the last. Command jumps to an end.
      if (modifiers & cmdKey) v = key == 30 ? 0 : n - 1;
      else if (key == 30) v = first < 0 ? 0 : (first > 0 ? first - 1 : 0);
      else v = last < 0 ? n - 1 : (last + 1 < n ? last + 1 : last);
      if ((modifiers & shiftKey) && !(modifiers & cmdKey)) SelectRowRange(st, v, v);
      else SelectOnlyRow(st, v);
      ScrollToRow(w, v);
      break;
    }
    default: return false;
  }
  SelectionChanged(st);
  RedrawPreview(w);
  return true;
}

void SummaryTimerProc(EventLoopTimerRef timer, void* data) {
  auto* w = static_cast<PreviewWindow*>(data);
  if (w->state.summaryRunning) {
    // The window is redrawn only when the call reports something new, so idle ticks cause no
    // flicker.
    if (CollectSummaryResults(&w->state, true)) RedrawPreview(w);
    return;
  }
  (void)RemoveEventLoopTimer(timer);
  // Clearing the field lets StartSummaryCheckTimer install a new timer for the next summary. The
  // timer goes away on the first tick that finds the summary no longer running.
  if (w->summaryTimer == timer) w->summaryTimer = nullptr;
}

void StartSummaryCheckTimer(PreviewWindow* w) {
  // Can be called after any event that might have started a summary: it does nothing when a timer
  // is already there or no summary is running.
  if (w->summaryTimer != nullptr || !w->state.summaryRunning) return;
  const OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, NewEventLoopTimerUPP(SummaryTimerProc), w,
                                             &w->summaryTimer);
  if (err != noErr) {
    w->summaryTimer = nullptr;
    LogMessage(kLogClassWindow, "FilesToCopy2:StartSummaryCheckTimer: ERROR ^1 from 'InstallEventLoopTimer'!", err);
  }
}

// --- the filter pop-up ------------------------------------------------------------

constexpr MenuID kFilterMenuID = 1115;
MenuRef gFilterMenu = nullptr;  // made on first use and kept
// Both functions are empty until SetPreviewFilterDialogs is called; choosing a filter then has no
// effect.
PreviewFilterDialogs gFilterDialogs{};

void SetItemTextUTF8(MenuRef menu, MenuItemIndex item, const std::string& text) {
  Str255 p;
  // A Pascal string has one length byte, so longer text is cut at 255 bytes.
  const size_t n = text.size() > 255 ? 255 : text.size();
  p[0] = UInt8(n);
  std::memcpy(p + 1, text.data(), n);
  SetMenuItemText(menu, item, p);
}

// The file and folder filters of the document, from a Command- or
// Option-click on the Don't copy + list button.
void ShowFilterPopUp(PreviewWindow* w, Point global) {
  FilesToCopyState* st = &w->state;
  DocWinInfo* doc = st->document;
  if (doc == nullptr) return;
  if (gFilterMenu == nullptr) {
    // The title is a Pascal string whose first byte, 17, is its length. The literal is split
    // because the C after \x11 is itself a hex digit and would be read as part of the escape.
    gFilterMenu = NewMenu(kFilterMenuID, reinterpret_cast<const unsigned char*>("\x11" "Copy / Don't copy"));
    if (gFilterMenu == nullptr) return;
    // Placeholder texts that only fix the item numbers 1 to 5. Items 1 and 2 get their real names
    // each time the menu opens, because the wording depends on the document's direction.
    for (const char* item : {"\x01" "1", "\x01" "2", "\x01" "-", "\x01" "4", "\x01" "5"})
      AppendMenuItemText(gFilterMenu, reinterpret_cast<const unsigned char*>(item));
  }
  const bool move = doc->directionReversed != 0;
  SetItemTextUTF8(gFilterMenu, 1, IndString(1023, move ? 3 : 1));
  SetItemTextUTF8(gFilterMenu, 2, IndString(1023, move ? 4 : 2));
  // The folder filters are named as in the Options menu.
  if (MenuRef options = GetMenuHandle(kOptionsMenuID)) {
    SetItemTextUTF8(gFilterMenu, 4, GetMenuItemTextUTF8(options, 10));
    SetItemTextUTF8(gFilterMenu, 5, GetMenuItemTextUTF8(options, 11));
  }
  static const struct {
    MenuItemIndex item;
    UInt32 groups;
  } kMarks[] = {{1, 2048}, {2, 4096}, {4, 512}, {5, 1024}};
  for (const auto& mark : kMarks) CheckOptionsMenuItem(doc, gFilterMenu, mark.item, mark.groups, true);
  // A pop-up must be in the menu list while it is shown; -1 puts it there without a title in the
  // menu bar. DeleteMenu takes it out of the list again, and the menu itself is kept for the next
  // time.
  InsertMenu(gFilterMenu, -1);
  const SInt32 chosen = PopUpMenuSelect(gFilterMenu, global.v, global.h, st->defaultFilterItem);
  DeleteMenu(kFilterMenuID);
  Boolean changed = false;
  // The item number is in the low word of the result. When the menu closes without a choice it is
  // 0, which falls to the default case.
  switch (chosen & 0xFFFF) {
    case 1:
    case 2:
      if (gFilterDialogs.editFileFilter) changed = gFilterDialogs.editFileFilter(doc, (chosen & 0xFFFF) == 2);
      break;
    case 4:
    case 5:
      if (gFilterDialogs.editFolderFilter) changed = gFilterDialogs.editFolderFilter(doc, (chosen & 0xFFFF) == 5);
      break;
    default: break;
  }
  // The filters take effect at the next scan; this preview stays as it is.
  if (changed) doc->docModified = 1;
}

// One handler serves the window, the list and the scroll bar. Returning noErr ends the handling of
// an event, while eventNotHandledErr lets it go on to the standard handlers.
OSStatus PreviewEventHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* w = static_cast<PreviewWindow*>(data);
  FilesToCopyState* st = &w->state;
  const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
  if (cls == kEventClassCommand && kind == kEventProcessCommand) {
    HICommand command{};
    (void)GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                            &command);
    switch (command.commandID) {
      case FourCC("ok  "):
        // The result is stored before the modal loop is told to stop, since ShowFilesToCopy2 reads
        // it as soon as the loop returns.
        st->result = true;
        (void)QuitAppModalLoopForWindow(w->window);
        return noErr;
      case FourCC("not!"):
        st->result = false;
        (void)QuitAppModalLoopForWindow(w->window);
        return noErr;
      case FourCC("remv"): DontCopySelection(st); break;
      case FourCC("trsh"): DeleteSelection(st); break;
      case FourCC("dcpy"):
        // The don't-copy lists are filled from the selection first, before DontCopySelection
        // changes the actions of the selected rows.
        AddSelectionToDontCopyLists(st);
        DontCopySelection(st);
        break;
      default: return eventNotHandledErr;
    }
    StartSummaryCheckTimer(w);
    RedrawPreview(w);
    return eventNotHandledErr;
  }
  if (cls == kEventClassControl && kind == kEventControlHit) {
    ControlRef control = nullptr;
    (void)GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof control, nullptr,
                            &control);
    if (control == w->list) {
      // GetMouse answers in the current port's coordinates, so the port has to be this window for
      // the point to match the list's bounds.
      SetPort(w->window);
      Point where;
      GetMouse(&where);
      HandleListClick(w, where, GetCurrentKeyModifiers());
      StartSummaryCheckTimer(w);
      return noErr;
    }
    if (control == w->scrollBar) {
      // The list scrolls while the arrows, the track or the thumb are held.
      SetPort(w->window);
      Point where;
      GetMouse(&where);
      (void)TrackControl(w->scrollBar, where, ScrollBarAction);
      // The value has to be read back before RedrawPreview, which writes topRow into the bar and
      // would otherwise undo a movement that the state doesn't know about.
      st->topRow = GetControl32BitValue(w->scrollBar);
      RedrawPreview(w);
      return noErr;
    }
    return eventNotHandledErr;
  }
  if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat)) {
    char key = 0;
    if (GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key) != noErr)
      return eventNotHandledErr;
    const bool handled = HandleKey(w, key, GetCurrentKeyModifiers());
    // A key can change the selection or the actions and so start a summary; the timer then picks
    // up its results.
    StartSummaryCheckTimer(w);
    return handled ? noErr : eventNotHandledErr;
  }
  if (cls == kEventClassMouse && kind == kEventMouseDown) {
    // A Command- or Option-press on Don't copy + list, enabled or not, opens
    // the filter pop-up and nothing else.
    Point where{};
    UInt32 modifiers = 0;
    ControlRef button = w->buttons[5];
    // The conditions run in order, and each failure passes the press on unchanged, so a normal
    // click on the button still reaches it.
    if (button == nullptr || !IsControlVisible(button) ||
        GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where) !=
            noErr ||
        GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr,
                          &modifiers) != noErr ||
        (modifiers & (cmdKey | optionKey)) == 0)
      return eventNotHandledErr;
    Rect content, r;
    GetWindowBounds(w->window, kWindowContentRgn, &content);
    GetControlBounds(button, &r);
    // The event gives a screen position and the button's bounds are relative to the window's
    // content, so the content origin is subtracted first.
    if (!PointInRect(Point{SInt16(where.v - content.top), SInt16(where.h - content.left)}, r))
      return eventNotHandledErr;
    ShowFilterPopUp(w, where);
    return noErr;
  }
  if (cls == kEventClassMouse && kind == kEventMouseWheelMoved) {
    SInt32 delta = 0;
    if (GetEventParameter(event, FourCC("mwdd"), typeSInt32, nullptr, sizeof delta, nullptr, &delta) != noErr)
      return eventNotHandledErr;
    // A positive delta moves toward the top of the list. The new position is held between 0 and
    // scrollMax, so a strong turn of the wheel stops at an end.
    SInt32 top = st->topRow - delta;
    st->topRow = top < 0 ? 0 : top > st->scrollMax ? st->scrollMax : top;
    RedrawPreview(w);
    return noErr;
  }
  if (cls == kEventClassWindow && kind == kEventWindowClose) return noErr;  // only the buttons end it
  // Handling the changing event as well as the changed one keeps the layout in step while the
  // window is being resized.
  if (cls == kEventClassWindow && (kind == kEventWindowBoundsChanged || kind == kEventWindowBoundsChanging)) {
    WindowBoundsChanged(w);
    return eventNotHandledErr;
  }
  return eventNotHandledErr;
}

std::string NameText(const HFSUniStr255* name) { return name != nullptr ? ftc::Utf8(name) : std::string(); }

}  // namespace

void SetPreviewFilterDialogs(const PreviewFilterDialogs& dialogs) { gFilterDialogs = dialogs; }

// Returns nullptr for any window other than the open preview. The pointer is valid only until
// ShowFilesToCopy2 returns, because the state is part of the object it deletes.
FilesToCopyState* GetFilesToCopyState(WindowRef window) {
  return gPreview != nullptr && gPreview->window == window ? &gPreview->state : nullptr;
}

bool RunConfirmDialog(FilesToCopyState* state, const PreviewConfirmation& ask) {
  DialogRef dialog = GetNewDialog(ask.dialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  // If the dialog can't be loaded the answer is no, so the action is not carried out without
  // having been confirmed.
  if (dialog == nullptr) {
    SysBeep(1);
    return false;
  }
  Str255 p[3];
  for (int i = 0; i < 3; ++i) {
    const size_t n = ask.params[i].size() > 255 ? 255 : ask.params[i].size();
    p[i][0] = UInt8(n);
    std::memcpy(p[i] + 1, ask.params[i].data(), n);
  }
  // Fills the placeholders ^0, ^1 and ^2 in the dialog's text, so it has to happen before the
  // dialog is shown.
  ParamText(p[0], p[1], p[2], nullptr);
  (void)SetDialogDefaultItem(dialog, 1);
  (void)SetDialogCancelItem(dialog, 2);
  ControlRef thisWindow = nullptr, everywhere = nullptr;
  (void)GetDialogItemAsControl(dialog, 3, &thisWindow);
  (void)GetDialogItemAsControl(dialog, 6, &everywhere);
  PrefsRecord* prefs = GetPrefsRecord();
  if (thisWindow != nullptr) SetControlValue(thisWindow, state->dontAsk ? 1 : 0);
  if (everywhere != nullptr) {
    SetControlValue(everywhere, prefs != nullptr && prefs->pPreviewSkipConfirm ? 1 : 0);
    // The second check box depends on the first: it can be changed only while "this window" is on,
    // and it is cleared when that is turned off.
    if (state->dontAsk) EnableControl(everywhere);
    else DisableControl(everywhere);
  }
  if (gPreview != nullptr) (void)RepositionWindow(GetDialogWindow(dialog), gPreview->window, kWindowCenterOnParentWindow);
  ShowWindow(GetDialogWindow(dialog));
  DialogItemIndex hit = 0;
  for (;;) {
    ModalDialog(gStdFilterUPP, &hit);
    // Item 1 confirms and item 2 cancels. A hit of 0 also ends the loop and counts as not
    // confirmed.
    if (hit == 0 || hit == 1 || hit == 2) break;
    if (hit == 3 && thisWindow != nullptr) {
      // ModalDialog reports a click on a check box without changing it, so the new value is set
      // here.
      const bool on = GetControlValue(thisWindow) == 0;
      SetControlValue(thisWindow, on ? 1 : 0);
      if (everywhere != nullptr) {
        if (on) EnableControl(everywhere);
        else {
          SetControlValue(everywhere, 0);
          DisableControl(everywhere);
        }
      }
    } else if (hit == 6 && everywhere != nullptr) {
      SetControlValue(everywhere, GetControlValue(everywhere) == 0 ? 1 : 0);
    }
  }
  const bool confirmed = hit == 1;
  // The check boxes take effect only on confirmation; after a cancel both settings stay as they
  // were. They are read before DisposeDialog, which removes the controls.
  if (confirmed) {
    if (thisWindow != nullptr) state->dontAsk = GetControlValue(thisWindow) != 0;
    if (prefs != nullptr && everywhere != nullptr) {
      prefs->pPreviewSkipConfirm = GetControlValue(everywhere) != 0 ? 1 : 0;
      gPrefsChanged = true;
    }
  }
  DisposeDialog(dialog);
  return confirmed;
}

Boolean ShowFilesToCopy2(DocWinInfo* document, FileArray* files, FolderArray* folders,
                         const HFSUniStr255* folderNameA, const HFSUniStr255* volumeNameA,
                         const HFSUniStr255* folderNameB, const HFSUniStr255* volumeNameB, Boolean aIsVolumeRoot,
                         Boolean bIsVolumeRoot, Boolean sameVolume, SInt16 masterSide) {
  // Builds the window, fills the state, runs a modal loop and takes everything down again before
  // returning. The result is true only when the loop was ended by the "ok  " command and the
  // handlers were installed without error.
  if (gPreview != nullptr) return false;  // one preview at a time
  IBNibRef nib = nullptr;
  if (CreateNibReference(CFSTR("FilesToCopy2"), &nib) != noErr) return false;
  WindowRef window = nullptr;
  OSStatus err = CreateWindowFromNib(nib, CFSTR("FilesToCopy"), &window);
  // The nib reference is needed only to create the window, so it is released whether or not that
  // worked.
  DisposeNibReference(nib);
  if (err != noErr) {
    LogMessage(kLogClassWindow,
               "FilesToCopy2:ShowFilesToCopy2: ERROR ^1 from 'CreateWindowFromNib' trying to get Files To Copy window.",
               err);
    return false;
  }
  auto* w = new PreviewWindow;
  // Set before the drawing procedures are installed, because they draw nothing without it.
  gPreview = w;
  w->window = window;
  FilesToCopyState* st = &w->state;
  PrefsRecord* prefs = GetPrefsRecord();
  st->dontAsk = prefs != nullptr && prefs->pPreviewSkipConfirm != 0;
  st->expandPackages = prefs != nullptr && prefs->pPreviewOptionC != 0;
  st->genericIcons = prefs != nullptr && prefs->pPreviewOptionA != 0;
  st->noNetworkIcons = prefs != nullptr && prefs->pPreviewOptionB != 0 && !st->genericIcons;
  st->sameVolume = sameVolume;
  // The callback keeps a pointer into w, which is valid as long as the preview runs.
  st->confirm = [st](const PreviewConfirmation& ask) { return RunConfirmDialog(st, ask); };
  st->unitWord = PreviewUnitWord;
  const bool multiple = document != nullptr && document->syncMultipleItems != 0;
  const std::string multipleName = IndString(510, 1);
  w->names[0] = multiple ? multipleName : NameText(folderNameA);
  w->names[1] = NameText(volumeNameA);
  w->names[2] = multiple ? multipleName : NameText(folderNameB);
  w->names[3] = NameText(volumeNameB);
  w->list = Find(window, 21);
  w->scrollBar = Find(window, 22);
  for (int id = 1; id <= 5; ++id) w->buttons[id] = Find(window, id);
  static const struct {
    SInt32 id;
    ControlUserPaneDrawProcPtr draw;
  } kPanes[] = {{11, DrawHeader}, {12, DrawHeader}, {21, DrawListPane}, {31, DrawSummary},
                {32, DrawInfo},   {33, DrawSummary}, {41, DrawSpace},   {42, DrawSpace}};
  // Several panes share a drawing procedure, which tells its side from the control ID. Adding a
  // pane here also means adding its ID to RedrawPreview, or it won't be refreshed with the others.
  for (const auto& pane : kPanes)
    if (ControlRef c = Find(window, pane.id)) {
      ControlUserPaneDrawProcPtr draw = pane.draw;
      (void)SetControlData(c, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);
    }
  SetUpPreviewFont(w);
  OpenFilesToCopy(st, document, files, folders, masterSide);
  // With several items synchronised, both headers show one common name, which is no volume root,
  // so the volume line stays visible.
  if (multiple) {
    st->topIsRoot[0] = st->topIsRoot[1] = false;
  } else {
    st->topIsRoot[0] = aIsVolumeRoot;
    st->topIsRoot[1] = bIsVolumeRoot;
  }
  // Must be recorded before the first layout: from an empty rectangle the differences would be the
  // whole window size, and the controls would be moved far out of place.
  GetWindowBounds(window, kWindowContentRgn, &w->lastContent);
  static const EventTypeSpec kEvents[] = {
      {kEventClassCommand, kEventProcessCommand}, {kEventClassMouse, kEventMouseWheelMoved},
      {kEventClassKeyboard, kEventRawKeyDown},    {kEventClassKeyboard, kEventRawKeyRepeat},
      {kEventClassWindow, kEventWindowBoundsChanged}, {kEventClassWindow, kEventWindowBoundsChanging},
      {kEventClassWindow, kEventWindowClose},     {kEventClassControl, kEventControlHit},
      {kEventClassMouse, kEventMouseDown}};
  err = InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(PreviewEventHandler),
                            sizeof kEvents / sizeof kEvents[0], kEvents, w, nullptr);
  // The controls are given only entry 7 of kEvents, the control hit. Reordering that table would
  // make them listen for a different event.
  for (ControlRef c : {w->list, w->scrollBar})
    if (err == noErr && c != nullptr)
      err = InstallEventHandler(GetControlEventTarget(c), NewEventHandlerUPP(PreviewEventHandler), 1, &kEvents[7], w,
                                nullptr);
  if (err != noErr) {
    LogMessage(kLogClassWindow,
               "FilesToCopy2:ShowFilesToCopy2: ERROR ^1 from 'InstallWindowEventHandler' installing wait window handler.",
               err);
  } else {
    // A stored width or height of 0 means that no size has been saved, and the window keeps the
    // size from the nib.
    if (prefs != nullptr && prefs->pPreviewWindowWidth != 0 && prefs->pPreviewWindowHeight != 0) {
      SInt16 width = prefs->pPreviewWindowWidth, height = prefs->pPreviewWindowHeight;
      ConstrainPreviewSize(&width, &height);
      const Rect screen = GetMainScreenRect();
      // A saved height that doesn't fit under the menu bar of the main screen is replaced by the
      // nib's height.
      if (height > screen.bottom - screen.top - GetMBarHeight()) height = w->lastContent.bottom - w->lastContent.top;
      SizeWindow(window, width, height, true);
    }
    // Runs even if the size has not changed, because this first layout also works out the rows per
    // page.
    LayoutPreviewWindow(w);
    PlaceWindowAtSavedPosition(window, kPreviewPositionKey);
    ShowWindow(window);
    SelectWindow(window);
    RedrawPreview(w);
    (void)RunAppModalLoopForWindow(window);
  }
  // The timer holds w as its data, so it must be gone before w is deleted. It may still be running
  // if the preview was closed during a summary.
  if (w->summaryTimer != nullptr) (void)RemoveEventLoopTimer(w->summaryTimer);
  w->summaryTimer = nullptr;
  CloseFilesToCopy(st);
  SaveWindowPosition(window, kPreviewPositionKey);
  // Copied out here because st is part of w, which is deleted before the function returns.
  const Boolean result = err == noErr && st->result;
  gPreview = nullptr;
  delete w;
  DisposeWindow(window);
  return result;
}
