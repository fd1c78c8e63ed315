// Compiled into every program that links the display library: registers the
// GTK back end with the toolkit before main runs, so the program's first
// window or menu brings it up (unless --headless or no display).
#include "GtkDisplay.h"

namespace {

const bool gRegistered = [] {
  SetToolkitDisplayStarter(&StartGtkDisplayFromCommandLine);
  return true;
}();

}  // namespace
