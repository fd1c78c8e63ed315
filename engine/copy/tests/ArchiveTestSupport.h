// Helpers of the archive tests: files of a given size and the dated names
// of archive folders as stored on disk.
#pragma once

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "MPArchive.h"
#include "MacErrors.h"
#include "TextUtils.h"

// Writes `size` bytes of 'a' to `path`.
inline void WriteBytes(const std::string& path, UInt64 size) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk(1 << 16, 'a');
  for (UInt64 left = size; left > 0;) {
    const UInt64 n = left < chunk.size() ? left : chunk.size();
    out.write(chunk.data(), std::streamsize(n));
    left -= n;
  }
}

// The on-disk name of the archive folder dated `time` (Mac seconds).
inline std::string ArchiveName(UInt32 time) {
  HFSUniStr255 n{};
  BuildArchiveFolderName(time, &n);
  std::string bytes;
  EXPECT_EQ(noErr, HFSUniStr255ToHostName(n, &bytes));
  return bytes;
}
