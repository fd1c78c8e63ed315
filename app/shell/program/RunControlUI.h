// The program's run controller: the copy-job state machine (app/run) with
// the engine run on this machine, the document registry, the quit state of
// the main loop and the quit-while-running alert.
#pragma once

#include <cstdio>

#include "AppInterfaces.h"
#include "VolumeInfo.h"

// The run-controller table; the engine's progress lines go to `progress`.
RunControllerUI AppRunControllerUI(FILE* progress);

// The document start path of the windows above this library: the Start
// button of a document and the start gate the waiting list uses, each with
// the two start options (suppress the preview, automatic start). Unset: the
// minimal start that queues the document's job without a scan.
struct StartPathEntries {
  void (*startButton)(DocWinInfo* doc, UInt8 suppressPreview, UInt8 automaticStart);
  void (*tryStart)(DocWinInfo* doc, UInt8 suppressPreview, UInt8 automaticStart);
};
void InstallStartPathEntries(const StartPathEntries& entries);

// The wait while a server volume is mounted through the mounter: true when
// the volume appeared before the preferences' time limit; *cancelled when
// the user gave up (Cancel or Command-period).
Boolean RunRemoteMountWindow(VolumeRecord* record, Boolean* cancelled);
