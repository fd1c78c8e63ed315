// The Options menu's classic dialogs: the conflict options (DLOG 165), the
// alias dialog (DLOG 177) and the move dialog (DLOG 186). Each runs with
// ModalDialog and the standard filter on a copy of the document's values,
// shown at and saved to its position, and writes them on OK only.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// True for OK (the five conflict values stored).
Boolean ShowConflictOptions(DocWinInfo* doc);
// True for OK (the alias choice stored). A document that syncs its
// multiple-items list shows `multipleItemsAlert` (when given) instead.
Boolean ShowAliasOptions(DocWinInfo* doc, void (*multipleItemsAlert)() = nullptr);
// True for OK (move mode and the emptied-folder switch stored; a move
// without a master side gets folder A as master). `windowUpdate`, when
// given, brings the document window up to date after OK.
Boolean ShowMoveOptions(DocWinInfo* doc, void (*windowUpdate)(DocWinInfo* doc) = nullptr);
