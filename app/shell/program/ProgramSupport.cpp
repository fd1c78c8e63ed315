// The program's command-line documents and script commands.
#include "ProgramSupport.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "AEvent.h"
#include "AppMenus.h"
#include "Menus.h"
#include "Processes.h"

namespace {

// The high byte comes first: 0x6D656E75 gives "menu".
std::string Code(UInt32 code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

// Looks at least once, even with no time to wait. The step of 0.05 matches the 50000 microsecond
// sleep, so waitSeconds 0.1 gives three tries; time spent in the lookups is not counted.
bool FindApplication(double waitSeconds, pid_t* pid) {
  for (double waited = 0;; waited += 0.05) {
    ProcessSerialNumber psn;
    if (FindProcessBySignature(kTalvaneSignature, &psn) == noErr && GetProcessPID(&psn, pid) == noErr) return true;
    if (waited >= waitSeconds) return false;
    usleep(50000);
  }
}

// The direct object: a list of the documents' FSSpecs.
OSErr PutDocuments(AppleEvent* event, const std::vector<std::string>& paths) {
  AEDescList list;
  OSErr err = AECreateList(nullptr, 0, false, &list);
  if (err != noErr) return err;
  // One path that cannot be resolved ends the loop with its error, and the caller then sends
  // nothing. The list is disposed either way.
  for (const std::string& path : paths) {
    FSSpec spec;
    if ((err = FSSpecFromHostPath(path, &spec)) != noErr) break;
    UInt8 wire[kFSSpecWireSize];
    PackFSSpec(spec, wire);
    if ((err = AEPutPtr(&list, 0, typeFSS, wire, kFSSpecWireSize)) != noErr) break;
  }
  if (err == noErr) err = AEPutParamDesc(event, keyDirectObject, &list);
  AEDisposeDesc(&list);
  return err;
}

}  // namespace

// Two results: the return value says whether the event could be built, sent and replied to, while
// `*answer` is the error number in the application's reply, 0 when the reply has none.
OSErr SendToTalvane(AEEventID eventID, const std::vector<std::string>& paths, bool noStart, double waitSeconds,
                    SInt32* answer) {
  *answer = 0;
  pid_t pid = 0;
  if (!FindApplication(waitSeconds, &pid)) return procNotFound;
  AEAddressDesc target;
  SInt32 p = pid;
  OSErr err = AECreateDesc(typeKernelProcessID, &p, sizeof p, &target);
  if (err != noErr) return err;
  AppleEvent event, reply;
  // Both start as null descriptors so that the disposals at the end hold good even when a step
  // between fails.
  AEInitializeDesc(&event);
  AEInitializeDesc(&reply);
  err = AECreateAppleEvent(kCoreEventClass, eventID, &target, kAutoGenerateReturnID, kAnyTransactionID, &event);
  if (err == noErr && !paths.empty()) err = PutDocuments(&event, paths);
  if (err == noErr && noStart) {
    const SInt32 one = 1;
    err = AEPutParamPtr(&event, keyNoStart, typeSInt32, &one, sizeof one);
  }
  // Waits for the reply for at most 600 ticks, about ten seconds.
  if (err == noErr) err = AESend(&event, &reply, kAEWaitReply, kAENormalPriority, 600, nullptr, nullptr);
  if (err == noErr &&
      AEGetParamPtr(&reply, keyErrorNumber, typeSInt32, nullptr, answer, sizeof *answer, nullptr) != noErr)
    *answer = 0;
  AEDisposeDesc(&reply);
  AEDisposeDesc(&event);
  AEDisposeDesc(&target);
  return err;
}

// Short text is padded with spaces, so "abc" gives 'abc ', and anything past four bytes is
// ignored. The UInt8 cast keeps a byte above 127 from spreading its sign into the higher bytes.
OSType FourCCFromText(const std::string& text) {
  OSType code = 0;
  for (size_t i = 0; i < 4; ++i) code = (code << 8) | UInt8(i < text.size() ? text[i] : ' ');
  return code;
}

OSErr FSSpecFromHostPath(const std::string& path, FSSpec* spec) {
  char absolute[PATH_MAX];
  // Makes a relative path absolute and resolves links. It needs an existing file, so a missing one
  // ends here as fnfErr.
  if (realpath(path.c_str(), absolute) == nullptr) return fnfErr;
  FSRef ref;
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(absolute), &ref, nullptr);
  if (err == noErr) err = FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr);
  return err;
}

// Only queues the open event. False means the path did not resolve, and then neither the queue nor
// the flag is touched.
bool QueueOpenDocumentPath(const std::string& path) {
  FSSpec spec;
  if (FSSpecFromHostPath(path, &spec) != noErr) return false;
  AddEventToQueueWithFSSpec(kOpenDocEvent, &spec, 0);
  gOdocArrivedFlag = true;
  return true;
}

std::string MenuBarText() {
  UpdateMenus();  // as before the menus are shown
  std::string out;
  for (MenuRef menu : GetMenuBarMenus()) {
    // Item 0 stands for the menu itself; its items count from 1.
    out += "menu " + std::to_string(GetMenuID(menu)) + (IsMenuItemEnabled(menu, 0) ? "" : " disabled") + "\n";
    for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) {
      out += "  item " + std::to_string(i) + " <" + GetMenuItemTextUTF8(menu, i) + ">";
      UInt16 key = 0;
      GetItemCmd(menu, i, &key);
      if (key != 0) out += std::string(" key ") + char(key);
      MenuCommand command = 0;
      if (GetMenuItemCommandID(menu, i, &command) == noErr && command != 0) out += " command '" + Code(command) + "'";
      if (!IsMenuItemEnabled(menu, i)) out += " disabled";
      UInt16 mark = 0;
      GetItemMark(menu, i, &mark);
      if (mark != 0) out += " mark " + std::to_string(mark);
      out += "\n";
    }
  }
  return out;
}

// The listing is appended to `*output`, which may be null; `error` may not be null when the
// command is unknown. "menus" with a further word is unknown too.
bool ProgramScriptCommand(const std::vector<std::string>& words, std::string* output, std::string* error) {
  if (words.size() == 1 && words[0] == "menus") {
    if (output != nullptr) *output += MenuBarText();
    return true;
  }
  *error = "unknown command " + (words.empty() ? std::string() : words[0]);
  return false;
}
