// Ostrabel: the documents it is opened with are mount-description files; it
// handles each in turn and quits.
#include "Ostrabel.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) (void)MountWithFile(argv[i], MountWithGio);
  return 0;
}
