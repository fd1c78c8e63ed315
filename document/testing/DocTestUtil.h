// Small helpers shared by the document tests: names, temp folders, paths.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "MacMemory.h"
#include "MacTypes.h"
#include "MachineRoot.h"
#include "SandboxRoot.h"

inline HFSUniStr255 Uni(const char* ascii) {
  HFSUniStr255 n{};
  n.length = UInt16(std::strlen(ascii));
  for (UInt16 i = 0; i < n.length; ++i) n.unicode[i] = UInt8(ascii[i]);
  return n;
}

// A fresh folder removed when the test ends, in the machine root: the
// test's sandbox when it has one, else a sandbox of the folder's own.
class TempFolder {
 public:
  TempFolder() {
    struct stat st;
    if (::stat(GetMachineRoot().c_str(), &st) != 0) own_ = std::make_unique<SandboxRoot>();
    std::string tmpl = GetMachineRoot() + "/talvane-doc-XXXXXX";
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string File(const char* name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
    return names;
  }

 private:
  std::unique_ptr<SandboxRoot> own_;  // made when the test had no sandbox
  std::string path_;
};

inline std::vector<UInt8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<UInt8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<UInt8> HandleBytes(Handle h) {
  return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

// A FolderPathHandle in host order naming `names` from the leaf up to the volume.
inline Handle MakePath(const std::vector<const char*>& names) {
  Size total = 16;
  for (const char* n : names) total += 6 + 2 * Size(std::strlen(n));
  Handle h = NewHandleClear(total);
  UInt8* p = reinterpret_cast<UInt8*>(*h);
  SInt32 header[4] = {SInt32(total), SInt32(names.size()), 16, 0};
  Size off = 16, back = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    Size len = Size(std::strlen(names[i]));
    Size next = off + 6 + 2 * len;
    SInt16 words[3] = {SInt16(back), SInt16(i + 1 == names.size() ? 0 : next), SInt16(len)};
    std::memcpy(p + off, words, 6);
    for (Size u = 0; u < len; ++u) {
      UInt16 unit = UInt8(names[i][u]);
      std::memcpy(p + off + 6 + 2 * u, &unit, 2);
    }
    if (i + 1 == names.size()) header[3] = SInt32(off);
    back = off;
    off = next;
  }
  std::memcpy(p, header, 16);
  return h;
}

// Offsets of the records of a tagged-record image after `start`: tag, index, size, offset.
struct ChunkInfo {
  OSType type;
  SInt16 index;
  SInt32 size;
  size_t offset;  // of the header
};
inline std::vector<ChunkInfo> ListChunks(const std::vector<UInt8>& file, size_t start) {
  std::vector<ChunkInfo> out;
  size_t pos = start;
  while (pos + 12 <= file.size()) {
    ChunkInfo c{GetBE32(file.data(), pos + 4), SInt16(GetBE16(file.data(), pos)),
                SInt32(GetBE32(file.data(), pos + 8)), pos};
    out.push_back(c);
    pos += 12 + size_t(c.size);
  }
  return out;
}
