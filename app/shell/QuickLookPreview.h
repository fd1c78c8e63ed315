// The Quick Look preview of a package document: an image of its window
// written as "Preview.jpeg" and "Thumbnail.jpeg" into the package's
// "QuickLook" folder. The window's image is drawn from what the window
// recorded in its display list (rectangles, lines, texts as blocks, icons
// and pictures as framed areas) over a white ground, at the size of the
// window's content.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Files.h"
#include "MacTypes.h"
#include "MacWindows.h"

// An opaque RGB image, rows from the top, 3 bytes a pixel.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<UInt8> rgb;
};

// Writes the window's preview into the package (the folder "QuickLook" made
// when missing, the old previews removed first). Failures are logged.
void WriteQuickLookPreview(WindowRef window, const FSRef* packageRef);
// The image of a window that is shown on the screen; none for a hidden or
// empty window.
std::unique_ptr<WindowImage> CopyWindowImage(WindowRef window);
// Writes the image as a JPEG file `name` into the folder. Any failure ends
// silently (false), leaving no partial file.
Boolean WriteJPEGFile(const WindowImage& image, const HFSUniStr255* name, const FSRef* folderRef);
