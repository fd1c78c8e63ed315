// The List Manager of the headless toolkit: a grid of cells (row v, column
// h) holding bytes, drawn into the owning window's display list by a list
// definition (the standard one draws each cell's bytes as text; a custom
// one is called with the draw and highlight messages), with a selection,
// a first visible row and the clicks the user makes. Coordinates are local
// to the window. Main thread only.
#pragma once

#include "MacTypes.h"
#include "MacWindows.h"
#include "QuickDraw.h"

using Cell = Point;       // v = row, h = column
using ListBounds = Rect;  // rows top..bottom - 1, columns left..right - 1

struct OpaqueListRef;
using ListHandle = OpaqueListRef*;
using ListRef = ListHandle;

// List definition messages.
constexpr SInt16 lInitMsg = 0;
constexpr SInt16 lDrawMsg = 1;
constexpr SInt16 lHiliteMsg = 2;
constexpr SInt16 lCloseMsg = 3;

using ListDefProcPtr = void (*)(SInt16 message, Boolean selected, Rect* cellRect, Cell cell,
                                SInt16 dataOffset, SInt16 dataLen, ListHandle list);
using ListDefUPP = ListDefProcPtr;
inline ListDefUPP NewListDefUPP(ListDefProcPtr p) { return p; }

constexpr UInt32 kListDefUserProcType = FourCC("uprc");
constexpr UInt32 kListDefStandardTextType = FourCC("text");
struct ListDefSpec {
  UInt32 defType;       // kListDefUserProcType or kListDefStandardTextType
  ListDefUPP userProc;  // the custom definition (user proc type)
};

// A list showing `dataBounds` cells of `cellSize` (0 width: the view's
// width divided by the columns; 0 height: 16) in `rView` of `window`.
// `theProc` 0 is the standard text definition. Null when a bound is negative.
ListHandle LNew(const Rect* rView, const ListBounds* dataBounds, Point cellSize, SInt16 theProc,
                WindowRef window, Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz,
                Boolean scrollVert);
[[nodiscard]] OSStatus CreateCustomList(const Rect* rView, const ListBounds* dataBounds, Point cellSize,
                                        const ListDefSpec* theSpec, WindowRef window, Boolean drawIt,
                                        Boolean hasGrow, Boolean scrollHoriz, Boolean scrollVert,
                                        ListHandle* outList);
void LDispose(ListHandle list);

// Inserts `count` empty rows before row `rowNum` (past the end: appended);
// returns the first new row.
SInt16 LAddRow(SInt16 count, SInt16 rowNum, ListHandle list);
SInt16 LAddColumn(SInt16 count, SInt16 colNum, ListHandle list);
// Deletes `count` rows from `rowNum`; count 0 deletes every row.
void LDelRow(SInt16 count, SInt16 rowNum, ListHandle list);

// Replaces the cell's bytes (nothing for a cell outside the data bounds).
void LSetCell(const void* dataPtr, SInt16 dataLen, Cell theCell, ListHandle list);
// Copies at most *dataLen bytes of the cell and sets *dataLen to the count
// copied; 0 for a cell outside the data bounds.
void LGetCell(void* dataPtr, SInt16* dataLen, Cell theCell, ListHandle list);
void LClrCell(Cell theCell, ListHandle list);

// next: the first selected cell at or after *theCell (rows first, columns
// within a row), stored in *theCell; otherwise whether *theCell is selected.
Boolean LGetSelect(Boolean next, Cell* theCell, ListHandle list);
void LSetSelect(Boolean setIt, Cell theCell, ListHandle list);

// A click at `pt` (local): selects the cell alone, toggles it with the
// command key or extends from the last click with shift; a click below
// the last row deselects everything. True for a second click on the same
// cell within the double-click time (30 ticks).
Boolean LClick(Point pt, UInt32 modifiers, ListHandle list);
Cell LLastClick(ListHandle list);

// Draws every visible cell (the standard or custom definition).
void LUpdate(RgnHandle theRgn, ListHandle list);
void LDraw(Cell theCell, ListHandle list);
void LSetDrawingMode(Boolean drawIt, ListHandle list);
// Scrolls so the first selected cell is visible.
void LAutoScroll(ListHandle list);
void LScroll(SInt16 dCols, SInt16 dRows, ListHandle list);
void LSize(SInt16 listWidth, SInt16 listHeight, ListHandle list);
void LCellSize(Point cSize, ListHandle list);
// The cell's rectangle (local, from the first visible row); false outside the data bounds.
Boolean LRect(Rect* cellRect, Cell theCell, ListHandle list);

ListBounds* GetListDataBounds(ListHandle list, ListBounds* bounds);
Rect* GetListViewBounds(ListHandle list, Rect* view);
Point* GetListCellSize(ListHandle list, Point* size);
// The first visible cell (top, left) and the rows that fit.
ListBounds* GetListVisibleCells(ListHandle list, ListBounds* visible);
WindowRef GetListWindow(ListHandle list);
SInt32 GetListRefCon(ListHandle list);
void SetListRefCon(ListHandle list, SInt32 refCon);
