// Image views: controls that show a picture file (PNG). The model keeps only
// the file's host path; the display back end draws the picture from it,
// scaled into the control's bounds. A nib makes one with
//   control image id 'SIGN' 1 bounds t l b r file <Picture.png>
// where a file named without a folder lies beside the resource file that
// holds the nib.
#pragma once

#include <string>

#include "Controls.h"

// Makes `control` show the picture in the file at `path` (a host path; empty
// shows nothing). paramErr when `control` is not an image view.
OSStatus SetImageViewFile(ControlRef control, const std::string& path);

// The picture file `control` shows; empty for none or for a control that is
// not an image view.
std::string GetImageViewFile(ControlRef control);
