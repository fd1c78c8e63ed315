// The run controller of this program: runs a document's synchronisation
// with the engine's run (RunSync), one document at a time, in the order the
// starts came. A Start queues the document; the next heartbeat tick runs it
// to its end on the main thread, writing the sync log ("talvane.log" in the
// preferences folder) and telling the run's progress and result on a stream:
// the plan once the scan is done, the new sync-log lines and the result.
//
// What it runs: a document without a master side (kind 1) two ways; a
// master side (kinds 2 and 3) as a mirror when the document deletes the
// other side's extras, else as an update, from the master side. Bootable
// backups (kind 4) and verify-only documents (kind 5) are refused with a
// line saying so.
//
// Main thread only.
#pragma once

#include <cstdio>
#include <string>

#include "AppInterfaces.h"

// The run-controller table of this controller; progress lines go to `progress`
// (none when null).
RunControllerUI EngineRunControllerUI(FILE* progress);

// The host paths of a document's two folders, in the order the run takes
// them (the master side first); false with a reason when one cannot be found.
[[nodiscard]] bool ResolveDocumentFolders(const DocWinInfo* doc, std::string* first, std::string* second,
                                          std::string* why);

// Runs the document's synchronisation to its end now, telling its progress.
void RunDocumentWithEngine(DocWinInfo* doc);

// Runs still waiting (tests).
size_t CountWaitingRuns();
void ResetEngineRunController();
