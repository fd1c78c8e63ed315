// The foundation's compiled resources, opened once per test process as the
// application's resource file (reopening would orphan the handles loaded
// from the previous copy).
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "Resources.h"

// Closes the application's resource file when the tests end, so that the
// handles it loaded are freed before the leak check.
class CloseResourcesAtEnd : public testing::Environment {
 public:
  void TearDown() override { CloseResFile(ApplicationResFile()); }
};

inline OSErr OpenFoundationResources() {
  static OSErr opened = [] {
    testing::AddGlobalTestEnvironment(new CloseResourcesAtEnd);
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, n > 0 ? size_t(n) : 0);
    path = path.substr(0, path.rfind('/')) + "/talvane_foundation.rsrc";
    return OpenApplicationResources(path.c_str());
  }();
  return opened;
}
