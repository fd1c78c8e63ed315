// The List Manager: cells, selection, scrolling, clicks and drawing.
#include <algorithm>
#include <memory>
#include <vector>

#include "Appearance.h"
#include "DateTimeUtils.h"
#include "Lists.h"
#include "ToolboxInternals.h"

// `cells` and `selected` must have exactly the rows and columns that `data` gives, because the
// functions check a cell against `data` and then index both without a further check.
struct OpaqueListRef {
  WindowRef window = nullptr;   // the window it draws into
  Rect view{};                  // view rectangle, local
  // Rebased by LNew so that top and left are 0; adding or deleting moves only bottom and right.
  ListBounds data{};            // rows top..bottom - 1, columns left..right - 1
  Point cellSize{};             // height (v) and width (h)
  Point topLeft{0, 0};          // first visible cell (v row, h column)
  bool drawIt = true;           // drawing on
  ListDefUPP proc = nullptr;    // custom definition, or null for the standard one
  std::vector<std::vector<std::vector<UInt8>>> cells;  // [row][column] bytes
  std::vector<std::vector<bool>> selected;             // [row][column]
  // Also the anchor from which a shift-click extends; {-1, -1} means there is none.
  Cell lastClick{-1, -1};       // last cell clicked
  UInt32 lastClickTick = 0;     // when
  SInt32 refCon = 0;            // reference constant
};

namespace {

SInt16 Rows(ListHandle l) { return SInt16(l->data.bottom - l->data.top); }
SInt16 Columns(ListHandle l) { return SInt16(l->data.right - l->data.left); }

bool InData(ListHandle l, Cell c) {
  return l != nullptr && c.v >= 0 && c.v < Rows(l) && c.h >= 0 && c.h < Columns(l);
}

// Rounds up so that a partly shown last row counts: a view 100 high with cells of 16 gives (100 +
// 15) / 16 = 7 rows.
SInt16 VisibleRows(ListHandle l) {
  SInt16 h = std::max<SInt16>(1, l->cellSize.v);
  return SInt16((l->view.bottom - l->view.top + h - 1) / h);
}

// Brings both grids to the size in `data`, which must be set first; new cells are empty and
// unselected.
void ResizeCells(ListHandle l) {
  l->cells.resize(size_t(Rows(l)));
  l->selected.resize(size_t(Rows(l)));
  for (size_t r = 0; r < l->cells.size(); ++r) {
    l->cells[r].resize(size_t(Columns(l)));
    l->selected[r].resize(size_t(Columns(l)), false);
  }
}

// Keeps the first visible row between 0 and the row count less the visible rows: 10 rows with 7
// visible allow 0 to 3, and a list that fits stays at 0. Call it after anything that lowers the
// row count or changes the view or cell height.
void ClampTop(ListHandle l) {
  SInt16 maxTop = SInt16(std::max(0, Rows(l) - VisibleRows(l)));
  l->topLeft.v = std::clamp<SInt16>(l->topLeft.v, 0, maxTop);
}

// Looks at rows only; the column does not matter.
bool Visible(ListHandle l, Cell c) {
  return c.v >= l->topLeft.v && c.v < l->topLeft.v + VisibleRows(l);
}

// The erase must come before the selection fill, which it would otherwise wipe out. The text
// starts 4 pixels in from the left and 12 down from the top of the cell.
void StandardDraw(ListHandle l, Cell c, Rect r, bool selected) {
  EraseRect(&r);
  if (selected) PaintRect(&r);
  const std::vector<UInt8>& bytes = l->cells[size_t(c.v)][size_t(c.h)];
  MoveTo(SInt16(r.left + 4), SInt16(r.top + 12));
  if (!bytes.empty()) DrawText(bytes.data(), 0, SInt16(bytes.size()));
}

void DrawCell(ListHandle l, Cell c, SInt16 message) {
  // InData must pass before the grids are indexed below, and it also covers a null list only after
  // `drawIt` has been read, so callers pass a list that is not null.
  if (!l->drawIt || !InData(l, c) || !Visible(l, c) || !ToolboxWindowExists(l->window)) return;
  GrafPtr saved;
  GetPort(&saved);
  // Drawing goes to the current port, so the list's window is made current here and the caller's
  // port is put back at the end.
  SetPort(l->window);
  Rect r;
  (void)LRect(&r, c, l);
  bool sel = l->selected[size_t(c.v)][size_t(c.h)];
  if (l->proc != nullptr) {
    // A custom definition gets only the length of the cell's bytes, at offset 0; it can fetch the
    // bytes themselves from the list with LGetCell.
    l->proc(message, sel, &r, c, 0, SInt16(l->cells[size_t(c.v)][size_t(c.h)].size()), l);
  } else {
    StandardDraw(l, c, r, sel);
  }
  SetPort(saved);
}

// Going through LSetSelect redraws only the cells whose state changes. A cell outside the data,
// such as {-1, -1}, matches nothing and so clears the whole selection.
void SelectOnly(ListHandle l, Cell c) {
  for (SInt16 row = 0; row < Rows(l); ++row)
    for (SInt16 col = 0; col < Columns(l); ++col) LSetSelect(row == c.v && col == c.h, Cell{row, col}, l);
}

}  // namespace

ListHandle LNew(const Rect* rView, const ListBounds* dataBounds, Point cellSize, SInt16 theProc,
                WindowRef window, Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz,
                Boolean scrollVert) {
  if (rView == nullptr || dataBounds == nullptr || dataBounds->top < 0 || dataBounds->left < 0 ||
      dataBounds->bottom < dataBounds->top || dataBounds->right < dataBounds->left)
    return nullptr;
  // The caller owns the list and frees it with LDispose.
  auto* l = new OpaqueListRef;
  l->window = window;
  l->view = *rView;
  // Bounds are shifted to start at 0: rows 2 to 7 become 0 to 5, five rows numbered 0 to 4. This
  // must precede the Columns and ResizeCells calls below, which read `data`.
  l->data = ListBounds{0, 0, SInt16(dataBounds->bottom - dataBounds->top),
                       SInt16(dataBounds->right - dataBounds->left)};
  l->cellSize = cellSize;
  if (l->cellSize.v <= 0) l->cellSize.v = 16;
  // A view 200 wide with 3 columns gives cells 66 wide; the floor of 1 avoids dividing by zero
  // when there are no columns.
  if (l->cellSize.h <= 0)
    l->cellSize.h = SInt16((rView->right - rView->left) / std::max<SInt16>(1, Columns(l)));
  l->drawIt = drawIt;
  ResizeCells(l);
  return l;
}

OSStatus CreateCustomList(const Rect* rView, const ListBounds* dataBounds, Point cellSize,
                          const ListDefSpec* theSpec, WindowRef window, Boolean drawIt, Boolean hasGrow,
                          Boolean scrollHoriz, Boolean scrollVert, ListHandle* outList) {
  if (outList == nullptr || theSpec == nullptr) return paramErr;
  *outList = nullptr;
  // Checked before LNew so that a refused definition leaves no list to free.
  if (theSpec->defType == kListDefUserProcType && theSpec->userProc == nullptr) return paramErr;
  ListHandle l = LNew(rView, dataBounds, cellSize, 0, window, drawIt, hasGrow, scrollHoriz, scrollVert);
  if (l == nullptr) return paramErr;
  if (theSpec->defType == kListDefUserProcType) l->proc = theSpec->userProc;
  *outList = l;
  return noErr;
}

void LDispose(ListHandle list) {
  if (list == nullptr) return;
  // The definition is told while the list still exists, so it can read it, for instance its
  // refCon; the rectangle is null for this message.
  if (list->proc != nullptr) list->proc(lCloseMsg, false, nullptr, Cell{0, 0}, 0, 0, list);
  delete list;
}

SInt16 LAddRow(SInt16 count, SInt16 rowNum, ListHandle list) {
  if (list == nullptr || count <= 0) return 0;
  // With 32760 rows, a request for 10 adds only 7, up to 32767. A full list returns its row count
  // and gains nothing.
  count = std::min<SInt16>(count, SInt16(0x7FFF - Rows(list)));  // rows are 16-bit
  if (count == 0) return Rows(list);
  // The position is clamped, so a negative row inserts at the start. Nothing is drawn here; the
  // new rows appear at the next update.
  SInt16 at = std::clamp<SInt16>(rowNum, 0, Rows(list));
  std::vector<std::vector<UInt8>> emptyRow(size_t(Columns(list)));
  list->cells.insert(list->cells.begin() + at, size_t(count), emptyRow);
  list->selected.insert(list->selected.begin() + at, size_t(count), std::vector<bool>(size_t(Columns(list)), false));
  list->data.bottom = SInt16(list->data.bottom + count);
  return at;
}

SInt16 LAddColumn(SInt16 count, SInt16 colNum, ListHandle list) {
  if (list == nullptr || count <= 0) return 0;
  count = std::min<SInt16>(count, SInt16(0x7FFF - Columns(list)));
  if (count == 0) return Columns(list);
  SInt16 at = std::clamp<SInt16>(colNum, 0, Columns(list));
  // Every row gets the new cells at the same position in both grids, which keeps them rectangular
  // and in step.
  for (size_t r = 0; r < list->cells.size(); ++r) {
    list->cells[r].insert(list->cells[r].begin() + at, size_t(count), std::vector<UInt8>{});
    list->selected[r].insert(list->selected[r].begin() + at, size_t(count), false);
  }
  list->data.right = SInt16(list->data.right + count);
  return at;
}

void LDelRow(SInt16 count, SInt16 rowNum, ListHandle list) {
  // With count 0, `rowNum` is not looked at, since every row goes.
  if (list == nullptr || (count != 0 && (rowNum < 0 || rowNum >= Rows(list)))) return;
  SInt16 from = count == 0 ? 0 : rowNum;
  // Cut to the rows that remain: 5 rows from row 8 of 10 deletes 2. A negative count gives n below
  // 0 and stops at the next test.
  SInt16 n = count == 0 ? Rows(list) : std::min<SInt16>(count, SInt16(Rows(list) - rowNum));
  if (n <= 0) return;
  list->cells.erase(list->cells.begin() + from, list->cells.begin() + from + n);
  list->selected.erase(list->selected.begin() + from, list->selected.begin() + from + n);
  list->data.bottom = SInt16(list->data.bottom - n);
  // Fewer rows may leave the first visible row too far down.
  ClampTop(list);
}

void LSetCell(const void* dataPtr, SInt16 dataLen, Cell theCell, ListHandle list) {
  if (!InData(list, theCell)) return;
  auto& bytes = list->cells[size_t(theCell.v)][size_t(theCell.h)];
  const auto* p = static_cast<const UInt8*>(dataPtr);
  // Null data or a length of 0 or less empties the cell, which is how LClrCell works.
  if (p == nullptr || dataLen <= 0) bytes.clear();
  else bytes.assign(p, p + dataLen);
  DrawCell(list, theCell, lDrawMsg);
}

void LGetCell(void* dataPtr, SInt16* dataLen, Cell theCell, ListHandle list) {
  if (dataLen == nullptr) return;
  if (!InData(list, theCell) || dataPtr == nullptr || *dataLen < 0) {
    *dataLen = 0;
    return;
  }
  const auto& bytes = list->cells[size_t(theCell.v)][size_t(theCell.h)];
  // `dataLen` brings in the buffer's capacity: with room for 10 and a cell of 25 bytes, 10 are
  // copied.
  SInt16 n = std::min<SInt16>(*dataLen, SInt16(bytes.size()));
  std::copy(bytes.begin(), bytes.begin() + n, static_cast<UInt8*>(dataPtr));
  *dataLen = n;
}

void LClrCell(Cell theCell, ListHandle list) { LSetCell(nullptr, 0, theCell, list); }

Boolean LGetSelect(Boolean next, Cell* theCell, ListHandle list) {
  if (list == nullptr || theCell == nullptr) return false;
  if (!next) return InData(list, *theCell) && list->selected[size_t(theCell->v)][size_t(theCell->h)];
  // The starting column applies only to the starting row; later rows begin at column 0. The
  // starting cell itself is tested, so a caller stepping through the selection must move past each
  // cell found. `theCell` is unchanged when nothing is found.
  for (SInt16 row = std::max<SInt16>(theCell->v, 0); row < Rows(list); ++row)
    for (SInt16 col = row == theCell->v ? std::max<SInt16>(theCell->h, 0) : 0; col < Columns(list); ++col)
      if (list->selected[size_t(row)][size_t(col)]) {
        *theCell = Cell{row, col};
        return true;
      }
  return false;
}

void LSetSelect(Boolean setIt, Cell theCell, ListHandle list) {
  if (!InData(list, theCell)) return;
  std::vector<bool>& row = list->selected[size_t(theCell.v)];
  // An unchanged state returns without drawing, so SelectOnly can visit every cell cheaply.
  if (row[size_t(theCell.h)] == (setIt != 0)) return;
  row[size_t(theCell.h)] = setIt != 0;
  DrawCell(list, theCell, lHiliteMsg);
}

Boolean LClick(Point pt, UInt32 modifiers, ListHandle list) {
  if (list == nullptr) return false;
  const Rect& v = list->view;
  if (pt.v < v.top || pt.v >= v.bottom || pt.h < v.left || pt.h >= v.right) return false;
  // The point is already known to be inside the view, so the offsets are not negative. With the
  // view's top at 20, cells 16 high and first row 3, v = 55 gives 3 + 35 / 16 = row 5.
  Cell c{SInt16(list->topLeft.v + (pt.v - v.top) / std::max<SInt16>(1, list->cellSize.v)),
         SInt16(list->topLeft.h + (pt.h - v.left) / std::max<SInt16>(1, list->cellSize.h))};
  UInt32 now = TickCount();
  if (!InData(list, c)) {
    // A click in the view but past the cells clears the selection and the anchor, so the next
    // click can neither extend nor count as double.
    SelectOnly(list, Cell{-1, -1});
    list->lastClick = Cell{-1, -1};
    return false;
  }
  // Worked out before lastClick is replaced below. The unsigned subtraction stays right when the
  // tick count wraps: 5 - 0xFFFFFFFB is 10.
  bool isDouble = list->lastClick.v == c.v && list->lastClick.h == c.h && now - list->lastClickTick <= kDoubleClickTicks;
  if ((modifiers & cmdKey) != 0) {
    LSetSelect(!LGetSelect(false, &c, list), c, list);
  } else if ((modifiers & shiftKey) != 0 && InData(list, list->lastClick)) {
    SInt16 lo = std::min(list->lastClick.v, c.v), hi = std::max(list->lastClick.v, c.v);
    // Only adds to the selection, in the clicked column; cells already selected stay so.
    for (SInt16 row = lo; row <= hi; ++row) LSetSelect(true, Cell{row, c.h}, list);
  } else {
    SelectOnly(list, c);
  }
  // A shift-click keeps a valid anchor: after a click on row 2, shift-clicks on rows 5 and 3 both
  // extend from row 2.
  if ((modifiers & shiftKey) == 0 || !InData(list, list->lastClick)) list->lastClick = c;
  list->lastClickTick = now;
  return isDouble;
}

Cell LLastClick(ListHandle list) { return list ? list->lastClick : Cell{-1, -1}; }

void LUpdate(RgnHandle theRgn, ListHandle list) {
  if (list == nullptr) return;
  // The loop limits rows to those visible, and DrawCell repeats its own checks for each cell;
  // `theRgn` does not narrow what is drawn.
  for (SInt16 row = list->topLeft.v; row < Rows(list) && row < list->topLeft.v + VisibleRows(list); ++row)
    for (SInt16 col = 0; col < Columns(list); ++col) DrawCell(list, Cell{row, col}, lDrawMsg);
}

void LDraw(Cell theCell, ListHandle list) {
  if (list != nullptr) DrawCell(list, theCell, lDrawMsg);
}

// Turning drawing on does not draw what was changed meanwhile; LUpdate does that.
void LSetDrawingMode(Boolean drawIt, ListHandle list) {
  if (list != nullptr) list->drawIt = drawIt;
}

void LAutoScroll(ListHandle list) {
  Cell c{0, 0};
  // The order matters: LGetSelect moves `c` to the first selected cell, which Visible then tests.
  if (list == nullptr || !LGetSelect(true, &c, list) || Visible(list, c)) return;
  // The selected row goes to the top unless clamped: row 18 of 20 with 7 visible gives a first row
  // of 13.
  list->topLeft.v = c.v;
  ClampTop(list);
  LUpdate(nullptr, list);
}

void LScroll(SInt16 dCols, SInt16 dRows, ListHandle list) {
  if (list == nullptr) return;
  list->topLeft.v = SInt16(list->topLeft.v + dRows);
  // Stops at either end: 5 rows up from row 2 gives -3, which becomes 0.
  ClampTop(list);
  LUpdate(nullptr, list);
}

// The top-left corner stays put and cell sizes are kept; nothing is redrawn.
void LSize(SInt16 listWidth, SInt16 listHeight, ListHandle list) {
  if (list == nullptr) return;
  list->view.right = SInt16(list->view.left + listWidth);
  list->view.bottom = SInt16(list->view.top + listHeight);
  ClampTop(list);
}

void LCellSize(Point cSize, ListHandle list) {
  if (list == nullptr) return;
  // A dimension of 0 or less keeps its present value, so one can be changed alone.
  if (cSize.v > 0) list->cellSize.v = cSize.v;
  if (cSize.h > 0) list->cellSize.h = cSize.h;
  ClampTop(list);
}

// True for any cell in the data, even one scrolled out of view: with the view's top at 20, first
// row 3 and height 16, row 1 has its top at 20 - 32 = -12. Callers that draw must test Visible as
// well.
Boolean LRect(Rect* cellRect, Cell theCell, ListHandle list) {
  if (cellRect == nullptr) return false;
  *cellRect = Rect{0, 0, 0, 0};
  if (!InData(list, theCell)) return false;
  SInt16 top = SInt16(list->view.top + (theCell.v - list->topLeft.v) * list->cellSize.v);
  SInt16 left = SInt16(list->view.left + (theCell.h - list->topLeft.h) * list->cellSize.h);
  *cellRect = Rect{top, left, SInt16(top + list->cellSize.v), SInt16(left + list->cellSize.h)};
  return true;
}

// This and the getters below copy into the caller's storage and return that pointer; a null list
// gives an empty value.
ListBounds* GetListDataBounds(ListHandle list, ListBounds* bounds) {
  if (bounds) *bounds = list ? list->data : ListBounds{};
  return bounds;
}
Rect* GetListViewBounds(ListHandle list, Rect* view) {
  if (view) *view = list ? list->view : Rect{};
  return view;
}
Point* GetListCellSize(ListHandle list, Point* size) {
  if (size) *size = list ? list->cellSize : Point{};
  return size;
}
// Bottom is one past the last visible row and never exceeds the row count: 4 rows in a view with
// room for 7 give 4.
ListBounds* GetListVisibleCells(ListHandle list, ListBounds* visible) {
  if (visible == nullptr) return visible;
  *visible = ListBounds{};
  if (list != nullptr)
    *visible = ListBounds{list->topLeft.v, 0, SInt16(std::min<SInt32>(Rows(list), list->topLeft.v + VisibleRows(list))),
                          Columns(list)};
  return visible;
}
WindowRef GetListWindow(ListHandle list) { return list ? list->window : nullptr; }
SInt32 GetListRefCon(ListHandle list) { return list ? list->refCon : 0; }
void SetListRefCon(ListHandle list, SInt32 refCon) {
  if (list) list->refCon = refCon;
}
