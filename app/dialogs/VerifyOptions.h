// The verify options of a document: window "VerifyDialog" of "SyncRsrc",
// with its sub-dialog "VerifyMore" (button 19, shown when the Option key
// is down as the window opens). Works on a copy; OK stores verifyFlags and
// verifyNumber and sets docModified, Cancel or a close changes nothing.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"

void GetVerifyMoreOptions(DocWinInfo* doc);
