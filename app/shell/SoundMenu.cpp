// The sound menu and sound playback.
#include "SoundMenu.h"

#include <canberra.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "CFString.h"
#include "DebugLog.h"
#include "Folders.h"
#include "MachineRoot.h"
#include "QuickDraw.h"
#include "TextUtils.h"

namespace {

// Meaningful only while gUserSoundsFound is true; BuildSoundMenu sets the two together.
FSRef gUserSoundsFolder{};
bool gUserSoundsFound = false;
SoundPlayer gPlayer = nullptr;

// The ".aiff" items of a folder in its iteration order: Unicode name and ref.
struct SoundItem {
  HFSUniStr255 name;
  FSRef ref;
};
// A folder that cannot be opened gives an empty list, so callers see no difference between a
// missing folder and one without sounds.
std::vector<SoundItem> SoundItems(const FSRef* folder) {
  std::vector<SoundItem> items;
  FSIterator iterator = nullptr;
  if (FSOpenIterator(folder, kFSIterateFlat, &iterator) != noErr) return items;
  for (;;) {
    ItemCount count = 0;
    SoundItem item{};
    const OSErr err = FSGetCatalogInfoBulk(iterator, 1, &count, nullptr, kFSCatInfoNone, nullptr,
                                           &item.ref, nullptr, &item.name);
    // The item is looked at before the error, because the bulk call may deliver the last item
    // together with its end-of-folder error.
    if (count == 1 && HasAiffSuffix(&item.name)) items.push_back(item);
    if (err != noErr || count == 0) break;
  }
  (void)FSCloseIterator(iterator);
  return items;
}

// The name as UTF-8 (the file system's names are Unicode).
std::string Utf8(const HFSUniStr255& name) {
  CFStringRef s = CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
  std::string out;
  if (s != nullptr) {
    // Large enough for any file name: 255 UTF-16 units take at most 765 bytes in UTF-8.
    char buffer[1024];
    if (CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8)) out = buffer;
    CFRelease(s);
  }
  return out;
}

// The Pascal (MacRoman) form of a file name, as an FSSpec holds it.
bool PascalName(const HFSUniStr255& name, Str255 out) {
  CFStringRef s = CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
  if (s == nullptr) return false;
  // Fails for a name that MacRoman cannot express; FindSoundInFolder then passes over that file.
  const bool ok = CFStringGetPascalString(s, out, 256, kCFStringEncodingMacRoman);
  CFRelease(s);
  return ok;
}

// The folder is looked up below the machine root through MachinePath, not at the literal path. A
// plain file in its place is reported as dirNFErr.
OSErr SystemSoundsRef(FSRef* ref) {
  Boolean isDir = false;
  const std::string path = MachinePath(kSystemSoundsFolder);
  const OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, &isDir);
  if (err == noErr && !isDir) return dirNFErr;
  return err;
}

// The connection is opened at the first sound and kept for later ones. If opening fails, `failed`
// stays set for the rest of the run, so later sounds log one line and return without trying again.
void PlayThroughCanberra(const std::string& themeName, const std::string& path, Boolean playThrough) {
  static ca_context* context = nullptr;
  static bool failed = false;
  if (failed) {
    LogMessage(kLogClassProgress, "Sound: no sound device; the sound is not played.");
    return;
  }
  if (context == nullptr) {
    int err = ca_context_create(&context);
    if (err == CA_SUCCESS) err = ca_context_open(context);
    if (err != CA_SUCCESS) {
      // Creation can succeed and opening still fail, so a context may exist here that has to be
      // destroyed.
      if (context != nullptr) ca_context_destroy(context);
      context = nullptr;
      failed = true;
      LogCStrings(ca_strerror(err), nullptr, nullptr);
      LogMessage(kLogClassProgress, "Sound: no sound device (^v1); the sound is not played.");
      return;
    }
  }
  // The same number is used to start, query and cancel the sound, so that the wait below concerns
  // this sound only.
  constexpr uint32_t kSoundID = 1;
  int err = ca_context_play(context, kSoundID, CA_PROP_EVENT_ID, themeName.c_str(),
                            CA_PROP_MEDIA_FILENAME, path.c_str(), nullptr);
  if (err != CA_SUCCESS) {
    LogCStrings(ca_strerror(err), themeName.c_str(), nullptr);
    LogMessage(kLogClassProgress, "Sound: '^v2' not played (^v1).");
    return;
  }
  // The main thread waits for the sound, a minute at most.
  for (int waited = 0; waited < 6000; ++waited) {
    // Each round sleeps 10 ms, and 6000 rounds make the 60 seconds. A failed query counts as
    // finished, so a lost sound service does not hold the main thread.
    int playing = 0;
    if (ca_context_playing(context, kSoundID, &playing) != CA_SUCCESS || !playing) return;
    // A press of the mouse button cuts the sound short within about one round, unless the caller
    // asked for it to play through.
    if (!playThrough && Button()) {
      (void)ca_context_cancel(context, kSoundID);
      return;
    }
    ::usleep(10000);
  }
  (void)ca_context_cancel(context, kSoundID);
}

}  // namespace

// The comparison is exact, including case: "Glass" gives "complete", while "glass" falls through
// to "bell".
std::string SoundThemeName(const std::string& soundName) {
  static const struct {
    const char* name;
    const char* theme;
  } kThemes[] = {
      {"Basso", "dialog-error"},       {"Blow", "message-new-instant"}, {"Bottle", "bell"},
      {"Frog", "dialog-warning"},      {"Funk", "dialog-error"},        {"Glass", "complete"},
      {"Hero", "complete"},            {"Morse", "message"},            {"Ping", "message-new-email"},
      {"Pop", "button-pressed"},       {"Purr", "dialog-information"},  {"Sosumi", "dialog-warning"},
      {"Submarine", "message-new-instant"}, {"Tink", "bell"},
  };
  for (const auto& t : kThemes)
    if (soundName == t.name) return t.theme;
  return "bell";
}

void SetSoundPlayer(SoundPlayer player) { gPlayer = player; }

void ResetSoundFolders() {
  gUserSoundsFolder = FSRef{};
  gUserSoundsFound = false;
}

Boolean HasAiffSuffix(const HFSUniStr255* name) {
  static const UniChar kAiff[] = {'.', 'a', 'i', 'f', 'f'};
  // Keeps the subtraction in the next line from pointing before the start of the name.
  if (name->length < 5) return false;
  return std::memcmp(name->unicode + name->length - 5, kAiff, sizeof kAiff) == 0;
}

void StripAiffSuffix(Str255 name) {
  // Only the length byte changes. "Glass.aiff" has length 10, bytes 6 to 10 match, and the length
  // becomes 5.
  if (name[0] >= 5 && std::memcmp(name + 1 + name[0] - 5, ".aiff", 5) == 0) name[0] = UInt8(name[0] - 5);
}

void AddSoundsFromFolder(const FSRef* folder, MenuRef menu) {
  for (const SoundItem& item : SoundItems(folder)) {
    static const unsigned char kTemp[] = "\x04temp";
    AppendMenuItemText(menu, kTemp);
    // The text is set afterwards so that no character of it acts on the menu.
    HFSUniStr255 name = item.name;
    // Cannot go below zero, since SoundItems lets through only names that passed HasAiffSuffix.
    name.length = UInt16(name.length - 5);
    // The new item was appended at the end, so CountMenuItems is its index.
    CFStringRef text = CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
    if (text != nullptr) {
      (void)SetMenuItemTextWithCFString(menu, CountMenuItems(menu), text);
      CFRelease(text);
    }
  }
}

void BuildSoundMenu(MenuRef menu) {
  FSRef system;
  // Without the system folder the function ends here, and the user's folder is neither listed nor
  // noted.
  if (SystemSoundsRef(&system) != noErr) return;
  AddSoundsFromFolder(&system, menu);
  FSRef prefs, library, sounds;
  FSCatalogInfo info{};
  static const UniChar kSounds[] = {'S', 'o', 'u', 'n', 'd', 's'};
  if (FSFindFolder(kUserDomain, kPreferencesFolderType, true, &prefs) != noErr) return;
  // Asks for the parent of the Preferences folder, in which "Sounds" is then looked up; the 6 in
  // that call is the length of kSounds.
  if (FSGetCatalogInfo(&prefs, kFSCatInfoNone, &info, nullptr, nullptr, &library) != noErr) return;
  if (FSMakeFSRefUnicode(&library, 6, kSounds, 0, &sounds) != noErr) return;
  // Noted only after every lookup has succeeded, so FindSoundFile never searches a half-made
  // reference.
  gUserSoundsFolder = sounds;
  gUserSoundsFound = true;
  AddSoundsFromFolder(&sounds, menu);
}

Boolean FindSoundInFolder(const FSRef* folder, ConstStr255Param fileName, FSRef* file) {
  for (const SoundItem& item : SoundItems(folder)) {
    Str255 itemName;
    // The flags make the comparison respect case but ignore diacritical marks.
    if (PascalName(item.name, itemName) && EqualString(fileName, itemName, true, false)) {
      *file = item.ref;
      return true;
    }
  }
  return false;
}

Boolean FindSoundFile(ConstStr255Param fileName, FSRef* file) {
  FSRef system;
  if (SystemSoundsRef(&system) != noErr) return false;
  // The system folder wins when both folders hold a file of the same name.
  if (FindSoundInFolder(&system, fileName, file)) return true;
  return gUserSoundsFound && FindSoundInFolder(&gUserSoundsFolder, fileName, file);
}

void PlaySoundByName(ConstStr255Param name, Boolean playThrough) {
  Str255 fileName;
  // Leaves room for the ending in a Pascal string of at most 255 bytes: a name of 253 is cut to
  // 250, and "Glass" becomes "Glass.aiff" with length 10.
  const size_t n = std::min<size_t>(name[0], 255 - 5);
  std::memcpy(fileName + 1, name + 1, n);
  std::memcpy(fileName + 1 + n, ".aiff", 5);
  fileName[0] = UInt8(n + 5);
  FSRef file;
  // A name that is not found plays nothing and reports nothing.
  if (FindSoundFile(fileName, &file)) PlaySoundFile(&file, playThrough);
}

void PlaySoundFile(const FSRef* file, Boolean playThrough) {
  UInt8 path[4096];
  HFSUniStr255 name;
  if (FSRefMakePath(file, path, sizeof path) != noErr ||
      FSGetCatalogInfo(file, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) != noErr)
    return;
  // Drops the ending to get the name that SoundThemeName knows: "Glass.aiff" becomes "Glass" and
  // plays as "complete". A name under five units becomes empty instead of wrapping round to a huge
  // length.
  name.length = UInt16(name.length >= 5 ? name.length - 5 : 0);
  const std::string hostPath(reinterpret_cast<const char*>(path));
  const std::string theme = SoundThemeName(Utf8(name));
  (gPlayer != nullptr ? gPlayer : PlayThroughCanberra)(theme, hostPath, playThrough);
}
