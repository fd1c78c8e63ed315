// The About window: a modeless window with the pages About (1), Features
// (2), Updates (4) and Tech Support (9), a page pop-up, previous and next
// buttons and a page counter. Built once from its nib, then only shown and
// hidden. Main thread only.
#pragma once

#include <string>

#include "MacTypes.h"

// The text of the Apple menu's first item, from which the window takes its
// title; the menu bar installs it (null: "About Talvane").
void SetAboutItemTextProc(std::string (*proc)());

// Builds the window on first use (with `page`); selects `page` when it is one
// of the pages and not the current one (0 keeps the current page); shows and
// selects the window.
void ShowAboutWindow(SInt32 page);
// Hides the window when it exists.
void HideAboutWindow();
// Builds the window; 0 or the error of the failing step.
[[nodiscard]] OSStatus InstallAboutWindow(SInt32 page);
// The window's title for an About-menu text: trailing full stops and
// ellipses removed, the first character always kept.
std::string AboutWindowTitle(const std::string& menuText);
// Word-wraps `text` (UTF-8 bytes as drawn) to `width` pixels at text size
// `size`: the (offset, length) of each line, at most 16.
struct WrappedLine {
  SInt32 offset;  // first byte
  SInt32 length;  // bytes
};
SInt32 WrapText(const std::string& text, SInt16 width, SInt16 size, WrappedLine lines[16]);

// Disposes of the window and its state (tests start each case afresh).
void ResetAboutWindowForTesting();
