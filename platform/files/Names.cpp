// Names: HFS names to host bytes, HFS+ equality, and the case-insensitive
// lookup that follows an exact miss.
#include <dirent.h>

#include <cstring>

#include "FilesInternal.h"
#include "Metadata.h"
#include "TextUtils.h"
#include "UnicodeUtilities.h"

namespace {

// Appends the HFS+ folded units of host-name bytes to *out (ignorables dropped).
void FoldedUnits(std::string_view bytes, std::u16string* scratch, std::u16string* out) {
  scratch->clear();
  out->clear();
  UTF8ToUTF16Escaped(bytes.data(), bytes.size(), scratch);
  for (char16_t u : *scratch) {
    const UniChar f = HFSFoldUnit(UniChar(u));
    if (f != 0) out->push_back(char16_t(f));
  }
}

}  // namespace

OSErr HostNameFromUnits(const UniChar* units, UniCharCount count, std::string* out) {
  if (count > 0 && !units) return paramErr;
  if (count == 0) return bdNamErr;
  if (count > 255) return errFSNameTooLong;
  HFSUniStr255 name;
  name.length = UInt16(count);
  std::memcpy(name.unicode, units, count * sizeof(UniChar));
  return HFSUniStr255ToHostName(name, out);
}

bool HFSNamesEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::u16string scratch, fa, fb;
  FoldedUnits(a, &scratch, &fa);
  FoldedUnits(b, &scratch, &fb);
  return fa == fb;
}

bool IsHiddenName(std::string_view name, bool atVolumeRoot) {
  if (name.size() > 2 && name[0] == '.' && name[1] == '_') return true;  // sidecar
  return atVolumeRoot && name == kCatalogStoreName;
}

OSErr FindNameInFolder(const std::string& dirPath, const std::string& name, std::string* found) {
  DIR* d = opendir(dirPath.c_str());
  if (!d) return LastErrno();
  std::u16string scratch, target, candidate;
  FoldedUnits(name, &scratch, &target);
  OSErr err = fnfErr;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if ((n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) || IsHiddenName(n, true))
      continue;
    if (name == n) {  // the exact name always wins over a folded match
      *found = n;
      err = noErr;
      break;
    }
    FoldedUnits(n, &scratch, &candidate);
    // Two names HFS+ holds equal can both exist here: take the lowest, always.
    if (candidate == target && (err != noErr || *found > n)) {
      *found = n;
      err = noErr;  // keep looking for an exact match
    }
  }
  closedir(d);
  return err;
}
