/*
 * Asks the Finder, or the desktop's file manager when no Finder runs, to eject a disk or show an
 * item, and switches off the ignore-ownership setting of a volume. Requests are built as Apple
 * events for a running Finder; the fallback turns the item into a path, then a file URI, and
 * passes it to gDesktop, whose default functions start a detached command. The ownership part has
 * no such fallback: it names the disk's property with nested object specifiers, reads it and
 * writes it only when it is on. There, descriptors are set to null first, so the common cleanup
 * works whichever step failed.
 */
#include "FinderEvents.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Aliases.h"
#include "DebugLog.h"
#include "FilesClassic.h"
#include "MacMemory.h"

namespace {

// Starts the program (an argument vector, no shell) and does not wait for it:
// it runs as a grandchild, so nothing is left to reap.
bool SpawnDetached(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // The middle child exits at once, so the wait below is short and the grandchild is no longer
    // this process's to reap. Success therefore means that the hand-over worked, not that the
    // program was found or did its job.
    if (fork() == 0) {
      // The copies made by dup2 don't carry the close-on-exec flag, so the program keeps them as
      // its standard streams while the extra descriptor closes.
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execvp(argv[0], argv.data());
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ShowItemsOverDBus(const std::vector<std::string>& uris) {
  // dbus-send reads an array of strings as one argument split at commas; the
  // URIs hold none (they are percent-encoded).
  std::string items = "array:string:";
  for (size_t i = 0; i < uris.size(); ++i) items += (i == 0 ? "" : ",") + uris[i];
  return SpawnDetached({"dbus-send", "--session", "--type=method_call",
                        "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                        "org.freedesktop.FileManager1.ShowItems", items, "string:"});
}

bool EjectWithGio(const std::string& mountPoint) {
  return SpawnDetached({"gio", "mount", "--eject", FileURIOfPath(mountPoint)});
}

DesktopFileManager gDesktop{ShowItemsOverDBus, EjectWithGio};

// The host path an alias names, or "".
std::string AliasPath(AliasHandle alias) {
  if (alias == nullptr) return {};
  FSRef target;
  Boolean changed = false;
  if (FSResolveAlias(nullptr, alias, &target, &changed) != noErr) return {};
  UInt8 path[4096] = {};
  if (FSRefMakePath(&target, path, sizeof path) != noErr) return {};
  return reinterpret_cast<const char*>(path);
}

OSErr PutAlias(AppleEvent* event, AEKeyword key, AliasHandle alias) {
  // The alias data is passed by raw pointer, so its relocatable block stays locked for as long as
  // the call reads it.
  HLock(reinterpret_cast<Handle>(alias));
  const OSErr err = AEPutParamPtr(event, key, typeAlias, *reinterpret_cast<Handle>(alias),
                                  GetHandleSize(reinterpret_cast<Handle>(alias)));
  HUnlock(reinterpret_cast<Handle>(alias));
  return err;
}

// The desktop's file manager answers a Finder event when no Finder runs.
OSErr SendToDesktop(AEEventID eventID, AliasHandle directObject) {
  // An alias that can't be resolved to a path gives fnfErr, and ioErr means the request could not
  // be handed over. With the default commands, noErr says nothing about the eject or display
  // itself, which goes on in another process.
  const std::string path = AliasPath(directObject);
  if (path.empty()) return fnfErr;
  if (eventID == kFinderPutAway)
    return gDesktop.ejectVolume != nullptr && gDesktop.ejectVolume(path) ? OSErr(noErr) : OSErr(ioErr);
  if (eventID == kFinderReveal)
    return gDesktop.showItems != nullptr && gDesktop.showItems({FileURIOfPath(path)}) ? OSErr(noErr)
                                                                                      : OSErr(ioErr);
  return errAEEventNotHandled;
}

// The Finder event asking for or setting the disk's ignore-ownership property.
OSErr CreateFinderDiskEvent(const HFSUniStr255* name, AEEventID eventID, AppleEvent* event) {
  ProcessSerialNumber psn{};
  OSErr err = MoreProcFindProcessBySignature(kFinderSignature, kFinderType, &psn);
  if (err != noErr) return err;
  AEAddressDesc target;
  AEInitializeDesc(&target);
  err = AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
  if (err == noErr)
    err = AECreateAppleEvent(kAECoreSuite, eventID, &target, kAutoGenerateReturnID, kAnyTransactionID,
                             event);
  AEDesc spec;
  AEInitializeDesc(&spec);
  if (err == noErr) err = CreateDiskPropertySpecifier(name, &spec);
  if (err == noErr) err = AEPutParamDesc(event, keyDirectObject, &spec);
  (void)MoreAEDisposeDesc(&spec);
  (void)MoreAEDisposeDesc(&target);
  if (err != noErr) (void)MoreAEDisposeDesc(event);
  return err;
}

// The reply's error number; a reply without one is no error.
OSErr GetReplyErrorNumber(const AppleEvent* reply) {
  SInt16 number = 0;
  DescType type = 0;
  Size size = 0;
  if (AEGetParamPtr(reply, keyErrorNumber, typeSInt16, &type, &number, sizeof number, &size) != noErr)
    return noErr;
  return number;
}

OSErr GetIgnoreOwnership(const HFSUniStr255* name, Boolean* ignores) {
  AppleEvent event, reply;
  AEInitializeDesc(&event);
  AEInitializeDesc(&reply);
  OSErr err = CreateFinderDiskEvent(name, kAEGetData, &event);
  if (err == noErr)
    err = AESend(&event, &reply, kAEWaitReply | kAENeverInteract, kAENormalPriority, kAEDefaultTimeout,
                 nullptr, nullptr);
  // A request can be delivered and still be refused, so the Finder's own error is taken from the
  // reply before the value is read.
  if (err == noErr) err = GetReplyErrorNumber(&reply);
  if (err == noErr) {
    DescType type = 0;
    Size size = 0;
    err = AEGetParamPtr(&reply, keyDirectObject, typeBoolean, &type, ignores, sizeof *ignores, &size);
  }
  (void)MoreAEDisposeDesc(&reply);
  (void)MoreAEDisposeDesc(&event);
  return err;
}

OSErr SetIgnoreOwnership(const HFSUniStr255* name, Boolean ignores) {
  AppleEvent event, reply;
  AEInitializeDesc(&event);
  AEInitializeDesc(&reply);
  OSErr err = CreateFinderDiskEvent(name, kAESetData, &event);
  // The property to change is the direct object; its new value travels beside it as keyAEData.
  if (err == noErr) err = AEPutParamPtr(&event, keyAEData, typeBoolean, &ignores, sizeof ignores);
  if (err == noErr)
    err = AESend(&event, &reply, kAEWaitReply | kAENeverInteract, kAENormalPriority, kAEDefaultTimeout,
                 nullptr, nullptr);
  if (err == noErr) err = GetReplyErrorNumber(&reply);
  (void)MoreAEDisposeDesc(&reply);
  (void)MoreAEDisposeDesc(&event);
  return err;
}

// An object specifier record: the class wanted, the key form, the key and the container.
OSErr MakeObjSpecifier(DescType desiredClass, const AEDesc* container, DescType form,
                       const AEDesc* keyData, AEDesc* spec) {
  AERecord record;
  OSErr err = AECreateList(nullptr, 0, true, &record);
  if (err != noErr) return err;
  err = AEPutKeyPtr(&record, keyAEDesiredClass, typeType, &desiredClass, sizeof desiredClass);
  if (err == noErr) err = AEPutKeyPtr(&record, keyAEKeyForm, typeEnumerated, &form, sizeof form);
  if (err == noErr) err = AEPutKeyDesc(&record, keyAEKeyData, keyData);
  if (err == noErr) err = AEPutKeyDesc(&record, keyAEContainer, container);
  if (err != noErr) {
    (void)AEDisposeDesc(&record);
    return err;
  }
  // An object specifier has the layout of a record with these four keys, so the finished record
  // only needs a new type. The assignment hands its data to *spec, which is why record is not
  // disposed of here; keyData and container were copied and stay with the caller.
  record.descriptorType = typeObjectSpecifier;
  *spec = record;
  return noErr;
}

}  // namespace

// A null member brings back the built-in command, so a caller can replace just one of the two.
void InstallDesktopFileManager(const DesktopFileManager& manager) {
  gDesktop.showItems = manager.showItems != nullptr ? manager.showItems : ShowItemsOverDBus;
  gDesktop.ejectVolume = manager.ejectVolume != nullptr ? manager.ejectVolume : EjectWithGio;
}

std::string FileURIOfPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Works byte by byte: a space becomes "%20" and the two UTF-8 bytes of é become "%C3%A9", while
  // slashes stay as separators. The unsigned type matters, as a negative char would index before
  // the start of kHex.
  for (const unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

// Walks the process list from its start and returns GetNextProcess's error when nothing matches,
// so event is filled only on noErr, and the caller then disposes of it. The type comes before the
// creator here, the reverse of MoreProcFindProcessBySignature; both are OSType, so the compiler
// won't notice a swap.
OSErr MakeEventForProcess(OSType processType, OSType creator, AEEventClass eventClass,
                          AEEventID eventID, AppleEvent* event) {
  ProcessSerialNumber psn{0, kNoProcess};
  OSErr err;
  for (;;) {
    err = GetNextProcess(&psn);
    if (err != noErr) return err;
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    if (GetProcessInformation(&psn, &info) == noErr && info.processType == processType &&
        info.processSignature == creator)
      break;
  }
  AEAddressDesc target;
  err = AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &target);
  if (err != noErr) return err;
  err = AECreateAppleEvent(eventClass, eventID, &target, kAutoGenerateReturnID, kAnyTransactionID, event);
  (void)AEDisposeDesc(&target);
  return err;
}

Boolean BringFinderToFront() {
  ProcessSerialNumber psn{};
  return MoreProcFindProcessBySignature(kFinderSignature, kFinderType, &psn) == noErr &&
         SetFrontProcessWithOptions(&psn, kSetFrontProcessFrontWindowOnly) == noErr;
}

OSErr SendFinderEvent(AEEventID eventID, AliasHandle selection, AliasHandle directObject,
                      Boolean wait) {
  if (directObject == nullptr) return paramErr;
  ProcessSerialNumber finder{};
  // The process is looked up just to learn whether a Finder runs; the event itself is addressed by
  // signature. Without a Finder, selection and wait have no effect.
  if (MoreProcFindProcessBySignature(kFinderSignature, kFinderType, &finder) != noErr)
    return SendToDesktop(eventID, directObject);
  const OSType signature = kFinderSignature;
  AEAddressDesc target;
  AppleEvent event, reply;
  AEInitializeDesc(&event);
  AEInitializeDesc(&reply);
  OSErr err = AECreateDesc(typeApplSignature, &signature, sizeof signature, &target);
  if (err != noErr) return err;
  err = AECreateAppleEvent(kFinderEventClass, eventID, &target, kAutoGenerateReturnID, kAnyTransactionID,
                           &event);
  if (err == noErr) err = PutAlias(&event, keyDirectObject, directObject);
  if (err == noErr && selection != nullptr) {
    // The selection travels as a list, even though it holds a single alias.
    AEDescList list;
    err = AECreateList(nullptr, 0, false, &list);
    if (err == noErr) {
      HLock(reinterpret_cast<Handle>(selection));
      err = AEPutPtr(&list, 0, typeAlias, *reinterpret_cast<Handle>(selection),
                     GetHandleSize(reinterpret_cast<Handle>(selection)));
      HUnlock(reinterpret_cast<Handle>(selection));
      if (err == noErr) err = AEPutParamDesc(&event, keyFinderSelection, &list);
      (void)AEDisposeDesc(&list);
    }
  }
  // Without wait, noErr tells only that the event was sent.
  if (err == noErr)
    err = AESend(&event, &reply, (wait ? kAEWaitReply : kAENoReply) | kAENeverInteract, kAEHighPriority,
                 kAEDefaultTimeout, nullptr, nullptr);
  (void)AEDisposeDesc(&reply);
  (void)AEDisposeDesc(&event);
  (void)AEDisposeDesc(&target);
  return err;
}

void DoPutAwayDisk(SInt16 vRefNum) {
  HFSUniStr255 name{};
  if (FSGetVolumeInfo(vRefNum, 0, nullptr, kFSVolInfoNone, nullptr, &name, nullptr) != noErr ||
      name.length == 0) {
    LogMessage(kLogClassProgress, "OpenAFile: DoPutAwayDisk: Couldn't eject, volume name is zero-length.");
    return;
  }
  // The volume's root folder.
  FSSpec root{};
  OSErr err = FSMakeFSSpec(vRefNum, fsRtDirID, nullptr, &root);
  if (err != noErr) {
    LogMessage(kLogClassProgress, "OpenAFile: DoPutAwayDisk: 'FSMakeFSSpec' returned err = ^2, vRef = ^1",
               vRefNum, err);
    return;
  }
  AliasHandle alias = nullptr;
  err = NewAlias(nullptr, &root, &alias);
  if (err != noErr) {
    LogMessage(kLogClassProgress, "OpenAFile: DoPutAwayDisk: 'NewAlias' returned err = ^2, vRef = ^1",
               vRefNum, err);
    return;
  }
  (void)SendFinderEvent(kFinderPutAway, nullptr, alias, false);
  // The event got its own copy of the alias data, so the handle can go once the call returns.
  DisposeHandle(reinterpret_cast<Handle>(alias));
}

void RevealInFinder(const FSRef& item) {
  AppleEvent event;
  AEInitializeDesc(&event);
  if (MakeEventForProcess(kFinderType, kFinderSignature, FourCC("misc"), kFinderReveal, &event) != noErr) {
    // No Finder runs: the desktop's file manager shows the item.
    UInt8 path[4096] = {};
    if (FSRefMakePath(&item, path, sizeof path) == noErr && gDesktop.showItems != nullptr)
      (void)gDesktop.showItems({FileURIOfPath(reinterpret_cast<const char*>(path))});
    return;
  }
  AppleEvent reply;
  AEInitializeDesc(&reply);
  if (AEPutParamPtr(&event, keyDirectObject, typeFSRef, &item, sizeof item) == noErr)
    (void)AESend(&event, &reply, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr);
  (void)AEDisposeDesc(&reply);
  (void)AEDisposeDesc(&event);
  (void)BringFinderToFront();
}

// --- ignore ownership -------------------------------------------------------------

void DisableIgnoreOwnership(const HFSUniStr255& volumeName) {
  if (volumeName.length == 0) return;
  Boolean ignores = false;
  // Reading first spares a volume that is already set right a second event. Errors end this
  // quietly; the caller isn't told.
  if (GetIgnoreOwnership(&volumeName, &ignores) == noErr && ignores)
    (void)SetIgnoreOwnership(&volumeName, false);
}

OSErr MoreAENullDesc(AEDesc* desc) {
  if (desc == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreAENullDesc: 'desc' is NULL!");
    return paramErr;
  }
  AEInitializeDesc(desc);
  return noErr;
}

// Leaves the descriptor null after disposal, so a second call on it is harmless; the cleanup in
// the ownership functions relies on that. An error from AEDisposeDesc is logged, not returned.
OSErr MoreAEDisposeDesc(AEDesc* desc) {
  if (desc == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreAEDisposeDesc: 'desc' is NULL!");
    return paramErr;
  }
  const OSErr err = AEDisposeDesc(desc);
  if (err != noErr)
    LogMessage(0x100, "IgnoreOwnership:MoreAEDisposeDesc: ^1 returned from 'AEDisposeDesc(desc)'!", err);
  return MoreAENullDesc(desc);
}

// A null psn means the calling process. Whatever the caller put into info is cleared, including
// the pointers for the name and the file, so those two are not returned.
OSErr MoreProcGetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
  if (info == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreProcGetProcessInformation: 'pPIR' is NULL!");
    return -1;
  }
  ProcessSerialNumber self{0, kCurrentProcess};
  std::memset(info, 0, sizeof *info);
  info->processInfoLength = 60;
  return GetProcessInformation(psn != nullptr ? psn : &self, info);
}

// *psn is written only on a match; otherwise the error that ends the process list is returned. A
// process whose information can't be read is passed over.
OSErr MoreProcFindProcessBySignature(OSType signature, OSType type, ProcessSerialNumber* psn) {
  if (psn == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreProcFindProcessBySignature: 'pPSN' is NULL!");
    return -1;
  }
  ProcessSerialNumber walk{0, kNoProcess};
  for (;;) {
    const OSErr err = GetNextProcess(&walk);
    if (err != noErr) return err;
    ProcessInfoRec info{};
    if (MoreProcGetProcessInformation(&walk, &info) == noErr && info.processSignature == signature &&
        info.processType == type) {
      *psn = walk;
      return noErr;
    }
  }
}

// Describes an object inside container by its name. With disposeInputs the container is given up
// even if building the specifier fails, but not when a null argument causes an early return.
OSErr MoreAEOCreateObjSpecifierFormName(DescType desiredClass, AEDesc* container,
                                        const HFSUniStr255* name, Boolean disposeInputs,
                                        AEDesc* spec) {
  if (container == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreAEOCreateObjSpecifierFormName: 'pContainer' is NULL!");
    return -1;
  }
  if (name == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreAEOCreateObjSpecifierFormName: 'pKeyData' is NULL!");
    return -1;
  }
  if (spec == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreAEOCreateObjSpecifierFormName: 'pObjSpecifier' is NULL!");
    return -1;
  }
  AEDesc key;
  // length counts 16-bit units, so a name of 10 units passes 20 bytes. It is capped at the 255
  // units the array holds.
  OSErr err = AECreateDesc(typeUnicodeText, name->unicode,
                           static_cast<Size>(std::min<size_t>(name->length, 255) * sizeof(UniChar)), &key);
  if (err == noErr) {
    err = MakeObjSpecifier(desiredClass, container, formName, &key, spec);
    (void)AEDisposeDesc(&key);
  }
  if (disposeInputs) (void)MoreAEDisposeDesc(container);
  return err;
}

OSErr CreatePropertySpecifier(const AEDesc* container, DescType property, AEDesc* spec) {
  AEDesc key;
  OSErr err = AECreateDesc(typeType, &property, sizeof property, &key);
  if (err != noErr) return err;
  err = MakeObjSpecifier(cProperty, container, formPropertyID, &key, spec);
  (void)AEDisposeDesc(&key);
  return err;
}

// Builds the specifier from the outside in: the application, the disk of that name in it, then
// that disk's pIgnorePrivileges property. The null application descriptor stands for the event's
// target. spec has to arrive as a null descriptor, because overwriting a filled one would lose its
// data.
OSErr CreateDiskPropertySpecifier(const HFSUniStr255* diskName, AEDesc* spec) {
  if (diskName == nullptr) {
    LogMessage(0x100, "IgnoreOwnership:MoreAEOCreateObjSpecifierFormName: 'diskName' is NULL!");
    return -1;
  }
  if (spec == nullptr || spec->descriptorType != typeNull) {
    LogMessage(0x100,
               "IgnoreOwnership:MoreAEOCreateObjSpecifierFormName: 'objSpec->descriptorType' is not "
               "typeNull!");
    return -1;
  }
  AEDesc application, disk;
  AEInitializeDesc(&application);
  AEInitializeDesc(&disk);
  // Passing true gives application up to this call, so only disk is left to dispose of below.
  OSErr err = MoreAEOCreateObjSpecifierFormName(cDisk, &application, diskName, true, &disk);
  if (err == noErr) err = CreatePropertySpecifier(&disk, pIgnorePrivileges, spec);
  (void)MoreAEDisposeDesc(&disk);
  return err;
}
