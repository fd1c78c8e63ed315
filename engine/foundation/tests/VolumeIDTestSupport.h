// Test volumes for the volume ID, volume lookup and stored reference tests: a
// sandbox machine root with plain-folder volumes under <root>/Volumes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "Files.h"
#include "HFSUniUtils.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"
#include "TestText.h"

// The vRefNum of the mounted volume named `name`; 0 when there is none.
inline FSVolumeRefNum VolumeNamed(const char* name) {
  HFSUniStr255 wanted = U(name);
  for (ItemCount i = 1;; ++i) {
    FSVolumeRefNum v = 0;
    HFSUniStr255 n{};
    if (FSGetVolumeInfo(0, i, &v, kFSVolInfoNone, nullptr, &n, nullptr) != noErr) return 0;
    if (EqualUniStr(&n, &wanted, true)) return v;
  }
}

// The FSRef of a host path.
inline FSRef RefOf(const std::string& hostPath) {
  FSRef ref{};
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr), noErr)
      << hostPath;
  return ref;
}

inline UInt32 NodeIDOf(const FSRef& ref) {
  FSCatalogInfo info{};
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
  return info.nodeID;
}

inline void MakeDirs(const std::string& base, std::initializer_list<const char*> rel) {
  for (const char* r : rel) ASSERT_EQ(::mkdir((base + "/" + r).c_str(), 0755), 0) << r;
}
