// Folders and disks dragged onto a document window's folder boxes, and a
// window's folder icon dragged onto another box or another document window.
// One tracking handler highlights the box under the mouse; one receive
// handler stores the dropped folder into the side and posts the window its
// 'TLVW' event, whose handler finishes the change.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "Drag.h"
#include "MacTypes.h"
#include "MacWindows.h"

// The Finder's description of a dragged file, folder or disk ('hfs ').
struct HFSFlavor {
  OSType fileType;
  OSType fileCreator;
  UInt16 fdFlags;
  FSSpec fileSpec;
};
constexpr FlavorType kHFSFlavorType = FourCC("hfs ");
constexpr FlavorType kFileURLFlavorType = FourCC("furl");
// A folder icon of a document window: the source record and its side (1 A, 2 B).
constexpr FlavorType kFolderIconFlavorType = FourCC("Fold");

struct DragState {
  UInt8 canAccept;
  UInt8 hiliteShown;
  WindowRef sourceWindow;
  WindowRef currentWindow;
  DocWinInfo* currentDoc;
  UInt8 fromSideA;
  UInt8 fromSideB;
};

// One side's folder as a drop describes it; its handles move into the
// document.
struct FolderSideDescription {
  Str255 folderName;
  Str255 volumeName;
  HFSUniStr255 folderUniName;
  HFSUniStr255 volumeUniName;
  Handle folderPath;
  UInt32 volumeCreationDate;
  UInt32 volumeID;
  Handle rootAlias;
  Handle picture;
  Handle selectedPicture;
  Handle serverMountInfo;
  Handle diskArbInfo;
  FSVolumeRefNum vRefNum;
  UInt8 isServerVolume;
  UInt8 isWholeDisk;
  UInt8 isEjectable;
  UInt8 refreshIcon;
};

void InstallDragHandlers();
void RemoveDragHandlers();
DragState* GetDragState();
OSErr OurDragTrackingHandler(DragTrackingMessage message, WindowRef window, void* dragState, DragRef drag);
OSErr DragReceiveHandler(WindowRef window, void* dragState, DragRef drag);
// Drags a side's folder icon out of the window; true when it was dropped
// somewhere, false when the drag never left (a plain click).
Boolean DragFolderIcon(DocWinInfo* doc, SInt16 side);
void HiliteFolderA(Boolean on, DocWinInfo* doc);
void HiliteFolderB(Boolean on, DocWinInfo* doc);
void DrawGenericFolderIcon(Boolean selected, const Rect* rect);
void UnhiliteDrag(DragState* state, DragRef drag);
Boolean CanAcceptDrag(DragState* state, DragRef drag);
Boolean IsFolderOrDiskFlavor(DragState* state, DragRef drag, DragItemRef item);
// The item's 'furl' data prefixed with its 32-bit length, or none.
Handle GetFileURLFlavor(DragRef drag, DragItemRef item);
void CopyFolderSideFromDocument(const UInt8 foldData[8], DocWinInfo* doc, SInt16 side);
void DescribeDroppedItem(Handle hfsData, Handle urlData, DocWinInfo* doc, SInt16 side);
void StoreFolderSide(FolderSideDescription* description, DocWinInfo* doc, SInt16 side);
void PostDiskDropEvent(DocWinInfo* doc, SInt16 side);
