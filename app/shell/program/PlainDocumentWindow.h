// The document window this program opens for a document file: a titled
// window carrying the document's record, listed in the Window menu, whose
// Start hands the document to the run controller and whose close gives the
// document's file and handles back. It is what the program has until the
// full document window exists; it installs itself as the document windows'
// part (AppInterfaces.h).
//
// Main thread only.
#pragma once

#include "AppInterfaces.h"

// The document-window table of this window (kind 1 close, openMainWindow,
// doStartButton), for InstallDocumentWindowsUI.
DocumentWindowsUI PlainDocumentWindowsUI();
