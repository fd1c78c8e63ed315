// Ostrabel's work: reading one mount-description file, giving the
// application its process ID through it, and mounting the server volume it
// describes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "AppleEvents.h"
#include "MacTypes.h"

// Mounts a completed server mount block; returns 0 and a negative volume
// reference in *vRefNum on success.
using VolumeMounter = std::function<OSErr(const std::vector<UInt8>& block, SInt16* vRefNum)>;

// Results of MountWithFile.
enum : int {
  kMountedAndRemoved = 0,
  kBadPath = 1,
  kStatFailed = 2,
  kFileTooShort = 3,
  kOpenFailed = 4,
  kReadFailed = 5,
  kNotOwnFile = 6,
  kBadMountInfo = 7,
  kNotMounted = 9,
};

// Handles one file (its host path); messages go to standard error. Only a
// regular file of this user (mode 0600, one link) is read, never through a link.
int MountWithFile(const std::string& path, const VolumeMounter& mounter);

// The platform's mounter: the server's volume through GVfs ("gio mount").
OSErr MountWithGio(const std::vector<UInt8>& block, SInt16* vRefNum);

// The mounter DoAEOpenDoc hands each file to (MountWithGio unless replaced;
// null restores it).
void SetOstrabelMounter(VolumeMounter mounter);

// The 'aevt'/'odoc' handler: mounts from each file of the event's direct
// object (a list of FSRefs), in order, then asks the event loop to quit. Only
// an event sent by this program's own user is handled (errAEEventNotHandled
// otherwise, and nothing is read).
OSErr DoAEOpenDoc(const AppleEvent* event, AppleEvent* reply, SRefCon refcon);
