// The preview's access to the scan's arrays: records by index without the
// logging accessors (callers check the index), counts that take a missing
// array as empty, and names as UTF-8.
#pragma once

#include <string>

#include "FileArray.h"
#include "FolderArray.h"
#include <cstddef>
#include <cstring>

#include "FilesToCopy2.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "Resources.h"

namespace ftc {

inline SInt32 FolderCount(const FolderArray* f) {
  return f != nullptr && f->block != nullptr ? FolderHeader(f)->count : 0;
}
inline SInt32 FileCount(const FileArray* f) {
  return f != nullptr && f->block != nullptr ? FileHeader(f)->filledFileEntries : 0;
}
inline bool ValidFolder(const FolderArray* f, SInt32 i) { return i >= 0 && i < FolderCount(f); }
inline bool ValidFile(const FileArray* f, SInt32 i) { return i >= 0 && i < FileCount(f); }
inline FolderRecord* Fo(FolderArray* f, SInt32 i) {
  return reinterpret_cast<FolderRecord*>(f->block + sizeof(FolderArrayHeader)) + i;
}
inline FileRecord* Fi(FileArray* f, SInt32 i) {
  return reinterpret_cast<FileRecord*>(f->block + sizeof(FileArrayHeader)) + i;
}
inline FolderRecord* FolderOrNull(FolderArray* f, SInt32 i) { return ValidFolder(f, i) ? Fo(f, i) : nullptr; }
inline FileRecord* FileOrNull(FileArray* f, SInt32 i) { return ValidFile(f, i) ? Fi(f, i) : nullptr; }
inline bool Deleted(const FolderRecord* f) { return (f->flags1 & kFolder1Delete) != 0; }
inline std::string Utf8(const HFSUniStr255* name) {
  char buf[1024];
  return std::string(buf, UniStrToUTF8Bytes(name, buf, sizeof buf));
}

// Sets a folder's skip as a command decides it (the decision stands for
// the run).
inline void SetFolderSkip(FilesToCopyState* st, FolderRecord* f, UInt8 skip) {
  f->skip = skip;
  const ptrdiff_t i = f - Fo(st->folders, 0);
  if (i >= 0 && size_t(i) < st->quietSkip.size()) st->quietSkip[size_t(i)] = 0;
}

// Item `index` of string list `list`; empty when missing.
inline std::string IndString(SInt16 list, SInt16 index) {
  Str255 s;
  s[0] = 0;
  GetIndString(s, list, index);
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}
// `text` with ^0 and ^1 replaced.
inline std::string Substitute(std::string text, const std::string& p0, const std::string& p1) {
  for (size_t at = 0; (at = text.find("^0", at)) != std::string::npos; at += p0.size()) text.replace(at, 2, p0);
  for (size_t at = 0; (at = text.find("^1", at)) != std::string::npos; at += p1.size()) text.replace(at, 2, p1);
  return text;
}
// A count with the thousands separators.
inline std::string WithSeparators(SInt32 n) {
  Str255 s;
  const std::string digits = std::to_string(n);
  s[0] = UInt8(digits.size());
  std::memcpy(s + 1, digits.data(), digits.size());
  AddThousandsSeparators(s);
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

}  // namespace ftc
