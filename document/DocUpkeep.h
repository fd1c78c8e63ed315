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
// When `name` ends with the package extension and names a package in
// (vRefNum, dirID), the three become the place of its data file: the volume,
// the package's "data" folder and the name without the extension. Otherwise,
// or when a step fails (logged), they are left as they are.
void GetDataFileLocation(HFSUniStr255* name, FSVolumeRefNum* vRefNum, SInt32* dirID);
// A new next start time from the scheduling companion: the document takes
// it, writes it into its file and redraws its dates, which may show the new
// time overdue again.
void TakeNextStartTime(DocWinInfo* doc, UInt32 nextStartTime);
// Forgets the upkeep's notes (the next pass runs at once; the windows' last
// shown states are forgotten). For tests and for a new start.
void ResetDocumentUpkeep();
// Lets the next pass run at once, keeping the notes (tests).
void ForgetUpkeepWait();
