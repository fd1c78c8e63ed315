// The sync database's alerts: the memory alert (dialog 185) when an array
// cannot be allocated, and the write alerts (183 disk full, 184 any other
// error) when the database cannot be stored. Each also writes its sync-log
// message (38, 39, 40). Unless the document previews before a run, every one
// of them answers itself after 300 ticks, so that a run nobody watches goes
// on. Main thread only.
//
// The dialogs run through the application's ModalDlog (its hook table,
// AppHooks.h) and the unattended deadline gModalDefaultDeadline. A process
// without the application's dialogs (the root helper, the document tests)
// shows none.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// The dialogs' resource IDs.
constexpr SInt16 kSyncDBDiskFullDLOG = 183;
constexpr SInt16 kSyncDBWriteErrorDLOG = 184;
constexpr SInt16 kSyncDBMemoryDLOG = 185;
// Ticks after which the write dialogs answer themselves.
constexpr UInt32 kSyncDBAlertTicks = 300;

// ^0 the document name, ^1 the size that could not be allocated (as the
// byte-size formatter writes it); sync-log message 38; dialog 185 centred on
// the main screen.
void SyncDBMemoryAlert(const DocWinInfo* doc, UInt64 size);

// ^0 the document name, ^1 the error number, ^2 the database size; dskFulErr
// gives sync-log message 39 and dialog 183, any other error message 40 and
// dialog 184.
void SyncDBWriteAlert(const DocWinInfo* doc, OSErr err, UInt64 size);
