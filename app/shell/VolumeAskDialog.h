// The "Can't find the disk" dialog ('DLOG' 141) that asks the user to make a
// missing volume available, and the application's answerer of the volume
// search (VolumeAskShellUI.h). Main thread only.
#pragma once

#include "Dialogs.h"
#include "MacTypes.h"

// Dialog resource and its items; the two pseudo items end the dialog from
// its poll.
constexpr SInt16 kCantFindDiskDLOG = 141;
enum : DialogItemIndex {
  kCantFindDiskCancelItem = 1,    // the Cancel button
  kCantFindDiskMessageItem = 2,   // the message; ^0 is the volume's name
  kCantFindDiskIconItem = 3,      // user item: the disk or server icon
  kCantFindDiskFoundItem = 10,    // pseudo item: the volume was found
  kCantFindDiskDeadlineItem = 11, // pseudo item: the wait limit passed
};
// Creator and types of the icons of user item 3.
constexpr OSType kCantFindDiskIconCreator = FourCC("macs");
constexpr OSType kServerVolumeIconType = FourCC("ilaf");
constexpr OSType kLocalVolumeIconType = FourCC("hdsk");

// Shows dialog 141 centred with `volumeName` as ^0 (the other parameter
// texts empty) and the server or disk icon, with a notification posted,
// until an item ends it. `poll` runs at most once a second, when the clock's
// second changes; it returns 0 to go on or the item that ends the dialog
// (kCantFindDiskFoundItem, kCantFindDiskDeadlineItem; the Cancel button is
// flashed for the deadline). Returns the ending item: Cancel (1) also when
// the dialog cannot be made or its loop has nothing left to wait for. The
// dialog, the icon and the notification are gone on return.
SInt16 RunCantFindDiskDialog(const HFSUniStr255* volumeName, Boolean isServer,
                             SInt16 (*poll)(void* context), void* context);
