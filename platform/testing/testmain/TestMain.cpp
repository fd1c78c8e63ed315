// The main of every test program: GoogleTest's, in a program that marks itself
// as a test program before anything else runs, so that the File Manager never
// takes the real "/" for its machine root (a test works in a SandboxRoot; see
// MachineRoot.h).
#include <gtest/gtest.h>

#include "MachineRoot.h"

int main(int argc, char** argv) {
  MarkTestProgram();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
