// The shell's hook table.
#include "ShellAppHooks.h"

#include "Dialogs.h"
#include "FileErrorAlerts.h"
#include "PackageAlerts.h"
#include "Utility.h"

// Each call builds a fresh table and returns it by value, so a caller can fill further members in
// its own copy before installing it.
AppHooks ShellAppHooks() {
  AppHooks hooks;
  hooks.paramText = ParamText;
  hooks.getParamText = GetParamText;
  hooks.errorDlog = ErrorDlog;
  hooks.modalDlog = ModalDlog;
  hooks.fileErrorDialog = ShowFileErrorDialog;
  hooks.cantSaveDocumentAlert = ShowCantSaveDocumentAlert;
  return hooks;
}

void InstallShellAppHooks() { InstallAppHooks(ShellAppHooks()); }
