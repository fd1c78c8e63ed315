// The application's temp folder "/.talvane_tmp" (under the machine root):
// made sticky and writable by everyone (01777) so that no user can remove or
// replace another's files in it; made with administrator rights through the
// tool Dovrel when the user cannot make or repair it.
#pragma once

#include "Files.h"

// True when the folder exists as a folder with all nine permission bits set
// (made now or found); finds its location once. A link at the path is no
// folder: it is removed and the folder made, once per call.
bool CreateTempFolder();
// The path of Dovrel in the application bundle's SharedSupport folder ("" when none).
std::string GetTmpHelperPath();
// Runs Dovrel with administrator rights; not waited for.
void CreateTempFolderAsRoot();
// CreateTempFolder; when false, CreateTempFolderAsRoot and CreateTempFolder again.
bool EnsureTempFolder();
// The folder's location (each out argument may be null).
bool FindTempFolder(FSRef* outRef, FSVolumeRefNum* outVRefNum, UInt32* outDirID);
// The folder's host path into outPath (empty when `length` is not 0 and too
// short for it and its zero); true when the folder is there.
bool GetTempFolderPath(char* outPath, size_t length);
// Forgets the location (tests; a new machine root).
void ForgetTempFolderLocation();
