// The Navigation step of the filter dialogs.
#include "FilterChooser.h"

#include <cstring>
#include <string>

#include "CFString.h"
#include "CarbonEvents.h"
#include "DebugLog.h"
#include "FilterDialogUtils.h"
#include "Navigation.h"

namespace filter_chooser {

void LogNavError(const char* line, OSStatus err) {
  if (line != nullptr) LogMessage(kLogClassError, line, err);
}

}  // namespace filter_chooser

// Folders always get the package flags, files only with Option. Several folders without Option
// give 0x80 | 0x1000 | 0x2000 = 0x3080, and Option makes that 0x3180; several files give 0x80
// alone, or 0x3180 with Option.
UInt32 FilterChooserFlags(ChooserKind kind, bool several, UInt32 modifiers) {
  UInt32 flags = several ? UInt32(kChooserAllowMultiple) : 0u;
  const bool option = (modifiers & optionKey) != 0;
  if (kind == ChooserKind::kFolders) {
    flags |= kChooserSupportPackages | kChooserOpenPackages;
    if (option) flags |= kChooserAllowInvisible;
  } else if (option) {
    flags |= kChooserAllowInvisible | kChooserSupportPackages | kChooserOpenPackages;
  }
  return flags;
}

// The list is emptied first, so a Cancel or a failing step, both -1, leaves no items from an
// earlier run. A result of 0 can still come with an empty list, when none of the selected items
// could be read.
SInt32 RunFilterChooser(ChooserKind kind, bool several, const char* startPath, const ChooserLogLines& lines,
                        std::vector<ChosenItem>* items) {
  using namespace filter_chooser;
  items->clear();
  NavDialogCreationOptions options{};
  (void)NavGetDefaultDialogCreationOptions(&options);
  std::string label = IndStringOr(740, 2, 2);
  CFStringRef labelCF = CFStringCreateWithCString(nullptr, label.c_str(), kCFStringEncodingUTF8);
  options.actionButtonLabel = labelCF;
  // The flags are added to the defaults fetched above. The modifier keys are read once, here, so
  // pressing Option after the dialog is up does not change them.
  options.optionFlags |= FilterChooserFlags(kind, several, GetCurrentKeyModifiers());
  NavDialogRef dialog = nullptr;
  OSStatus err = kind == ChooserKind::kFiles
                     ? NavCreateChooseFileDialog(&options, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog)
                     : NavCreateChooseFolderDialog(&options, nullptr, nullptr, nullptr, &dialog);
  // Released before the error check, so the label is freed on the failing path as well.
  if (labelCF) CFRelease(labelCF);
  if (err != noErr) {
    LogNavError(lines.create, err);
    return -1;
  }
  if (startPath != nullptr && startPath[0] != 0)
    (void)NavCustomControl(dialog, kNavCtlSetLocation, const_cast<char*>(startPath));
  err = NavDialogRun(dialog);
  if (err != noErr) {
    LogNavError(lines.run, err);
    NavDialogDispose(dialog);
    return -1;
  }
  // To the caller a Cancel looks like a failure, but it is not logged.
  if (NavDialogGetUserAction(dialog) != kNavUserActionChoose) {
    NavDialogDispose(dialog);
    return -1;
  }
  NavReplyRecord reply{};
  err = NavDialogGetReply(dialog, &reply);
  if (err != noErr) {
    LogNavError(lines.reply, err);
    NavDialogDispose(dialog);
    return -1;
  }
  // Stays 0 when counting fails; the loop is then skipped and the reply is still disposed of.
  long count = 0;
  (void)AECountItems(&reply.selection, &count);
  // Apple event lists count from 1.
  for (long i = 1; i <= count; ++i) {
    char path[4096];
    Size size = 0;
    AEKeyword key = 0;
    DescType type = 0;
    if (AEGetNthPtr(&reply.selection, i, typeFileURL, &key, &type, path, sizeof path - 1, &size) != noErr) continue;
    path[size] = 0;
    ChosenItem item{};
    FSCatalogInfo info{};
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &item.ref, nullptr) != noErr) continue;
    if (FSGetCatalogInfo(&item.ref, kFSCatInfoVolume | kFSCatInfoParentDirID | kFSCatInfoNodeID |
                                        kFSCatInfoFinderInfo,
                         &info, &item.name, nullptr, nullptr) != noErr)
      continue;
    item.vRefNum = info.volume;
    item.parentDirID = info.parentDirID;
    item.nodeID = info.nodeID;
    // The catalog record holds the Finder information as plain bytes; this guarantees that the
    // copy does not read past them.
    static_assert(sizeof item.finderInfo <= sizeof info.finderInfo);
    std::memcpy(&item.finderInfo, info.finderInfo, sizeof item.finderInfo);
    items->push_back(item);
  }
  (void)NavDisposeReply(&reply);
  NavDialogDispose(dialog);
  return 0;
}
