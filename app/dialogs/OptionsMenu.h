// The Options menu of a document window: which option groups a document
// uses (the menu's diamonds) and the command of each item, run on the
// current document (gCurrentDoc).
//
// The menu bar asks OptionGroupsInUse for its marks and hands a chosen item
// to DoOptionsMenu. The dialogs that other parts of the application own, or
// that need the person (authentication, the document window's upkeep), are
// reached through OptionsMenuServices, installed once at start-up; an unset
// entry leaves its item doing nothing, except for the dialogs this library
// has (auto-connect, completion, conflicts, fast scan, compare, PC compatibility, permissions, extended attributes, ACLs, move,
// verify, aliases), which it then runs itself.
//
// Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"
#include "Menus.h"
#include "OptionDialogs.h"

// Option-group masks (one per menu item that carries a diamond).
enum : UInt32 {
  kGroupWakeOnLAN = 0x01000000,      // item 1
  kGroupAutoConnect = 0x00000001,    // item 2
  kGroupStartOptions = 0x00000002,   // item 3
  kGroupCompletion = 0x00000004,     // item 4
  kGroupConflicts = 0x00000010,      // item 5
  kGroupFileFilterCopy = 0x00000800,     // item 7
  kGroupFileFilterDontCopy = 0x00001000, // item 8
  kGroupFolderFilterCopy = 0x00000200,   // item 10
  kGroupFolderFilterDontCopy = 0x00000400,  // item 11
  kGroupFastScan = 0x20000000,       // item 13
  kGroupCompare = 0x00040000,        // item 14
  kGroupRunAsRoot = 0x00100000,      // item 15
  kGroupAccessCheck = 0x00400000,    // item 16
  kGroupCopyPermsToggle = 0x00008000,  // item 21
  kGroupPCCompat = 0x08000000,       // item 22
  kGroupPermissions = 0x00800000,    // item 23
  kGroupExtAttrs = 0x10000000,       // item 24
  kGroupACLs = 0x40000000,           // item 25
  kGroupMove = 0x00000020,           // item 27
  kGroupVerify = 0x00010000,         // item 28
  kGroupArchive = 0x02000000,        // item 29
  kGroupMultipleItems = 0x04000000,  // item 31
  kGroupAliases = 0x00002000,        // item 32
};

// True when any group named in `mask` is in use by the document.
[[nodiscard]] Boolean OptionGroupsInUse(const DocWinInfo* doc, UInt32 mask);

struct OptionsMenuServices {
  // The dialog-busy word of the application; bit 0x10 is set while an item
  // runs, so that deferred events wait.
  UInt32* busyWord = nullptr;
  // Dialogs owned elsewhere; each answers true for OK.
  Boolean (*wakeupOptions)(DocWinInfo* doc) = nullptr;   // item 1
  Boolean (*autoConnect)(DocWinInfo* doc) = nullptr;     // item 2
  Boolean (*startOptions)(DocWinInfo* doc) = nullptr;    // item 3
  Boolean (*completion)(DocWinInfo* doc) = nullptr;      // item 4
  Boolean (*conflicts)(DocWinInfo* doc) = nullptr;       // item 5
  Boolean (*fastScan)(DocWinInfo* doc) = nullptr;        // item 13
  Boolean (*compare)(DocWinInfo* doc) = nullptr;         // item 14
  Boolean (*pcCompat)(DocWinInfo* doc) = nullptr;        // item 22
  void (*permissions)(DocWinInfo* doc) = nullptr;        // item 23 (marks the document itself)
  Boolean (*extAttrs)(DocWinInfo* doc) = nullptr;        // item 24
  Boolean (*acls)(DocWinInfo* doc) = nullptr;            // item 25
  Boolean (*move)(DocWinInfo* doc) = nullptr;            // item 27
  void (*verify)(DocWinInfo* doc) = nullptr;             // item 28 (marks the document itself)
  Boolean (*multipleItems)(DocWinInfo* doc) = nullptr;   // item 31
  Boolean (*aliases)(DocWinInfo* doc) = nullptr;         // item 32
  // A one-check-box dialog on *value: true for OK (the box then in *value).
  // Unset: the shell's CheckBoxDlog.
  Boolean (*checkBox)(SInt16 dlogID, Boolean* value) = nullptr;
  // Asks the person to authenticate as an administrator; true on success.
  Boolean (*authenticate)() = nullptr;
  // After run as root was switched on: the note of TEXT 2102 and 2103.
  void (*runAsRootNote)() = nullptr;
  // The completion dialog's Choose button (a document or application).
  ChooseAfterRunFileProc chooseAfterRunFile = nullptr;
  // After move mode was confirmed: the document window brought up to date.
  void (*afterMove)(DocWinInfo* doc) = nullptr;
  // Item 32 on a document that syncs its multiple-items list.
  void (*multipleItemsInUseAlert)() = nullptr;
  // Puts or removes the check mark of a plain switch (items 17, 18, 20).
  void (*setItemCheck)(MenuItemIndex item, Boolean on) = nullptr;
};

void SetOptionsMenuServices(const OptionsMenuServices& services);

// Runs item `item` of the Options menu on gCurrentDoc (nothing without a
// current document). A confirmed dialog or a flipped switch sets the
// document's docModified.
void DoOptionsMenu(MenuItemIndex item);
