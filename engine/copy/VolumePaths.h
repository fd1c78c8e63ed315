// Volume paths, unmounting and mounting by disk identifier, and the clean-up
// of the document-revisions store a bootable copy renamed aside.
//
// Commands run as programs with an argument vector through the platform's
// command runner. Called on the thread that polls the run's status, after
// the read and write tasks have stopped.
#pragma once

#include <cstddef>

#include "MacTypes.h"

struct FolderArray;

// Size of the path and disk-identifier buffers.
inline constexpr size_t kVolumePathSize = 1024;
// The store the scan renamed aside and its original name.
inline constexpr const char kRevisionsStore[] = ".DocumentRevisions-V100";
inline constexpr const char kOldRevisionsStore[] = ".DocumentRevisions-V100-old";

// The volume root's POSIX path, ending in "/", into `path` (kVolumePathSize
// bytes). False (and an empty path) when it cannot be made; volume 0 is
// refused.
[[nodiscard]] Boolean MakeVolumePath(FSVolumeRefNum vRefNum, char* path);
// Unmounts the volume; `identifier` (kVolumePathSize bytes) gets its disk
// identifier, empty when unknown.
void UnmountDiskGetVolPath(FSVolumeRefNum vRefNum, char* identifier, Boolean force);
// Mounts the device of the identifier.
void MountDiskWithVolumePath(const char* identifier);
// Whether the clean-up applies: system 10.7 or later and a bootable copy.
[[nodiscard]] Boolean ShouldCleanupDocumentRevisions(SInt32 sysVersionNo, SInt32 syncKind);
// Removes the destination's old store (see the file comment). `masterSide`
// is 1 (A is the source) or 2.
void CleanupDocumentRevisions(FolderArray* folders, SInt32 masterSide);
