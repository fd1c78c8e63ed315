// Mounting a document's local disks for a run, by volume UUID: the Start
// path empties the list, queues the UUIDs of its two sides and mounts every
// queued disk that is present and not mounted yet. A disk is mounted with
// mount(2) at "/Volumes/<label>" when the process is root, else through
// udisks2 ("udisksctl mount").
//
// Main thread only.
#pragma once

#include <string>

#include "MacTypes.h"

// The volume's UUID as its canonical text ("" when it has none).
[[nodiscard]] std::string GetVolumeUUIDString(SInt16 vRefNum);
// Replaces *mountH with a new 256-byte handle holding the volume's UUID, or
// none (a server volume, a volume without one).
void GetDiskArbMountInfo(Boolean isServer, SInt16 vRefNum, Handle* mountH);

void InitVolumeMountList();
void QueueDiskToMount(Handle uuidHandle);
void AddDiskToVolumeList(const char* uuid);
// Entries in use (emptied ones included).
[[nodiscard]] SInt32 CountVolumeMountList();
// Mounts every queued disk that is present and not mounted; a mounted one
// keeps its entry, a mount request empties it.
void MountVolumes();

// Mounts the block device (tests replace it); true when mounted.
using DiskMounter = bool (*)(const std::string& device);
void SetDiskMounter(DiskMounter mounter);
bool MountBlockDevice(const std::string& device);
