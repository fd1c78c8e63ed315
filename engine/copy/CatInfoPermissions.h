// The permissions of a catalog information record, refreshed from the file
// system for the copy engine's attribute and copy handlers.
#pragma once

#include "Files.h"
#include "MacTypes.h"

struct MPCopyContext;

// Replaces the owner, group and 16-bit mode of `info` by what lstat reports
// for the item (a link's own). A path that cannot be made is logged and a
// failed lstat is silent; both leave `info` unchanged. May be called from the
// read and the write task at once: the path is made in a buffer of the call,
// never in the context.
// `catInfoJustRead`: the caller's FSGetCatalogInfo of the item read the
// permissions from its own lstat-like look, with nothing in between; they
// are what lstat would report and the item is not looked at again.
void FSGetCatInfoPermissions(MPCopyContext* context, const FSRef* ref, FSCatalogInfo* info,
                             const HFSUniStr255* name, bool catInfoJustRead = false);
