// The volume ID file: "Talvane Volume ID" in a volume's root folder, whose
// 48-byte record (twelve big-endian 32-bit words) holds the number that
// identifies the volume from then on. ID 0 always means "no ID".
//
// Called on the main thread of the application and in the root helper; the
// two process-wide values are written once at start-up. Every operation
// closes the file before it returns.
#pragma once

#include "Files.h"
#include "MacTypes.h"

inline constexpr size_t kVolumeIDRecordSize = 48;
inline constexpr OSType kVolumeIDFileType = FourCC("VID!");
inline constexpr OSType kVolumeIDDefaultCreator = FourCC("Krev");
// Mode of a new ID file: readable by all, writable by its owner only, so that
// no other user can give a volume another volume's ID.
inline constexpr UInt16 kVolumeIDFileMode = 0644;

// The record in host order (the file holds every word big-endian).
struct VolumeIDRecord {
  SInt32 timeOffsetHours;  // the volume's clock offset in hours (0 when made)
  UInt32 fileCreated;      // the ID file's creation date when the record was written (Mac seconds)
  UInt32 volumeID;         // the ID: Mac seconds of the moment it was made or renewed
  SInt32 gmtOffset;        // offset from GMT in seconds of the machine that wrote it
  UInt32 reserved[8];      // zero
};
static_assert(sizeof(VolumeIDRecord) == kVolumeIDRecordSize);

// The file's name as a byte string.
extern const UInt8 kVolumeIDFileName[];

void SetVolumeIDGlobals(OSType creator, SInt32 gmtOffset);
// Reads the volume's ID, making the file when it has none; 0 on any failure.
[[nodiscard]] UInt32 MakeVolumeID(FSVolumeRefNum vRefNum);
// MakeVolumeID, then a new ID when another mounted volume carries the same.
[[nodiscard]] UInt32 MakeUniqueVolumeID(FSVolumeRefNum vRefNum);
// Gives the volume a new ID (the current time), keeping its clock offset.
[[nodiscard]] OSErr RenewVolumeID(UInt32* newID, FSVolumeRefNum vRefNum);
// The volume's ID; 0 when it has none. Never makes the file.
[[nodiscard]] UInt32 GetVolumeID(FSVolumeRefNum vRefNum);
// The first mounted volume whose ID is `volumeID` (callers pass non-zero IDs).
[[nodiscard]] Boolean FindVolumeByID(UInt32 volumeID, FSVolumeRefNum* vRefNum);
// The ID of the volume holding a host path; 0 on failure.
[[nodiscard]] UInt32 GetVolumeIDFromPath(const char* path, FSVolumeRefNum* vRefNum);
// How many mounted volumes carry ID a (when not 0) and ID b; either out may be NULL.
void CountVolumesWithIDs(UInt32 idA, UInt32 idB, SInt32* countA, SInt32* countB);
void ListVolumeIDs();
// Deletes the ID file of every mounted volume but `keep` that carries `volumeID`.
void RemoveVolumeIDs(UInt32 volumeID, FSVolumeRefNum keep);
[[nodiscard]] OSErr GetVolumeTimeOffset(SInt32* hours, FSVolumeRefNum vRefNum);
[[nodiscard]] OSErr SetVolumeTimeOffset(SInt32 hours, FSVolumeRefNum vRefNum);

// Internals, for the tests and the settings dialog.
[[nodiscard]] Boolean IsVolumeWithoutIDFile(FSVolumeRefNum vRefNum);
[[nodiscard]] Boolean VolumeIDFileExists(FSVolumeRefNum vRefNum);
// Reads the record (host order). The file must be exactly 48 bytes: a
// shorter one gives eofErr, a longer one paramErr. `refNum` is the open file
// (0 when it could not be opened); the caller closes it.
[[nodiscard]] OSErr ReadVolumeIDRecord(VolumeIDRecord* record, FSVolumeRefNum vRefNum,
                                       FSIORefNum* refNum);
// Writes the record at the start of the open file; the caller's copy stays in host order.
[[nodiscard]] OSErr WriteVolumeIDRecord(VolumeIDRecord* record, FSIORefNum refNum);
void SwapVolumeIDRecord(VolumeIDRecord* record);
[[nodiscard]] OSErr SetVolumeIDFileMode(ConstStr255Param name, FSVolumeRefNum vRefNum, SInt32 dirID);
