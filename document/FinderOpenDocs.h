// Asking the Finder to open items: an 'aevt'/'odoc' event to the process with
// signature 'MACS', its direct object a list of alias records. Main thread only.
#pragma once

#include "Files.h"
#include "FilesClassic.h"

// Sends the event for the `count` items of `specs` without waiting for a
// reply; paramErr with no items (nothing is sent), else the first error met
// (an item that cannot be aliased stops the list and nothing is sent).
[[nodiscard]] OSErr SendFinderOpenDocs(SInt16 count, const FSSpec* specs);
