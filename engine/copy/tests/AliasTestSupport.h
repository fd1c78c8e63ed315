// Alias files on real trees for the copy tests: made as the Finder makes
// them (an empty data fork, resource 0 holding the alias record, Finder info
// marking the file an alias), and resolved to see where they point.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Aliases.h"
#include "Files.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceFile.h"

// The FSRef of the host path `path`; a failure is reported to the running test.
inline FSRef RefOf(const std::string& path) {
  FSRef ref{};
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr)) << path;
  return ref;
}

// Makes an alias file at `path` whose resource `type` 0 records `target`.
// Fails the running test fatally on any error: call it under
// ASSERT_NO_FATAL_FAILURE where the test must stop.
inline void MakeAliasFile(const std::string& path, const FSRef& target, ResType type = kAliasResourceType) {
  std::ofstream(path, std::ios::binary) << "";
  AliasHandle alias = nullptr;
  ASSERT_EQ(noErr, FSNewAlias(nullptr, &target, &alias));
  ResourceFileImage image;
  ResourceFileType t;
  t.type = type;
  ResourceFileEntry entry;
  entry.id = 0;
  entry.data.assign(reinterpret_cast<UInt8*>(*alias),
                    reinterpret_cast<UInt8*>(*alias) + GetAliasSize(alias));
  t.entries.push_back(entry);
  image.types.push_back(t);
  DisposeHandle(reinterpret_cast<Handle>(alias));
  std::vector<UInt8> fork;
  ASSERT_EQ(noErr, SerializeResourceFile(image, &fork));
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork(path.c_str(), fork.data(), fork.size()));
  UInt8 finder[32] = {'a', 'l', 'i', 's', 'M', 'A', 'C', 'S', 0x80, 0x00};
  ASSERT_EQ(noErr, MetaSetFinderInfo(path.c_str(), finder));
}

// Where the alias file at `aliasPath` points now: the host path of its
// target, "(unresolved)" when it does not resolve, "" when the target has no path.
inline std::string TargetOf(const std::string& aliasPath) {
  FSRef ref = RefOf(aliasPath);
  Boolean folder = false, aliased = false;
  if (FSResolveAliasFile(&ref, false, &folder, &aliased) != noErr) return "(unresolved)";
  char path[4096];
  if (FSRefMakePath(&ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return "";
  return path;
}
