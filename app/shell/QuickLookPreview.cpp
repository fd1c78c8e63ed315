// Quick Look previews of document windows, written as JPEG files.
#include "QuickLookPreview.h"

// jpeglib.h wants the standard I/O types declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <string>

#include "DebugLog.h"
#include "QuickDraw.h"

namespace {

// Each byte becomes one UTF-16 unit, which is right only for ASCII; a longer text is cut at 255
// units.
HFSUniStr255 AsciiUni(const char* text) {
  HFSUniStr255 s{};
  for (; text[s.length] != 0 && s.length < 255; ++s.length) s.unicode[s.length] = UniChar(text[s.length]);
  return s;
}

// Draws into an image it does not own, whose rgb must already have its full size. Each shape ends
// in Fill, the one place that clips and writes pixels.
struct Canvas {
  WindowImage& image;
  void Fill(int left, int top, int right, int bottom, const RGBColor& c) {
    // Clipping to the image keeps the index below in range. A rectangle wholly outside, or with
    // its edges reversed, leaves the loops nothing to do.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width);
    bottom = std::min(bottom, image.height);
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        // Rows follow each other without padding: in an image 100 wide, x 2 of row 1 starts at
        // byte (100 + 2) * 3 = 306.
        UInt8* p = &image.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
        // QuickDraw colours have 16 bits a channel; the high byte is kept, so 0xDDDD becomes 0xDD.
        p[0] = UInt8(c.red >> 8);
        p[1] = UInt8(c.green >> 8);
        p[2] = UInt8(c.blue >> 8);
      }
    }
  }
  // Right and bottom are exclusive, so the one-pixel frame lies inside the rectangle: with edges
  // 10 and 20 the last column is 19.
  void Frame(const Rect& r, const RGBColor& c) {
    Fill(r.left, r.top, r.right, r.top + 1, c);
    Fill(r.left, r.bottom - 1, r.right, r.bottom, c);
    Fill(r.left, r.top, r.left + 1, r.bottom, c);
    Fill(r.right - 1, r.top, r.right, r.bottom, c);
  }
  void Line(const Rect& r, const RGBColor& c) {
    // From (left, top) to (right, bottom), a pixel a step along the longer axis.
    const int dx = r.right - r.left, dy = r.bottom - r.top;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // Both ends are painted. From (0, 0) to (10, 4) there are 10 steps, and step 5 lands on (5,
    // 2). Equal ends give 0 steps and one pixel, hence the guard against dividing by zero.
    for (int i = 0; i <= steps; ++i) {
      const int x = r.left + (steps == 0 ? 0 : dx * i / steps);
      const int y = r.top + (steps == 0 ? 0 : dy * i / steps);
      Fill(x, y, x + 1, y + 1, c);
    }
  }
  // Text as one block a character, in the text's colour.
  void Text(const DrawOp& op) {
    // At the default size 12 a character takes 6 pixels, 5 painted and 1 gap, and its block starts
    // 3 below the top and is 7 high, unless the rectangle ends sooner.
    const int size = op.size > 0 ? op.size : 12;
    const int charWidth = std::max(size / 2, 2);
    const int top = op.rect.top + size / 4;
    const int bottom = std::min<int>(op.rect.bottom, top + size * 3 / 5);
    int x = op.rect.left;
    for (unsigned char ch : op.text) {
      // Skipping these bytes gives a character of several bytes one block instead of several.
      if ((ch & 0xC0) == 0x80) continue;  // the rest of a UTF-8 sequence
      // A space paints nothing but still moves on, so that words stay apart.
      if (ch != ' ') Fill(x, top, x + charWidth - 1, bottom, op.fore);
      x += charWidth;
    }
  }
};

constexpr RGBColor kFaint{0xDDDD, 0xDDDD, 0xDDDD};
constexpr RGBColor kGrey{0x8888, 0x8888, 0x8888};

// Finds or makes the folder `name` in `parent`.
OSErr FolderIn(const FSRef* parent, const HFSUniStr255& name, FSRef* folder) {
  OSErr err = FSMakeFSRefUnicode(parent, name.length, name.unicode, 0, folder);
  // Only a missing folder is created; other errors go back to the caller as they are.
  if (err == fnfErr)
    err = FSCreateDirectoryUnicode(parent, name.length, name.unicode, kFSCatInfoNone, nullptr,
                                   folder, nullptr, nullptr);
  return err;
}

// WriteJPEGFile creates its file and fails if the name is taken, so old previews have to go first.
void DeleteIfThere(const FSRef* folder, const HFSUniStr255& name) {
  FSRef item;
  if (FSMakeFSRefUnicode(folder, name.length, name.unicode, 0, &item) == noErr)
    (void)FSDeleteObject(&item);
}

}  // namespace

std::unique_ptr<WindowImage> CopyWindowImage(WindowRef window) {
  if (window == nullptr || !IsWindowVisible(window)) return nullptr;
  Rect bounds;
  if (GetWindowBounds(window, kWindowContentRgn, &bounds) != noErr) return nullptr;
  auto image = std::make_unique<WindowImage>();
  image->width = bounds.right - bounds.left;
  image->height = bounds.bottom - bounds.top;
  if (image->width <= 0 || image->height <= 0) return nullptr;
  // Starts all white, so areas that no operation covers stay white.
  image->rgb.assign(size_t(image->width) * size_t(image->height) * 3, 0xFF);
  Canvas canvas{*image};
  // Replayed in recorded order, later operations covering earlier ones. Their rectangles are used
  // as they stand, with (0, 0) as the image's top left corner.
  for (const DrawOp& op : GetWindowDisplayList(window)) {
    const Rect& r = op.rect;
    switch (op.kind) {
      case DrawOp::kText: canvas.Text(op); break;
      case DrawOp::kFrameRect: canvas.Frame(r, op.fore); break;
      case DrawOp::kPaintRect: canvas.Fill(r.left, r.top, r.right, r.bottom, op.fore); break;
      // Erasing paints with the operation's background colour, where the shapes above use its
      // foreground.
      case DrawOp::kEraseRect:
      case DrawOp::kBackground: canvas.Fill(r.left, r.top, r.right, r.bottom, op.back); break;
      case DrawOp::kLine: canvas.Line(r, op.fore); break;
      case DrawOp::kIcon:
      case DrawOp::kPicture:
      case DrawOp::kCopyBits:
      case DrawOp::kThemeButton:
        // Filled before framed, since the frame lies inside the same rectangle and would be
        // painted over.
        canvas.Fill(r.left, r.top, r.right, r.bottom, kFaint);
        canvas.Frame(r, kGrey);
        break;
    }
  }
  return image;
}

Boolean WriteJPEGFile(const WindowImage& image, const HFSUniStr255* name, const FSRef* folderRef) {
  // The row pointers handed to the encoder rely on this size, so an image whose buffer does not
  // match its dimensions is refused.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3)
    return false;
  // Encoded in memory first, so that the file is written through the file
  // layer in one piece.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // libjpeg needs its error handler in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = [](j_common_ptr) { std::abort(); };  // only on misuse of the library
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, the library allocates the memory itself; it belongs to this
  // function and is freed after the file is written.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(image.width);
  cinfo.image_height = JDIMENSION(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before; the quality comes after,
  // or the defaults would replace it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // next_scanline is the library's own counter and moves on with each row written, so the loop has
  // no step of its own.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[size_t(cinfo.next_scanline) * size_t(image.width) * 3]);
    (void)jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);

  FSRef file;
  OSErr err = FSCreateFileUnicode(folderRef, name->length, name->unicode, kFSCatInfoNone, nullptr,
                                  &file, nullptr);
  // Remembers that the file is this call's own. If the name was already taken, the creation fails
  // and the existing file must not be deleted below.
  const bool created = err == noErr;
  FSIORefNum fork = 0;
  if (err == noErr) err = FSOpenFork(&file, 0, nullptr, fsWrPerm, &fork);
  if (err == noErr) {
    ByteCount written = 0;
    err = FSWriteFork(fork, fsFromStart, 0, size, buffer, &written);
    // The fork is closed even after a failed write. A close error counts only if the write
    // succeeded, so the first error is the one kept.
    const OSErr closeErr = FSCloseFork(fork);
    if (err == noErr) err = closeErr;
  }
  std::free(buffer);
  // Comes after the fork is closed, and removes a file that was created but not completely
  // written.
  if (err != noErr && created) (void)FSDeleteObject(&file);
  return err == noErr;
}

void WriteQuickLookPreview(WindowRef window, const FSRef* packageRef) {
  FSRef folder;
  const OSErr err = FolderIn(packageRef, AsciiUni("QuickLook"), &folder);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QLPreview:WriteQuickLookPreview: ERROR ^1 from 'FSCreateDirectoryUnicode' creating "
               "the 'QuickLook' subfolder!",
               err);
    return;
  }
  const HFSUniStr255 preview = AsciiUni("Preview.jpeg");
  const HFSUniStr255 thumbnail = AsciiUni("Thumbnail.jpeg");
  // The old previews go before the window is drawn, so a hidden or empty window leaves the folder
  // without previews rather than with outdated ones.
  DeleteIfThere(&folder, preview);
  DeleteIfThere(&folder, thumbnail);
  // Drawn once and written twice: the thumbnail has the same size as the preview.
  const std::unique_ptr<WindowImage> image = CopyWindowImage(window);
  if (image == nullptr) return;
  (void)WriteJPEGFile(*image, &preview, &folder);
  (void)WriteJPEGFile(*image, &thumbnail, &folder);
}
