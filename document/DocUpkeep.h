// The periodic upkeep of the open documents: an overdue timed start, the
// window's modified mark, the Quick Look preview after a save, a document
// file renamed or moved (the window follows it) or moved to the Trash (the
// window closes). The windows are reached through the application's hook
// table (AppHooks.h: copyDocumentList, documentWindowChange,
// writeQuickLookPreview).
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// Ticks between two upkeep passes.
constexpr UInt32 kDocUpkeepTicks = 15;

// The upkeep pass; does nothing when called again within kDocUpkeepTicks.
void CheckOpenDocuments();
// Installs the one-shot timer (0.05 seconds) that writes the document's
// Quick Look preview when its window is then the front window.
void ScheduleQLPreviewRewriteAfterUpdate(DocWinInfo* doc);
// Forgets the upkeep's notes (the next pass runs at once; the windows' last
// shown states are forgotten). For tests and for a new start.
void ResetDocumentUpkeep();
// Lets the next pass run at once, keeping the notes (tests).
void ForgetUpkeepWait();
