// talvane_sync: one synchronisation of two folders, with its plan and result
// (see SyncDriver.h for its arguments, its messages and its exit statuses).
#include <cstdio>

#include "Resources.h"
#include "SyncDriver.h"

int main(int argc, char** argv) {
  const int status = SyncDriverMain(argc, argv, stdout, stderr);
  // The resources a run opened stay open until now (the engine's strings
  // point into them).
  CloseResFile(ApplicationResFile());
  return status;
}
