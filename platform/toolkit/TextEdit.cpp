// TextEdit: text, selection, scrap operations, style runs and drawing.
#include "TextEdit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "MacMemory.h"
#include "Scrap.h"
#include "ToolboxInternals.h"

struct OpaqueTERecord {
  WindowRef window = nullptr;       // the port it draws into
  Rect dest{};                      // destination rectangle
  Rect view{};                      // view rectangle
  Handle text = nullptr;            // the bytes (owned)
  // Kept as 0 <= selStart <= selEnd <= text length, which the copying and erasing below rely on.
  // Equal values are a caret.
  SInt32 selStart = 0, selEnd = 0;  // selection
  bool styled = false;              // made by TEStyleNew
  std::vector<ScrpSTElement> runs;  // style runs, by start
};

namespace {

// Holds at most one record a window, since TEActivate replaces an entry instead of adding a
// second.
std::vector<TEHandle> gActive;  // the active record of each window that has one (main thread only)

std::string Text(TEHandle te) {
  return std::string(*te->text, size_t(GetHandleSize(te->text)));
}

// Replaces the whole text and collapses the selection to caret. Insert and delete both end here,
// so an edit whose resize fails leaves text and selection as they were.
void Store(TEHandle te, const std::string& s, SInt32 caret) {
  SetHandleSize(te->text, Size(s.size()));
  if (MemError() != noErr) return;  // the old text stays
  // The handle is dereferenced only after the resize, which may move the block.
  std::copy(s.begin(), s.end(), *te->text);
  te->selStart = te->selEnd = std::clamp<SInt32>(caret, 0, SInt32(s.size()));
}

// Binds the record to the port current at this moment, so callers set the port first. The handle
// is allocated before the record, leaving nothing to free if it fails.
TEHandle Make(const Rect* destRect, const Rect* viewRect, bool styled) {
  if (destRect == nullptr || viewRect == nullptr) return nullptr;
  GrafPtr port;
  GetPort(&port);
  Handle text = NewHandle(0);
  if (text == nullptr) return nullptr;
  auto* te = new OpaqueTERecord;
  te->window = port;
  te->dest = *destRect;
  te->view = *viewRect;
  te->text = text;
  te->styled = styled;
  return te;
}

// Reads a big-endian signed value on any host: the bytes FF FE give -2.
SInt16 BE16(const UInt8* p) { return SInt16(UInt16(p[0] << 8 | p[1])); }

}  // namespace

TEHandle TENew(const Rect* destRect, const Rect* viewRect) { return Make(destRect, viewRect, false); }
TEHandle TEStyleNew(const Rect* destRect, const Rect* viewRect) { return Make(destRect, viewRect, true); }

void TEDispose(TEHandle te) {
  if (te == nullptr) return;
  // Must come before the delete, or gActive would keep a dangling pointer that TEActivate and
  // TEGetActive read.
  TEDeactivate(te);
  DisposeHandle(te->text);
  delete te;
}

void TESetText(const void* text, SInt32 length, TEHandle te) {
  if (te == nullptr) return;
  const char* p = static_cast<const char*>(text);
  Store(te, p && length > 0 ? std::string(p, size_t(length)) : std::string(), 0);
  // The caret goes behind the text. The length is read back from the handle, so this also holds if
  // Store kept the old text.
  te->selStart = te->selEnd = TEGetTextLength(te);
}

Handle TEGetText(TEHandle te) { return te ? te->text : nullptr; }
SInt32 TEGetTextLength(TEHandle te) { return te ? SInt32(GetHandleSize(te->text)) : 0; }

// Takes the ends in either order and clamps them: 9 and 4 on a 6-byte text select 4 to 6.
void TESetSelect(SInt32 selStart, SInt32 selEnd, TEHandle te) {
  if (te == nullptr) return;
  SInt32 n = TEGetTextLength(te);
  te->selStart = std::clamp<SInt32>(std::min(selStart, selEnd), 0, n);
  te->selEnd = std::clamp<SInt32>(std::max(selStart, selEnd), 0, n);
}

void TEGetSelection(SInt32* selStart, SInt32* selEnd, TEHandle te) {
  if (selStart) *selStart = te ? te->selStart : 0;
  if (selEnd) *selEnd = te ? te->selEnd : 0;
}

void TECopy(TEHandle te) {
  // An empty selection returns before the clear, so the clipboard keeps what it had.
  if (te == nullptr || te->selStart == te->selEnd) return;
  std::string s = Text(te).substr(size_t(te->selStart), size_t(te->selEnd - te->selStart));
  ScrapRef scrap;
  if (ClearCurrentScrap() != noErr || GetCurrentScrap(&scrap) != noErr) return;
  (void)PutScrapFlavor(scrap, FourCC("TEXT"), 0, Size(s.size()), s.data());
}

void TEDelete(TEHandle te) {
  if (te == nullptr || te->selStart == te->selEnd) return;
  std::string s = Text(te);
  s.erase(size_t(te->selStart), size_t(te->selEnd - te->selStart));
  Store(te, s, te->selStart);
}

void TECut(TEHandle te) {
  TECopy(te);
  TEDelete(te);
}

// Inserts at the start of the selection without removing it; TEPaste deletes first to replace. The
// caret ends behind the new bytes.
void TEInsert(const void* text, SInt32 length, TEHandle te) {
  if (te == nullptr || text == nullptr || length <= 0) return;
  std::string s = Text(te);
  s.insert(size_t(te->selStart), static_cast<const char*>(text), size_t(length));
  Store(te, s, te->selStart + length);
}

void TEPaste(TEHandle te) {
  if (te == nullptr) return;
  ScrapRef scrap;
  Size size = 0;
  if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, FourCC("TEXT"), &size) != noErr) return;
  std::string data(size_t(size), '\0');
  if (GetScrapFlavorData(scrap, FourCC("TEXT"), &size, data.data()) != noErr) return;
  data.resize(size_t(size));
  // The selection goes only after the scrap has been read in full, so a clipboard without 'TEXT'
  // changes nothing.
  TEDelete(te);
  TEInsert(data.data(), SInt32(data.size()), te);
}

OSErr TESetStyleRuns(const void* styl, Size size, TEHandle te) {
  if (te == nullptr || styl == nullptr || size < 2) return paramErr;
  const auto* p = static_cast<const UInt8*>(styl);
  SInt16 count = BE16(p);
  // Checked before any run is read: 2 runs need 2 + 40 = 42 bytes. A count of 0 is accepted and
  // brings back the default run of TEGetStyleRuns.
  if (count < 0 || size < 2 + Size(count) * 20) return paramErr;
  std::vector<ScrpSTElement> runs;
  for (SInt16 i = 0; i < count; ++i) {
    const UInt8* e = p + 2 + 20 * i;
    ScrpSTElement r{};
    // Both halves pass through UInt16 so that a set top bit in the low half cannot spread into the
    // high one: 00 01 80 00 gives 98304.
    r.scrpStartChar = SInt32(UInt32(UInt16(BE16(e))) << 16 | UInt16(BE16(e + 2)));
    r.scrpHeight = BE16(e + 4);
    r.scrpAscent = BE16(e + 6);
    r.scrpFont = BE16(e + 8);
    r.scrpFace = e[10];
    r.scrpSize = BE16(e + 12);
    r.scrpColor = RGBColor{UInt16(BE16(e + 14)), UInt16(BE16(e + 16)), UInt16(BE16(e + 18))};
    runs.push_back(r);
  }
  // TEUpdate ends each run where the next begins, so they must be in order. Of runs with equal
  // starts, the last in the resource wins, as the earlier ones cover no bytes.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const ScrpSTElement& a, const ScrpSTElement& b) { return a.scrpStartChar < b.scrpStartChar; });
  te->runs = runs;
  return noErr;
}

// Never returns an empty list for a live record: without runs it makes one from offset 0 with the
// current port's metrics, in black.
std::vector<ScrpSTElement> TEGetStyleRuns(TEHandle te) {
  if (te == nullptr) return {};
  if (!te->runs.empty()) return te->runs;
  FontInfo fi;
  GetFontInfo(&fi);
  RGBColor black{0, 0, 0};
  return {ScrpSTElement{0, SInt16(fi.ascent + fi.descent + fi.leading), fi.ascent, 0, normal, 0,
                        SInt16(fi.ascent + 2), black}};
}

void TEUpdate(const Rect* rUpdate, TEHandle te) {
  if (te == nullptr || !ToolboxWindowExists(te->window)) return;
  GrafPtr saved;
  GetPort(&saved);
  // The port is set before the runs are fetched, because the default run is measured in the
  // current port.
  SetPort(te->window);
  std::vector<ScrpSTElement> runs = TEGetStyleRuns(te);
  std::string s = Text(te);
  SInt16 v = te->dest.top;
  size_t lineStart = 0;
  // The <= lets an empty text, or the empty line after a final return, pass through once. For
  // "ab\rcd" the lines start at 0 and 3, and 6 ends the loop.
  while (lineStart <= s.size() && v < te->view.bottom) {
    size_t lineEnd = s.find('\r', lineStart);
    if (lineEnd == std::string::npos) lineEnd = s.size();
    SInt16 lineHeight = 0;
    MoveTo(te->dest.left, v);
    // Each piece of the line in the run that covers it.
    for (size_t r = 0; r < runs.size(); ++r) {
      size_t from = std::max(lineStart, size_t(std::max<SInt32>(0, runs[r].scrpStartChar)));
      size_t to = std::min(lineEnd, r + 1 < runs.size() ? size_t(std::max<SInt32>(0, runs[r + 1].scrpStartChar)) : s.size());
      // Taken before empty pieces are skipped, so a line without text still moves down: 16 pixels
      // for a single run of size 12.
      lineHeight = std::max<SInt16>(lineHeight, SInt16(runs[r].scrpSize + 4));
      if (from >= to) continue;
      TextFont(runs[r].scrpFont);
      TextSize(runs[r].scrpSize);
      TextFace(runs[r].scrpFace);
      RGBForeColor(&runs[r].scrpColor);
      Point pen;
      GetPen(&pen);
      // The pen drops to the baseline for drawing and returns to the line's top after it. Its
      // horizontal position is kept, so the next run continues where this one ended.
      MoveTo(pen.h, SInt16(v + runs[r].scrpSize));
      DrawText(s.data(), SInt16(from), SInt16(to - from));
      GetPen(&pen);
      MoveTo(pen.h, v);
    }
    v = SInt16(v + std::max<SInt16>(lineHeight, 1));
    lineStart = lineEnd + 1;
  }
  SetPort(saved);
}

void TEActivate(TEHandle te) {
  if (te == nullptr) return;
  for (TEHandle& other : gActive)
    if (other->window == te->window) {
      other = te;
      return;
    }
  gActive.push_back(te);
}

void TEDeactivate(TEHandle te) { gActive.erase(std::remove(gActive.begin(), gActive.end(), te), gActive.end()); }

TEHandle TEGetActive(WindowRef window) {
  for (TEHandle te : gActive)
    if (te->window == window && ToolboxWindowExists(window)) return te;
  return nullptr;
}

WindowRef TEGetWindow(TEHandle te) { return te ? te->window : nullptr; }
Rect TEGetViewRect(TEHandle te) { return te ? te->view : Rect{}; }
