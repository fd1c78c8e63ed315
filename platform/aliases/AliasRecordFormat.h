// The fields of an alias record and their packing (layout in Aliases.h).
// Plain values, not tied to any thread.
#pragma once

#include <string>
#include <vector>

#include "MacTypes.h"

inline constexpr OSType kAliasFormatSignature = FourCC("tvAl");
inline constexpr UInt16 kAliasFormatVersion = 1;

enum : UInt16 {
  kAliasKindFile = 0,
  kAliasKindFolder = 1,
};

// Everything an alias record says about its target.
struct AliasFields {
  OSType userType = 0;            // the caller's tag
  UInt16 kind = kAliasKindFile;   // kAliasKindFile or kAliasKindFolder
  UTCDateTime volumeCreateDate{}; // identifies the volume together with its name
  SInt16 vRefNumHint = 0;         // vRefNum when made; a hint only
  UInt32 nodeID = 0;              // target's node ID
  UInt32 parentID = 0;            // its parent folder's node ID
  std::string volumeName;         // UTF-8 name of the volume
  std::string pathInVolume;       // path below the volume root, no leading '/'
  std::string relativePath;       // from the "from" file's folder, empty when none
  std::vector<UInt8> refHint;     // an FSRef's bytes (80) or empty

  // True when both name the same target the same way (user type and the
  // reference hint left out).
  bool SameTarget(const AliasFields& other) const;
};

// Packs `f` into record bytes; false when a field is too long for the format.
[[nodiscard]] bool PackAliasRecord(const AliasFields& f, std::vector<UInt8>* out);

// Unpacks `length` bytes; false for a record that is short, claims more than
// `length` bytes, has another signature or version, an unknown kind, or a path
// that is absolute, holds a NUL or climbs out of its volume.
[[nodiscard]] bool UnpackAliasRecord(const UInt8* bytes, size_t length, AliasFields* out);

// True for a path below a volume root: no leading '/', no empty, "." or ".."
// component, no NUL. The empty path (the root itself) is valid.
[[nodiscard]] bool IsCleanPathInVolume(const std::string& path);
