// The multiple-items dialog: edits a document's list of pairs (an item on
// side A and its partner on side B), checks the whole list before it is
// accepted, and on OK stores it with the document's multiple-items switch,
// the same-volume bits and the first pair as folders A and B.
//
// Main thread only; the dialog runs app-modally.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"
#include "MacWindows.h"

constexpr SInt16 kMultipleItemsStrings = 1040;  // error messages (items 4 to 18)
constexpr SInt16 kMultipleItemsHelp = 11220;
constexpr SInt16 kChooserStrings = 740;        // item 2: the chooser's action button
constexpr OSType kMultipleItemsSignature = FourCC("MuIt");  // control IDs of the dialog
enum : SInt32 { kMultipleItemsListID = 1, kMultipleItemsSwitchID = 2, kMultipleItemsRemoveID = 3 };
// Pair flags kept by the dialog: the kind of each side, and its highlight.
enum : UInt32 {
  kPairAFolder = 0x4, kPairAFile = 0x8, kPairBFolder = 0x10, kPairBFile = 0x20,
  kPairAHilite = 0x40, kPairBHilite = 0x80
};

// The dialog's working state, alive while GetMultipleItems runs.
struct MultipleItemsState {
  DocWinInfo* doc = nullptr;
  WindowRef window = nullptr;
  Handle list = nullptr;            // the working copy of the list
  Boolean syncSwitch = false;       // the check box
  Boolean accepted = false;
  UInt16 sameVolumeBits = 3;        // bit 0 all A items on one volume, bit 1 all B
  SInt16 lastClickSide = 0;
};

// Opens the dialog for the document and runs it until OK or Cancel.
void GetMultipleItems(DocWinInfo* doc);
// The state of the dialog while it runs (null otherwise).
MultipleItemsState* CurrentMultipleItemsState();
// True when the working list may be accepted; otherwise the first fault is
// shown in a stop alert.
Boolean CheckAllMultipleItems(MultipleItemsState* state);
// The caution alert for an option that can't be combined with multiple
// items, chosen while the document syncs its list.
void ShowMultipleItemsInUseAlert();
// Makes the document's first pair its folders A and B.
void SetFoldersAandB(DocWinInfo* doc);
// Sets side 1 (A) or 2 (B) of pair `index` (from 0) of the working list to
// the item `ref` refers to, as the chooser and a drop do.
OSErr SetPairSide(MultipleItemsState* state, UInt32 index, SInt16 side, const FSRef* ref);
// The chooser for side 1 (A) or 2 (B) of pair `index` (from 0): the side
// becomes the chosen item. True when one was chosen.
Boolean SelectObject(MultipleItemsState* state, UInt32 index, SInt16 side);
// A click at a point local to the dialog: an A or B icon of a row runs that
// side's chooser when released inside. True when the click was handled.
Boolean MultipleItemsMouseDown(MultipleItemsState* state, Point where, UInt32 modifiers);
// The stop alert of string list 1040: message item `messageIndex` and
// explanation item `explanationIndex`, ^0 and ^2 the names, ^1 and ^3 the
// pair numbers.
void ShowMIErrorStr(SInt16 messageIndex, SInt16 explanationIndex, const HFSUniStr255* name0, UInt32 pair1,
                    const HFSUniStr255* name2, UInt32 pair3);
