// The preferences' 'DPOS' record: the saved window positions, 8-byte
// big-endian entries (key, first, second), kept by the application shell.
//
// The preferences file code does not know the shell: the shell registers a
// keeper (two functions), the preferences reader hands every 'DPOS' record
// it reads to the keeper, and the writer takes the record to write from it.
// Without a keeper the record read is carried as it is and written back, and
// a keeper registered later is handed the carried record. Main thread only.
#pragma once

#include "MacTypes.h"

// Takes ownership of a big-endian 'DPOS' record.
using WindowPositionsAdoptProc = void (*)(Handle record);
// A new big-endian 'DPOS' record (the caller disposes of it), or null when there are no positions.
using WindowPositionsCopyProc = Handle (*)();

// Registers the keeper (both null: none); a carried record goes to the new keeper.
void SetWindowPositionKeeper(WindowPositionsAdoptProc adopt, WindowPositionsCopyProc copy);
// For the preferences reader: hands over a 'DPOS' payload, owned from then on;
// null does nothing.
void AdoptWindowPositionRecord(Handle record);
// For the preferences writer: a new handle holding the 'DPOS' record to
// write (the caller disposes of it), or null when there is none.
Handle CopyWindowPositionRecord();
