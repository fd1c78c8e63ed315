// The preview window of the files to copy: shown by the start path after a
// scan when the document asks for a preview. Application-modal: it returns
// when the user runs or cancels. Main thread only.
#pragma once

#include "FilesToCopy2.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct DocWinInfo;
struct FileArray;
struct FolderArray;
struct HFSUniStr255;

// Shows the preview of the scan's arrays and runs it; true when the user
// chose to run. The arrays carry the user's changes in either case. The
// names are the document's folder and volume names of each side.
[[nodiscard]] Boolean ShowFilesToCopy2(DocWinInfo* document, FileArray* files, FolderArray* folders,
                                       const HFSUniStr255* folderNameA, const HFSUniStr255* volumeNameA,
                                       const HFSUniStr255* folderNameB, const HFSUniStr255* volumeNameB,
                                       Boolean aIsVolumeRoot, Boolean bIsVolumeRoot, Boolean sameVolume,
                                       SInt16 masterSide);

// The state of the open preview window (NULL for another window).
[[nodiscard]] FilesToCopyState* GetFilesToCopyState(WindowRef window);

// Asks a confirmation with its dialog: true when confirmed. A dialog that
// cannot be loaded beeps and counts as declined.
[[nodiscard]] bool RunConfirmDialog(FilesToCopyState* state, const PreviewConfirmation& ask);

// The filter dialogs the preview's filter pop-up opens on the document's
// copy set (false) or don't-copy set (true); each returns true when the
// user changed the filter. Unset: the item does nothing.
struct PreviewFilterDialogs {
  Boolean (*editFileFilter)(DocWinInfo* doc, Boolean dontCopySet);
  Boolean (*editFolderFilter)(DocWinInfo* doc, Boolean dontCopySet);
};
void SetPreviewFilterDialogs(const PreviewFilterDialogs& dialogs);
