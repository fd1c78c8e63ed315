// Sample documents for the demo and the tests: a document of a sync kind
// whose folders A and B are two host folders under the machine root, saved
// as a package, optionally set to start when opened.
#pragma once

#include <string>

#include "DocWinInfo.h"
#include "MacErrors.h"

// Sets side 1 (A) or 2 (B) of the record to the folder at `hostPath`: its
// stored reference, names, volume and the volume's ID and creation date.
[[nodiscard]] OSErr SetDocumentFolder(DocWinInfo* doc, int side, const std::string& hostPath);

// Writes the document `name` into the folder `folderPath` (a package
// "<name>.talvane" holding its data file): kind `syncKind`, folders A and B,
// starting when opened when asked. The host path of the package, empty on failure.
std::string MakeSampleDocument(const std::string& folderPath, const std::string& name, UInt16 syncKind,
                               const std::string& folderA, const std::string& folderB, bool startWhenOpened);
