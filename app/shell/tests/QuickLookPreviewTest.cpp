// Quick Look previews of a window drawn in the toolkit model, read back with
// the JPEG library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <vector>

#include "QuickDraw.h"
#include "QuickLookPreview.h"
#include "SandboxRoot.h"
#include "SysCalls.h"
#include "ShellFixture.h"

namespace fs = std::filesystem;

namespace {

// Renders a known scene in a 320 by 240 toolkit window, has it saved as JPEG files inside a
// document package in the sandbox, and judges the files by decoding them again. The fixture makes
// the package folder, its FSRef and a window that stays hidden, so a test must call ShowAndDraw
// before it can expect a preview. DecodeJPEG turns a file into a Decoded, whose ok stays false
// unless the whole image came through without a warning; its pixels mean something only after ok
// was checked.
struct Decoded {
  bool ok = false;
  int width = 0;
  int height = 0;
  std::vector<UInt8> rgb;
};

// Decodes a JPEG file; not ok when the library finds it damaged.
Decoded DecodeJPEG(const std::string& path) {
  Decoded out;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  // A missing file reads as no bytes and leaves here with ok false, as does a placeholder such as
  // "old", which has three bytes. FF D8 is the marker that starts a JPEG stream.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return out;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager has to be in place before the decompressor is created, since creation
  // already reports its errors through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  // The library reads straight from this buffer without copying it, so bytes must stay alive and
  // unchanged until decoding ends.
  jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return out;
  }
  jpeg_start_decompress(&cinfo);
  out.width = int(cinfo.output_width);
  out.height = int(cinfo.output_height);
  // The output dimensions are settled only once decompression has started. A 320 by 240 RGB image
  // needs 320 * 240 * 3 = 230400 bytes.
  out.rgb.resize(size_t(out.width) * size_t(out.height) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Rows are packed without padding, so row 30 of a 320 wide image starts at byte 30 * 320 * 3 =
    // 28800. Reading a row advances output_scanline, which ends the loop.
    JSAMPROW row = &out.rgb[size_t(cinfo.output_scanline) * size_t(out.width) * cinfo.output_components];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // libjpeg carries on over damaged data and merely counts a warning, so a finished decode proves
  // little without this count. Three components are required because the tests index the pixels as
  // RGB triples.
  out.ok = jerr.num_warnings == 0 && cinfo.output_components == 3;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

struct QuickLookPreviewTest : ShellTest {
  SandboxRoot sandbox_;
  WindowRef window = nullptr;
  FSRef package{};
  std::string packagePath;

  void SetUp() override {
    ShellTest::SetUp();
    packagePath = sandbox_.Path("/Users/Doc.talvane");
    fs::create_directories(packagePath + "/data");
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(packagePath.c_str()), &package, nullptr), noErr);
    const Rect bounds{100, 50, 340, 370};  // 240 high, 320 wide
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &bounds, &window),
              noErr);
  }
  // Shows the window and draws into it (showing it starts a fresh drawing).
  void ShowAndDraw() {
    ShowWindow(window);
    SetPort(window);
    const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
    // Rect fields run top, left, bottom, right: the box covers rows 10 to 59 and columns 10 to
    // 109. The sample point (50, 30) therefore lies inside it, and (200, 200) lies clear of both
    // box and text.
    const Rect box{10, 10, 60, 110};
    PaintRect(&box);
    MoveTo(20, 100);
    Str255 text;
    P("Folder A", text);
    DrawString(text);
  }
  void TearDown() override {
    if (window != nullptr) DisposeWindow(window);
    ShellTest::TearDown();
  }
};

TEST_F(QuickLookPreviewTest, PreviewsAreJPEGFilesOfTheWindowsSizeShowingItsDrawing) {
  ShowAndDraw();
  WriteQuickLookPreview(window, &package);
  for (const char* name : {"Preview.jpeg", "Thumbnail.jpeg"}) {
    SCOPED_TRACE(name);
    const Decoded image = DecodeJPEG(packagePath + "/QuickLook/" + name);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 240);
    // The painted box is dark, the ground beside it light.
    const auto at = [&](int x, int y) { return image.rgb[(size_t(y) * 320 + size_t(x)) * 3]; };
    // Only the red byte is compared, here at (30 * 320 + 50) * 3 = 28950. The wide limits allow
    // for JPEG being lossy, so black and white need not come back as exactly 0 and 255.
    EXPECT_LT(at(50, 30), 60);
    EXPECT_GT(at(200, 200), 200);
  }
}

TEST_F(QuickLookPreviewTest, OldPreviewsAreReplacedAndAHiddenWindowWritesNone) {
  fs::create_directories(packagePath + "/QuickLook");
  std::ofstream(packagePath + "/QuickLook/Preview.jpeg") << "old";
  std::ofstream(packagePath + "/QuickLook/Thumbnail.jpeg") << "old";
  // Old previews must go even when no new ones can be made, or the package would keep showing an
  // outdated picture.
  WriteQuickLookPreview(window, &package);  // hidden
  EXPECT_FALSE(fs::exists(packagePath + "/QuickLook/Preview.jpeg"));
  EXPECT_FALSE(fs::exists(packagePath + "/QuickLook/Thumbnail.jpeg"));
  ShowAndDraw();
  WriteQuickLookPreview(window, &package);
  EXPECT_TRUE(DecodeJPEG(packagePath + "/QuickLook/Preview.jpeg").ok);
}

TEST_F(QuickLookPreviewTest, AFailedWriteLeavesNoFile) {
  ShowAndDraw();
  FSRef folder;
  fs::create_directories(packagePath + "/QuickLook");
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((packagePath + "/QuickLook").c_str()), &folder,
                          nullptr),
            noErr);
  auto image = CopyWindowImage(window);
  ASSERT_NE(image, nullptr);
  HFSUniStr255 name{};
  name.length = 1;
  name.unicode[0] = 'x';
  {
    // The window image was taken before this scope, so the fault strikes the writing of the file
    // and not the drawing. The file must be gone afterwards, not left cut short.
    ScopedSysCallFault fault("pwrite", ENOSPC);
    EXPECT_FALSE(WriteJPEGFile(*image, &name, &folder));
  }
  EXPECT_FALSE(fs::exists(packagePath + "/QuickLook/x"));
}

}  // namespace
