// Helpers shared by the File Manager tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "Files.h"
#include "TextUtils.h"

// Converts between host names or paths and the File Manager's HFSUniStr255 and FSRef, and touches
// files directly so that tests can check the disk without the layer. A failed conversion raises no
// test failure: it gives an empty name or path, or from RefOf a reference filled with 0xEE.
inline HFSUniStr255 Uni(const std::string& utf8) {
  HFSUniStr255 u{};
  if (HostNameToHFSUniStr255(utf8.data(), utf8.size(), &u) != noErr) u.length = 0;
  return u;
}

inline std::string HostName(const HFSUniStr255& u) {
  std::string s;
  if (HFSUniStr255ToHostName(u, &s) != noErr) s.clear();
  return s;
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The smallest AppleDouble file of ours: the magic, version 2, 16 filler
// bytes and no entries (what a sidecar with nothing in it would hold).
inline std::string EmptyAppleDouble() {
  // The length 8 is needed because the literal starts with a zero byte; the whole comes to 8 + 16
  // + 2 = 26 bytes.
  return std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') + std::string(2, '\0');
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as "", just like an empty one.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline FSRef RefOf(const std::string& path) {
  FSRef ref{};
  Boolean isDir = 0;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, &isDir) != noErr)
    std::memset(&ref, 0xEE, sizeof ref);
  return ref;
}

inline std::string PathOf(const FSRef& ref) {
  UInt8 buf[4096];
  if (FSRefMakePath(&ref, buf, sizeof buf) != noErr) return {};
  return reinterpret_cast<const char*>(buf);
}

inline OSErr Child(const FSRef& parent, const std::string& name, FSRef* out) {
  const HFSUniStr255 u = Uni(name);
  return FSMakeFSRefUnicode(&parent, u.length, u.unicode, 0, out);
}

inline bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a final link, so a dangling link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}
