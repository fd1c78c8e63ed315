// Ostrabel: the documents it is opened with are mount-description files. They
// arrive as one 'odoc' event (the files it was started with, or an event sent
// to it later); it handles each in turn and quits.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "AppleEvents.h"
#include "CarbonEvents.h"
#include "Files.h"
#include "Ostrabel.h"
#include "Processes.h"

namespace {

// The 'odoc' event this process would get for the files it was started with.
OSErr OpenStartFiles(int argc, char** argv) {
  AEDescList files;
  OSErr err = AECreateList(nullptr, 0, false, &files);
  if (err != noErr) return err;
  for (int i = 1; i < argc; ++i) {
    FSRef ref;
    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(argv[i]), &ref, nullptr) == noErr)
      (void)AEPutPtr(&files, 0, typeFSRef, &ref, sizeof ref);
  }
  ProcessSerialNumber self{0, kCurrentProcess};
  AEAddressDesc target;
  AppleEvent event, reply;
  AEInitializeDesc(&event);
  AEInitializeDesc(&reply);
  err = AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &target);
  if (err == noErr)
    err = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &target, kAutoGenerateReturnID,
                             kAnyTransactionID, &event);
  if (err == noErr) err = AEPutParamDesc(&event, keyDirectObject, &files);
  if (err == noErr) err = AEDispatchAppleEvent(&event, &reply);
  (void)AEDisposeDesc(&reply);
  (void)AEDisposeDesc(&event);
  (void)AEDisposeDesc(&target);
  (void)AEDisposeDesc(&files);
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  if (AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, NewAEEventHandlerUPP(DoAEOpenDoc),
                            nullptr, false) != noErr)
    return 1;
  if (argc > 1) {
    (void)OpenStartFiles(argc, argv);
    return 0;
  }
  char self[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0 || RegisterProcess("Ostrabel", FourCC("Ostr"), FourCC("APPL"), self) != noErr) return 1;
  RunApplicationEventLoop();
  UnregisterProcess();
  return 0;
}
