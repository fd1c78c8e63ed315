// Debug checks of the per-thread shortcuts.
//
// Several calls take their caller's word in place of a look at the disk: an
// item is unlocked, has no sidecar, holds nothing of the store's, is the
// object a descriptor is open on; a file the thread made and keeps open was
// never locked; a buffer still holds the bytes a fork run read into it. A
// wrong word loses metadata without a trace. Builds with
// TALVANE_CHECK_SHORTCUTS (every sanitizer build) also make the look that was
// skipped, and abort with a message naming the shortcut when it disagrees.
#pragma once

#if defined(TALVANE_CHECK_SHORTCUTS)
inline constexpr bool kCheckShortcuts = true;
#else
inline constexpr bool kCheckShortcuts = false;
#endif

// True unless this thread turned the checks off (ShortcutChecksOff).
[[nodiscard]] bool ShortcutChecksOnThisThread();

// True when this build checks the shortcuts and this thread has not turned
// the checks off; false at compile time in other builds.
[[nodiscard]] inline bool ShortcutChecksOn() {
  return kCheckShortcuts && ShortcutChecksOnThisThread();
}

// Writes "shortcut check failed: <shortcut>: <what>: <path>" to stderr and
// aborts. `path` may be null.
[[noreturn]] void ShortcutBroken(const char* shortcut, const char* what, const char* path);

// While alive, the calling thread's shortcuts are taken unchecked: for a
// test that breaks a promise on purpose to see what the shortcut itself does.
// Scopes nest.
class ShortcutChecksOff {
 public:
  ShortcutChecksOff();
  ~ShortcutChecksOff();
  ShortcutChecksOff(const ShortcutChecksOff&) = delete;
  ShortcutChecksOff& operator=(const ShortcutChecksOff&) = delete;
};
