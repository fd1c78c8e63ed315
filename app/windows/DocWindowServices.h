// What the document window asks of the parts around it that are not its
// own: the Start path, the start options, administrator rights and the
// folder chooser. Each is one function of a table installed at start-up; an
// unset function answers as described beside it.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

struct DocWindowServices {
  // The Start button of the current document with its two start options
  // (DoStartButton). Unset: the run controller's start of the document.
  void (*doStartButton)(DocWinInfo* doc, UInt8 option1, UInt8 option2);
  // The start options dialog of the document; true when it changed them.
  // Unset: nothing changes.
  Boolean (*showStartOptions)(DocWinInfo* doc);
  // Asks for administrator rights; true when they were granted. Unset: the
  // rights are refused, so nothing that needs them changes.
  Boolean (*authenticateUser)();
  // The choose-folder dialog for side 1 (A) or 2 (B): true with the chosen
  // folder's directory ID and volume, whose stored path it has put into the
  // document. Unset: nothing is chosen.
  Boolean (*selectFolder)(DocWinInfo* doc, SInt16 side, SInt32* dirID, FSVolumeRefNum* vRefNum);
};

// Installs the table (a copy is kept).
void InstallDocWindowServices(const DocWindowServices& services);
const DocWindowServices& DocWindowServicesInForce();
// Asks for administrator rights through the table (false when unset).
Boolean AskAuthority();
