// Launch Services opening: starts an application, optionally with
// documents, from FSRefs. An application is either an executable file or an
// application bundle "<Name>.app", whose program is
// "<Name>.app/Contents/MacOS/<Name>". The program gets the documents' host
// paths as its arguments (never through a shell) and is not waited for. The
// launch flags are accepted; a started program registers itself and
// receives its documents as it does at every start.
#pragma once

#include <string>

#include "AppleEvents.h"
#include "Files.h"
#include "MacTypes.h"

using LSLaunchFlags = UInt32;
constexpr LSLaunchFlags kLSLaunchDefaults = 0x00000001;
constexpr LSLaunchFlags kLSLaunchAndPrint = 0x00000002;
constexpr LSLaunchFlags kLSLaunchDontAddToRecents = 0x00000100;
constexpr LSLaunchFlags kLSLaunchDontSwitch = 0x00000200;
constexpr LSLaunchFlags kLSLaunchNoParams = 0x00000800;
constexpr LSLaunchFlags kLSLaunchAsync = 0x00010000;
constexpr LSLaunchFlags kLSLaunchAndHide = 0x00100000;

constexpr OSStatus kLSApplicationNotFoundErr = -10814;
constexpr OSStatus kLSNoExecutableErr = -10827;

struct LSLaunchFSRefSpec {
  const FSRef* appRef;           // the application; null: the first document's application
  ItemCount numDocs;             // documents to open
  const FSRef* itemRefs;         // numDocs documents
  const AEDesc* passThruParams;  // not used, may be null
  LSLaunchFlags launchFlags;     // kLSLaunch... flags
  void* asyncRefCon;             // not used
};

// kLSApplicationNotFoundErr without an application, kLSNoExecutableErr for
// one with no program that may be run, the File Manager's error for a
// reference that cannot be read; *outLaunchedRef (may be null) is the application.
[[nodiscard]] OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec* inLaunchSpec, FSRef* outLaunchedRef);
// Opens an application with no documents (a document has no application here:
// kLSApplicationNotFoundErr).
[[nodiscard]] OSStatus LSOpenFSRef(const FSRef* inRef, FSRef* outLaunchedRef);
// The program that starts the application `appRef` (empty and an error when none).
[[nodiscard]] OSStatus LSGetApplicationProgram(const FSRef* appRef, std::string* programPath);
