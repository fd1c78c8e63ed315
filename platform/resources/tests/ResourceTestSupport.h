// Shared helpers of the resource tests: a sandbox folder and files written
// from images.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ResourceFile.h"

// A fresh folder under the temp folder, removed with everything in it.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvane-res-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    EXPECT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Path(const std::string& leaf) const { return root_ + "/" + leaf; }
  const std::string& Root() const { return root_; }
  // Names in the folder, for checking that no temporary file was left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string root_;
};

inline std::vector<UInt8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UInt8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<UInt8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Pascal-string resource data for 'STR '.
inline std::vector<UInt8> PStr(const std::string& s) {
  std::vector<UInt8> v{UInt8(s.size())};
  v.insert(v.end(), s.begin(), s.end());
  return v;
}

// 'STR#' data: count, then the Pascal strings.
inline std::vector<UInt8> StrList(const std::vector<std::string>& items) {
  std::vector<UInt8> v{UInt8(items.size() >> 8), UInt8(items.size())};
  for (const std::string& s : items) {
    std::vector<UInt8> p = PStr(s);
    v.insert(v.end(), p.begin(), p.end());
  }
  return v;
}

// Writes a data-fork resource file with the given (type, id, data) resources.
struct Res {
  ResType type;               // resource type
  ResID id;                   // resource ID
  std::vector<UInt8> data;    // resource bytes
};
inline void WriteResourceFile(const std::string& path, const std::vector<Res>& resources) {
  ResourceFileImage image;
  for (const Res& r : resources) {
    ResourceFileEntry e;
    e.id = r.id;
    e.data = r.data;
    bool placed = false;
    for (ResourceFileType& t : image.types) {
      if (t.type == r.type) {
        t.entries.push_back(e);
        placed = true;
      }
    }
    if (!placed) image.types.push_back({r.type, {e}});
  }
  std::vector<UInt8> bytes;
  ASSERT_EQ(SerializeResourceFile(image, &bytes), noErr);
  WriteBytes(path, bytes);
}
