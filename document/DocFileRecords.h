// The table of the data file's records after DATA: each tag with the kind of
// its payload and the DocWinInfo field it stores, in the order written.
// Private to the data-file reader and writer.
#pragma once

#include "DocWinInfo.h"

enum class DocRecordKind {
  kFilterRules,   // FilterRule list, big-endian entries
  kFolderSpecs,   // FolderSpec list, big-endian entries, path words 0
  kSpecPaths,     // per-entry stored references of the FolderSpec list `list`
  kPath,          // one FolderPathHandle, big-endian
  kRaw,           // bytes as in memory
};

struct DocRecord {
  OSType tag;
  DocRecordKind kind;
  Handle DocWinInfo::*field;  // the list, path or raw handle; for kSpecPaths the list
};

// Every record of the table, in the order written.
const DocRecord* DocRecordTable(size_t* count);
// The entry for `tag`, or NULL.
const DocRecord* FindDocRecord(OSType tag);
