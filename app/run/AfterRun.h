// What follows a run outside the application: the after-run file, and the
// shut-down helper Dusmar.
//
// Main thread only.
#pragma once

#include "MacTypes.h"

// Whether the item is a synchronisation document: a file of type 'Tlvd' or
// a folder whose name ends with ".talvane" (exact units).
[[nodiscard]] Boolean IsSyncDocument(const FSSpec& item);

// What OpenFileByAlias does with the resolved item.
struct AfterRunFileHooks {
  void (*openAndStart)(const FSSpec* spec);  // a document to start: queued open-and-start
  OSErr (*finderOpen)(const FSSpec* spec);   // anything else: the Finder opens it
};
void InstallAfterRunFileHooks(const AfterRunFileHooks& hooks);

// Opens the item the alias names (nothing without an alias). An alias that
// does not resolve is reported in the sync log with the item's name.
void OpenFileByAlias(Handle alias, const HFSUniStr255* name, Boolean startIfDocument);

// Opens Dusmar from the application's SharedSupport folder; nothing when it
// is not there.
void OpenDusmar();

// The notification request dialogs post while they need the user: posted at
// most once until removed. The Notification Manager is asked only while its
// gate is open, and nothing opens it, so posting only marks the request.
void PostNMRequest();
void RemoveNMRequest();
// Start-up: not posted, the record cleared.
void ResetNMRequest();
[[nodiscard]] Boolean NMRequestPosted();
