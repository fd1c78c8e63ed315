// Finding the one mounted volume that a stored identity names: its name, its
// creation date (seconds, low 32 bits) and, when it has one, its volume ID.
// Called on the thread that resolves a stored reference (the main thread or
// the root helper's timer).
#pragma once

#include "MacTypes.h"

// Counts the mounted volumes that match: by name only (HFS+ equality), or by
// creation date or else name. Each match stores its vRefNum (the last wins).
[[nodiscard]] SInt32 CountMatchingVolumes(const HFSUniStr255* name, UInt32 createDate,
                                          FSVolumeRefNum* vRefNum, Boolean byNameOnly);
// True when exactly one volume is found: by name only when gFindVolumesByName
// is set, else by volume ID when it is not 0, else by date or name (recounted
// by name alone when several match).
[[nodiscard]] Boolean FindUniVolume(const HFSUniStr255* name, UInt32 createDate, UInt32 volumeID,
                                    FSVolumeRefNum* vRefNum);
// CountMatchingVolumes that copies the single matching volume's name back.
[[nodiscard]] SInt32 CountVolumesByUniName(HFSUniStr255* name, UInt32 createDate,
                                           FSVolumeRefNum* vRefNum, Boolean byNameOnly);
// As FindUniVolume without the setting and without logging.
[[nodiscard]] Boolean FindVolumeByUniName(HFSUniStr255* name, UInt32 createDate, UInt32 volumeID,
                                          FSVolumeRefNum* vRefNum);
// The byte-string twins: names compared ignoring case but not diacritics.
[[nodiscard]] SInt32 CountVolumesByPName(StringPtr name, UInt32 createDate,
                                         FSVolumeRefNum* vRefNum, Boolean byNameOnly);
[[nodiscard]] Boolean FindVolumeByPName(StringPtr name, UInt32 createDate, UInt32 volumeID,
                                        FSVolumeRefNum* vRefNum);
