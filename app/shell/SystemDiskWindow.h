// The system disk window: the name and icon of the volume the system started
// from, made once from its nib and afterwards only hidden and shown, at the
// position saved under "SysD".
//
// Main thread only.
#pragma once

#include "MacWindows.h"

constexpr OSType kSystemDiskPositionKey = FourCC("SysD");

// Makes the window on first use; otherwise shows and selects it.
void ShowSystemDiskWindow();
// Hides the window when it exists.
void HideSystemDiskWindow();
// The window, or none until first shown.
WindowRef GetSystemDiskWindow();
// Disposes of the window and its record (tests, shut-down).
void DisposeSystemDiskWindow();
