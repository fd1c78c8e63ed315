// Talking to the Finder: revealing an item, putting a disk away, bringing the
// Finder to the front, and a volume's ignore-ownership setting.
//
// The Finder is the process registered with type 'FNDR' and signature 'MACS'.
// Where none is registered (a Linux desktop), the desktop's file manager
// stands in for it: items are shown through its D-Bus interface
// (org.freedesktop.FileManager1) and disks are put away through GIO
// ("gio mount --eject"). Both go through DesktopFileManager, which tests
// replace.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "Aliases.h"
#include "AppleEvents.h"
#include "Files.h"
#include "MacTypes.h"
#include "Processes.h"

inline constexpr OSType kFinderType = FourCC("FNDR");
inline constexpr OSType kFinderSignature = FourCC("MACS");
inline constexpr AEEventClass kFinderEventClass = FourCC("fndr");
inline constexpr AEEventID kFinderPutAway = FourCC("sput");
inline constexpr AEEventID kFinderReveal = FourCC("mvis");
inline constexpr AEKeyword keyFinderSelection = FourCC("fsel");
inline constexpr UInt32 kSetFrontProcessFrontWindowOnly = 1;

// The desktop's file manager. Each entry answers true when the request was
// handed on; a null entry does nothing and answers false.
struct DesktopFileManager {
  bool (*showItems)(const std::vector<std::string>& uris);  // ShowItems over D-Bus
  bool (*ejectVolume)(const std::string& mountPoint);       // puts the volume away
};
// Null entries take the real ones; the real ones start their program and do
// not wait for it.
void InstallDesktopFileManager(const DesktopFileManager& manager);
// The file URI of a host path, every byte outside the unreserved set and "/"
// percent-encoded.
[[nodiscard]] std::string FileURIOfPath(const std::string& path);

// Builds an Apple event for the first running process of that type and
// creator, addressed by its serial number; procNotFound when none runs.
[[nodiscard]] OSErr MakeEventForProcess(OSType processType, OSType creator, AEEventClass eventClass,
                                        AEEventID eventID, AppleEvent* event);
// Brings the Finder to the front (its front window only); false when it does
// not run or refuses.
Boolean BringFinderToFront();
// Sends a Finder event ('fndr', eventID) with the direct object's alias and,
// when given, a one-item selection; waits for the reply only with `wait`.
// Without a Finder the desktop's file manager takes 'sput' (puts the direct
// object's volume away) and 'mvis' (shows the direct object); any other event
// is errAEEventNotHandled.
OSErr SendFinderEvent(AEEventID eventID, AliasHandle selection, AliasHandle directObject,
                      Boolean wait);
// Ejects the volume through the Finder; a volume without a name only logs.
void DoPutAwayDisk(SInt16 vRefNum);
// Shows the item in a Finder window and brings the Finder to the front.
void RevealInFinder(const FSRef& item);

// --- a volume's ignore-ownership setting ------------------------------------------
inline constexpr DescType cDisk = FourCC("cdis");
inline constexpr DescType cProperty = FourCC("prop");
inline constexpr DescType formName = FourCC("name");
inline constexpr DescType formPropertyID = FourCC("prop");
inline constexpr AEKeyword keyAEDesiredClass = FourCC("want");
inline constexpr AEKeyword keyAEKeyForm = FourCC("form");
inline constexpr AEKeyword keyAEKeyData = FourCC("seld");
inline constexpr AEKeyword keyAEContainer = FourCC("from");
inline constexpr AEKeyword keyAEData = FourCC("data");
inline constexpr DescType pIgnorePrivileges = FourCC("igpr");
inline constexpr AEEventClass kAECoreSuite = FourCC("core");
inline constexpr AEEventID kAEGetData = FourCC("getd");
inline constexpr AEEventID kAESetData = FourCC("setd");

// Turns the Finder's ignore-ownership setting of the named volume off when it
// is on. Failures are only logged.
void DisableIgnoreOwnership(const HFSUniStr255& volumeName);
// Sets *desc to the null descriptor.
OSErr MoreAENullDesc(AEDesc* desc);
// Disposes of *desc and sets it to the null descriptor.
OSErr MoreAEDisposeDesc(AEDesc* desc);
// The process's information (this process when psn is null).
OSErr MoreProcGetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);
// The first running process of that signature and type.
OSErr MoreProcFindProcessBySignature(OSType signature, OSType type, ProcessSerialNumber* psn);
// An object specifier of `desiredClass` named `name` in `container`; the
// output must be a null descriptor. With disposeInputs the container is
// disposed of.
OSErr MoreAEOCreateObjSpecifierFormName(DescType desiredClass, AEDesc* container,
                                        const HFSUniStr255* name, Boolean disposeInputs,
                                        AEDesc* spec);
// The property `property` of the object `container` (not disposed of).
OSErr CreatePropertySpecifier(const AEDesc* container, DescType property, AEDesc* spec);
// The ignore-ownership property of the disk of that name.
OSErr CreateDiskPropertySpecifier(const HFSUniStr255* diskName, AEDesc* spec);
