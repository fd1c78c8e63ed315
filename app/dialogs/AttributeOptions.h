// The attribute options of a document: extended attributes, ACLs and the
// owner, group and mode bits. App-modal nib windows of "SyncRsrc" with their
// own event handlers, placed at and saved to their positions; they end on
// 'ok  ' (OK) and 'not!' (Cancel), and a close request ends them as Cancel.
// Each works on a copy of the document's values and writes them on OK only.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

// Window "ExtAttr": extAttrMode. True after OK; the caller marks the document.
Boolean GetExtAttrOptions(DocWinInfo* doc);
// Window "ACLs": aclMode. True after OK; the caller marks the document.
Boolean GetACLOptions(DocWinInfo* doc);
// Window "PermsDialog": the permission settings, stored in the copy
// engine's layout with docModified set after OK.
void GetPermissions(DocWinInfo* doc);
