// The folder, document-or-application and file choosers.
#include "NavDialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "CFString.h"
#include "DebugLog.h"
#include "FilesClassic.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "Navigation.h"
#include "Resources.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

namespace {

// STR# 740 item 2, the choosers' action button.
CFStringRef ActionLabel() {
  // GetIndString leaves an empty string when the list or item is missing, so the built-in "Choose"
  // is the fallback. Either way the caller owns the label and releases it.
  Str255 text;
  GetIndString(text, 740, 2);
  if (text[0] == 0) return CFStringCreateWithCString(nullptr, "Choose", kCFStringEncodingUTF8);
  return CFStringCreateWithPascalString(nullptr, text, kCFStringEncodingMacRoman);
}

// An empty result stands for "no path", which SelectFolder and UserChooseAnyDocOrApp test before
// they set a start location.
std::string HostPath(const FSRef* ref) {
  UInt8 path[4096];
  return FSRefMakePath(ref, path, sizeof path) == noErr ? std::string(reinterpret_cast<char*>(path)) : "";
}

// Runs the chooser: the chosen host paths in the reply's order (none when
// cancelled); the failing call's error in *err.
std::vector<std::string> RunAndReply(NavDialogRef dialog, OSStatus* err, const char* runLog, const char* replyLog) {
  // An empty list can mean a cancel, a failed call or a reply without readable items; only *err
  // tells a failure from the rest.
  std::vector<std::string> chosen;
  *err = NavDialogRun(dialog);
  if (*err != noErr) {
    LogMessage(kLogClassError, runLog, *err);
    return chosen;
  }
  // A cancel returns with *err still noErr, which lets UserChooseAnyDocOrApp answer 1 instead of
  // an error byte.
  if (NavDialogGetUserAction(dialog) != kNavUserActionChoose) return chosen;
  NavReplyRecord reply{};
  *err = NavDialogGetReply(dialog, &reply);
  if (*err != noErr) {
    // A caller that passes no replyLog gets the error in *err but no log line.
    if (replyLog != nullptr) LogMessage(kLogClassError, replyLog, *err);
    return chosen;
  }
  long count = 0;
  if (reply.validRecord && AECountItems(&reply.selection, &count) == noErr) {
    // Apple event lists count from 1, so the last item is `count` itself.
    for (long i = 1; i <= count; ++i) {
      char path[4096];
      Size size = 0;
      DescType type = 0;
      AEKeyword key = 0;
      // An item that cannot be read is passed over, so places in `chosen` need not match the
      // reply's indexes.
      if (AEGetNthPtr(&reply.selection, i, typeFileURL, &key, &type, path, sizeof path - 1, &size) != noErr) continue;
      path[size] = 0;
      // The path is copied into a string here, so it outlives the reply disposed of below.
      chosen.emplace_back(path);
    }
  }
  (void)NavDisposeReply(&reply);
  return chosen;
}

// Goes from path to ref to spec. The catalog call asks for no info fields and serves only to fill
// the spec; if it fails, *ref is already set, so callers must check the error before using either.
OSErr SpecOf(const std::string& path, FSSpec* spec, FSRef* ref) {
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, nullptr);
  if (err == noErr) err = FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr);
  return err;
}

}  // namespace

// dirID and vRefNum are written without a test and must not be null; the other pointers may be.
// Every output is written after the last check that can fail, so an early return leaves the
// caller's values alone.
Boolean SelectFolder(FolderPathHandle* folderPath, UInt32* volumeID, UInt32* creationDate, UInt32* dirID,
                     FSVolumeRefNum* vRefNum, SInt16 purpose) {
  std::string start;
  // The stored reference needs all three parts to be found again. With one missing, or a null
  // handle, `start` stays empty and the chooser opens at its own default place.
  if (folderPath != nullptr && volumeID != nullptr && creationDate != nullptr && *folderPath != nullptr) {
    UInt32 startDir = 0;
    FSVolumeRefNum startVolume = 0;
    FSRef startRef;
    if (FindUniDirectory(*folderPath, *volumeID, *creationDate, &startDir, &startVolume, &startRef))
      start = HostPath(&startRef);
  }
  NavDialogCreationOptions options{};
  if (NavGetDefaultDialogCreationOptions(&options) != noErr) return false;
  CFStringRef label = ActionLabel();
  options.actionButtonLabel = label;
  // The key lets Navigation Services keep separate remembered settings for each purpose; a purpose
  // other than 1 or 2, say 3, gets key 0.
  options.preferenceKey = purpose == 1 ? kSelectFolderKey1 : purpose == 2 ? kSelectFolderKey2 : 0;
  NavDialogRef dialog = nullptr;
  OSStatus err = NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &dialog);
  // Released before the error check, so that the failing path gives the label up too.
  if (label != nullptr) CFRelease(label);
  if (err != noErr) {
    LogMessage(kLogClassError, "SelectFolder:SelectFolder: ERROR ^1 from 'NavCreateChooseFolderDialog'.", err);
    return false;
  }
  // The location has to be set before RunAndReply, which does not return until the user has
  // finished with the dialog.
  if (!start.empty()) (void)NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(start.c_str()));
  const std::vector<std::string> chosen =
      RunAndReply(dialog, &err, "SelectFolder:SelectFolder: ERROR ^1 from 'NavDialogRun'.", nullptr);
  NavDialogDispose(dialog);
  // Cancel and failure end alike here; a failed run was already logged in RunAndReply.
  if (chosen.empty()) return false;
  FSRef ref;
  Boolean isDir = false;
  FSCatalogInfo info{};
  // The path is checked again after the dialog: it must still resolve, be a directory and give its
  // volume and node ID.
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(chosen[0].c_str()), &ref, &isDir) != noErr || !isDir ||
      FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr) != noErr)
    return false;
  FolderPathHandle newPath = nullptr;
  // The new reference is built before anything is written, because this is the last step that can
  // fail.
  if (folderPath != nullptr && MakeFolderPathFSRef(&newPath, &ref) != noErr) return false;
  *dirID = info.nodeID;
  *vRefNum = info.volume;
  if (folderPath != nullptr) {
    // The old handle is given up only now that its replacement exists, so *folderPath must hold
    // null or a handle the caller owns. Copies of the old handle are invalid afterwards.
    DisposeHandle(*folderPath);
    *folderPath = newPath;
  }
  if (volumeID != nullptr) *volumeID = MakeUniqueVolumeID(info.volume);
  if (creationDate != nullptr) *creationDate = GetVolumeCreationDate(info.volume);
  return true;
}

// Answers with one byte: an error is cut to its low 8 bits, so fnfErr (-43) comes back as 213. The
// outputs are written only on the way to 0.
UInt8 UserChooseAnyDocOrApp(AliasHandle alias, AliasHandle* newAlias, UInt32 preferenceKey, FSRef* fsRef) {
  std::string start;
  if (alias != nullptr) {
    FSRef target;
    Boolean changed = false;
    // An alias that no longer resolves is not an error; the chooser then opens without a start
    // location.
    if (FSResolveAlias(nullptr, alias, &target, &changed) == noErr) start = HostPath(&target);
  }
  NavDialogCreationOptions options{};
  OSStatus err = NavGetDefaultDialogCreationOptions(&options);
  if (err != noErr) return UInt8(err & 0xFF);
  CFStringRef label = ActionLabel();
  options.actionButtonLabel = label;
  options.preferenceKey = preferenceKey;
  NavDialogRef dialog = nullptr;
  err = NavCreateChooseObjectDialog(&options, nullptr, nullptr, nullptr, nullptr, &dialog);
  if (label != nullptr) CFRelease(label);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "ChooseDocument:UserChooseAnyDocOrApp: ERROR ^1 from 'NavCreateChooseObjectDialog'.", err);
    return UInt8(err & 0xFF);
  }
  if (!start.empty()) (void)NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(start.c_str()));
  const std::vector<std::string> chosen =
      RunAndReply(dialog, &err, "ChooseDocument:UserChooseAnyDocOrApp: ERROR ^1 from 'NavDialogRun'.",
                  "ChooseDocument:UserChooseAnyDocOrApp: ERROR ^1 from 'NavDialogGetReply'.");
  NavDialogDispose(dialog);
  // The error is tested before the empty list, since a failed run also leaves the list empty and
  // would otherwise pass for a cancel.
  if (err != noErr) return UInt8(err & 0xFF);
  if (chosen.empty()) return 1;
  FSRef ref;
  OSErr result = FSPathMakeRef(reinterpret_cast<const UInt8*>(chosen[0].c_str()), &ref, nullptr);
  AliasHandle made = nullptr;
  // The alias is made before either output is touched, so a failure here leaves both as they were.
  if (result == noErr) result = FSNewAlias(nullptr, &ref, &made);
  if (result != noErr) return UInt8(result & 0xFF);
  if (fsRef != nullptr) *fsRef = ref;
  // The caller becomes the owner of the new alias; a handle already in *newAlias is overwritten,
  // not disposed of. Without a taker the alias is disposed of here, or it would leak.
  if (newAlias != nullptr) *newAlias = made;
  else DisposeHandle(reinterpret_cast<Handle>(made));
  return 0;
}

// startSpec selects the mode. When it is given, the callback is not called, even if one was
// passed.
Boolean UserChooseFiles(ChosenFileProc callback, void* userData, FSSpec* startSpec, SInt16 openResourceID,
                        UInt32 extraFlags) {
  (void)openResourceID;  // the toolkit's chooser offers every file
  NavDialogCreationOptions options{};
  if (NavGetDefaultDialogCreationOptions(&options) != noErr) return false;
  // The flags are added to the defaults, so a caller can switch options on but cannot switch a
  // default one off.
  options.optionFlags |= extraFlags;
  CFStringRef label = ActionLabel();
  options.actionButtonLabel = label;
  NavDialogRef dialog = nullptr;
  OSStatus err = NavCreateChooseFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog);
  if (label != nullptr) CFRelease(label);
  if (err != noErr) return false;
  // The start is the folder parID on that volume; the spec's name plays no part.
  if (startSpec != nullptr && startSpec->vRefNum != 0) {
    FSRef folder;
    if (GetDirFSRef(startSpec->vRefNum, startSpec->parID, &folder) == noErr) {
      const std::string start = HostPath(&folder);
      (void)NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(start.c_str()));
    }
  }
  std::vector<std::string> chosen = RunAndReply(dialog, &err, "NavIntfc:UserChooseFiles: ERROR ^1 from 'NavDialogRun'", nullptr);
  NavDialogDispose(dialog);
  if (chosen.empty()) return false;
  // The list is not empty at this point, so this can only shorten it: of three chosen files the
  // first is kept.
  if (startSpec != nullptr) chosen.resize(1);  // one file only
  bool all = true;
  for (const std::string& path : chosen) {
    FSSpec spec{};
    FSRef ref;
    // One file that cannot be resolved does not stop the rest; they are still delivered and the
    // result turns false.
    if (SpecOf(path, &spec, &ref) != noErr) {
      all = false;
      continue;
    }
    // The callback gets a pointer to this pass's local spec, so it must copy what it wants to
    // keep.
    if (startSpec != nullptr) *startSpec = spec;
    else if (callback != nullptr) callback(userData, &spec);
  }
  return all;
}

void ChooseAnyDocument(FSSpec* fsSpec) {
  NavDialogCreationOptions options{};
  OSStatus err = NavGetDefaultDialogCreationOptions(&options);
  if (err != noErr) {
    LogMessage(kLogClassError, "NavIntfc:ChooseAnyDocument: ERROR ^1 from 'NavGetDefaultDialogCreationOptions'", err);
    return;
  }
  // The toolkit's chooser offers every file, as the type pop-up's all-files
  // entry does beside the compiled scripts.
  NavDialogRef dialog = nullptr;
  err = NavCreateChooseFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog);
  if (err != noErr) {
    LogMessage(kLogClassError, "NavIntfc:ChooseAnyDocument: ERROR ^1 from 'NavCreateGetFileDialog'", err);
    return;
  }
  const std::vector<std::string> chosen =
      RunAndReply(dialog, &err, "NavIntfc:ChooseAnyDocument: ERROR ^1 from 'NavDialogRun'",
                  "NavIntfc:ChooseAnyDocument: ERROR ^1 from 'NavDialogGetReply'");
  NavDialogDispose(dialog);
  if (chosen.empty()) return;
  // A local spec takes the lookup's result, so a failed lookup cannot leave *fsSpec half written.
  FSSpec spec{};
  FSRef ref;
  if (SpecOf(chosen[0], &spec, &ref) == noErr && fsSpec != nullptr) *fsSpec = spec;
}

// Walks from the folder up to the volume's root, putting each name in front of the text: "Sub",
// then "Folder:Sub", then "Volume:Folder:Sub".
void GetFolderPathString(FSVolumeRefNum vRefNum, UInt32 dirID, Str255 path, Str255 folderName, Str255 volumeName) {
  // The outputs are emptied first, so a folder that cannot be found gives empty strings. With a
  // null path the two names stay empty as well.
  if (folderName != nullptr) folderName[0] = 0;
  if (volumeName != nullptr) volumeName[0] = 0;
  if (path == nullptr) return;
  path[0] = 0;
  FSRef level;
  if (GetDirFSRef(vRefNum, SInt32(dirID), &level) != noErr) return;
  std::string text;
  bool cut = false;
  // The bound ends the walk even if the chain of parents never reaches a root.
  for (int depth = 0; depth < 4096; ++depth) {
    FSCatalogInfo info{};
    HFSUniStr255 name;
    FSRef parent;
    if (FSGetCatalogInfo(&level, kFSCatInfoParentDirID, &info, &name, nullptr, &parent) != noErr) break;
    Str255 pname;
    UniStrToPString(&name, pname);
    const std::string leaf(reinterpret_cast<char*>(pname + 1), pname[0]);
    // The first level is the folder itself. The extra byte copied is the Pascal length byte.
    if (depth == 0 && folderName != nullptr) std::memcpy(folderName, pname, size_t(pname[0]) + 1);
    // On HFS a volume's root directory has ID 2 and its parent is 1, so a parent of 1 or less
    // marks the root, whose name is the volume's.
    if (info.parentDirID <= 1 && volumeName != nullptr) std::memcpy(volumeName, pname, size_t(pname[0]) + 1);
    if (!cut) {
      const std::string next = text.empty() ? leaf : leaf + ":" + text;
      if (next.size() > 252) {
        text = "..." + std::string(":") + text;
        cut = true;
        // Once the text is cut, going further up serves only to find the volume's name.
        if (volumeName == nullptr) break;
      } else {
        text = next;
      }
    }
    if (info.parentDirID <= 1) break;
    level = parent;
  }
  // A text of exactly 252 bytes plus the four of "...:" makes 256, one more than a Str255 can
  // hold.
  if (text.size() > 255) text.resize(255);
  path[0] = UInt8(text.size());
  std::memcpy(path + 1, text.data(), text.size());
}
