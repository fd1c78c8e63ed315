// The program's run controller: the copy-job state machine (app/run) with
// the engine run on this machine, the document registry, the quit state of
// the main loop and the quit-while-running alert.
#pragma once

#include <cstdio>

#include "AppInterfaces.h"

// The run-controller table; the engine's progress lines go to `progress`.
RunControllerUI AppRunControllerUI(FILE* progress);
