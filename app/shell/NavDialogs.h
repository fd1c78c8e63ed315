// The choosers the rest of the application asks the user with: a folder, any
// document or application, and one or more files. Each labels its action
// button with STR# 740 item 2 and can start where the caller already is.
//
// Main thread only; the choosers are application-modal.
#pragma once

#include "Aliases.h"
#include "FolderPath.h"
#include "Files.h"
#include "MacTypes.h"

// Navigation keys of the folder chooser's purposes 1 and 2.
constexpr UInt32 kSelectFolderKey1 = 0x32477;
constexpr UInt32 kSelectFolderKey2 = 0x32478;

// Chooses a folder, starting at the stored folder when folderPath,
// volumeID and creationDate are all given. True with dirID and vRefNum set
// (and, when given, a new stored reference, the volume's ID and creation
// date); false changes nothing.
Boolean SelectFolder(FolderPathHandle* folderPath, UInt32* volumeID, UInt32* creationDate, UInt32* dirID,
                     FSVolumeRefNum* vRefNum, SInt16 purpose);
// Chooses any item, starting at the alias's target: 0 with *newAlias (when
// given) a new alias of it and *fsRef its ref; 1 when nothing was chosen;
// otherwise the low byte of the failing call's error.
UInt8 UserChooseAnyDocOrApp(AliasHandle alias, AliasHandle* newAlias, UInt32 preferenceKey, FSRef* fsRef);
// Chooses files: without startSpec, any number, each handed to the callback
// in the reply's order; with it, one, written into *startSpec (whose folder
// is the start location when its volume is not 0). True when every chosen
// file was delivered.
using ChosenFileProc = void (*)(void* userData, const FSSpec* spec);
Boolean UserChooseFiles(ChosenFileProc callback, void* userData, FSSpec* startSpec, SInt16 openResourceID,
                        UInt32 extraFlags);
// Chooses one file (compiled scripts offered first, every file allowed) and
// writes it into *fsSpec; a cancel or a failure (logged) leaves it as it is.
void ChooseAnyDocument(FSSpec* fsSpec);
// The colon-separated display path of a folder ("Volume:Folder:Sub"), with
// "..." in place of the upper part when it would pass 252 characters; the
// folder's own name and its volume's name.
void GetFolderPathString(FSVolumeRefNum vRefNum, UInt32 dirID, Str255 path, Str255 folderName,
                         Str255 volumeName);
