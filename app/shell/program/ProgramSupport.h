// What the program adds around the application: its signature, documents
// named on its command line, and the script commands of its --ui-script mode.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "AppleEvents.h"
#include "Files.h"
#include "MacTypes.h"

// The application's signature (the creator of its documents).
constexpr OSType kTalvaneSignature = FourCC("Krev");

// The four-character code of a four-byte text.
OSType FourCCFromText(const std::string& text);

// The FSSpec of the item at a host path (relative to the working folder).
[[nodiscard]] OSErr FSSpecFromHostPath(const std::string& path, FSSpec* spec);
// Queues the document at a host path as an 'odoc' would; false when it
// cannot be found.
bool QueueOpenDocumentPath(const std::string& path);

// Sends the event 'aevt'/`eventID` to the running application (waiting up to
// `waitSeconds` for it to register) with the documents at `paths` as the
// direct object's FSSpecs and, with `noStart`, 'noSt' = 1; waits for the
// reply. noErr with *answer the reply's error number (0 for none); the
// transport's error otherwise (procNotFound: the application is not running).
[[nodiscard]] OSErr SendToTalvane(AEEventID eventID, const std::vector<std::string>& paths, bool noStart,
                                  double waitSeconds, SInt32* answer);

// The menu bar as text: each menu's title, then each item's number, text,
// key, command and state ("disabled", the mark).
std::string MenuBarText();

// The program's own script commands: "menus" prints the menu bar.
bool ProgramScriptCommand(const std::vector<std::string>& words, std::string* output, std::string* error);
