// The Navigation step of the filter dialogs: files or folders chosen by the
// user, each as the (vRefNum, parent directory ID, name) triple the lists
// are built from. Main thread only.
#pragma once

#include <vector>

#include "Files.h"
#include "MacTypes.h"

struct ChosenItem {
  FSRef ref;                // the item
  FSVolumeRefNum vRefNum;   // its volume
  UInt32 parentDirID;       // its folder (0: not known)
  UInt32 nodeID;            // its own catalog ID
  HFSUniStr255 name;        // its catalog name
  FileInfo finderInfo;      // Finder information (files)
};

enum class ChooserKind { kFiles, kFolders };

// The diagnostic lines of a failing create, run or reply step (static
// texts with ^1 for the error; null: not logged).
struct ChooserLogLines {
  const char* create;
  const char* run;
  const char* reply;
};

// The chooser's option flags: several items at once when `several`; a
// folder chooser always shows packages and lets them be opened; with the
// Option key among `modifiers` invisible items show too, and a file chooser
// also shows the inside of packages.
enum : UInt32 {
  kChooserAllowMultiple = 0x00000080,
  kChooserAllowInvisible = 0x00000100,
  kChooserSupportPackages = 0x00001000,
  kChooserOpenPackages = 0x00002000,
};
[[nodiscard]] UInt32 FilterChooserFlags(ChooserKind kind, bool several, UInt32 modifiers);

// Runs a chooser with the flags of the keys held now; `items` gets the chosen items (an item whose catalog
// information can't be read is skipped). Returns 0 when a reply was
// handled, -1 otherwise.
SInt32 RunFilterChooser(ChooserKind kind, bool several, const char* startPath, const ChooserLogLines& lines,
                        std::vector<ChosenItem>* items);
