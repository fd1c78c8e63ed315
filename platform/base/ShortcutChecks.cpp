// Debug checks of the per-thread shortcuts.
#include "ShortcutChecks.h"

#include <cstdio>
#include <cstdlib>

namespace {

thread_local int tChecksOff = 0;  // ShortcutChecksOff scopes alive on this thread

}  // namespace

bool ShortcutChecksOnThisThread() { return tChecksOff == 0; }

void ShortcutBroken(const char* shortcut, const char* what, const char* path) {
  std::fprintf(stderr, "shortcut check failed: %s: %s: %s\n", shortcut, what,
               path ? path : "(no path)");
  std::fflush(stderr);
  std::abort();
}

ShortcutChecksOff::ShortcutChecksOff() { ++tChecksOff; }

ShortcutChecksOff::~ShortcutChecksOff() { --tChecksOff; }
