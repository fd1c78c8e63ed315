/*
 * Keeps a picture path on an image view control and notes the owning window as changed only when
 * the path differs; other controls are refused or read as empty.
 */
#include "ImageView.h"

#include "ToolboxInternals.h"

OSStatus SetImageViewFile(ControlRef control, const std::string& path) {
  if (control == nullptr || control->kind != kControlKindImageView) return paramErr;
  if (control->imageFile == path) return noErr;
  control->imageFile = path;
  if (control->owner != nullptr) ToolboxNoteWindowChanged(control->owner);
  return noErr;
}

std::string GetImageViewFile(ControlRef control) {
  return control != nullptr && control->kind == kControlKindImageView ? control->imageFile : std::string();
}
