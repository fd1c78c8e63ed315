/*
 * Checks that an image view built from a nib definition reports its picture file, takes another at
 * run time, and resolves a bare file name against the resource file that held the nib. The nib
 * text reaches the toolkit by two routes: added directly by the program, or stored as a resource
 * in a file inside a sandbox folder. Both routes then share one path, from nib reference to window
 * to control lookup by ID. The definitions are state shared between tests, so the fixture clears
 * them on both sides of each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "IBCarbonRuntime.h"
#include "ImageView.h"
#include "MacMemory.h"
#include "MacWindows.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "ToolkitDefinitions.h"

namespace {

struct ImageViewTest : ::testing::Test {
  void SetUp() override { ClearToolkitDefinitions(); }
  void TearDown() override {
    for (WindowRef w : GetWindowList()) DisposeWindow(w);
    ClearToolkitDefinitions();
  }
  // Returns null when no nib named Pictures can be found, so a test must add the definitions or
  // open the resource file first. A failed window creation shows as null too, because w starts out
  // null.
  static WindowRef MakeWindow() {
    IBNibRef ref = nullptr;
    WindowRef w = nullptr;
    if (CreateNibReference(CFSTR("Pictures"), &ref) != noErr) return nullptr;
    (void)CreateWindowFromNib(ref, CFSTR("W"), &w);
    DisposeNibReference(ref);
    return w;
  }
  static ControlRef Find(WindowRef w, SInt32 id) {
    const ControlID cid{FourCC("pict"), id};
    ControlRef c = nullptr;
    return GetControlByID(w, &cid, &c) == noErr ? c : nullptr;
  }
};

// Control 3 has no file clause, which gives the empty name. Control 4 is a static text under the
// same 'pict' signature, so Find reaches it and the tests can try a picture file on the wrong kind
// of control.
const char* kNib =
    "window <W> bounds 100 100 300 500\n"
    "control image id 'pict' 1 bounds 10 10 50 390 file <Name.png>\n"
    "control image id 'pict' 2 bounds 60 10 80 390 file </pictures/Tagline.png>\n"
    "control image id 'pict' 3 bounds 90 10 110 390\n"
    "control statictext id 'pict' 4 bounds 120 10 140 390 text <Text>\n"
    "end\n";

TEST_F(ImageViewTest, ANibImageViewShowsItsFileAndTakesAnotherAtRunTime) {
  ASSERT_EQ(noErr, AddToolkitDefinitions("Pictures", kNib, nullptr));
  WindowRef w = MakeWindow();
  ASSERT_NE(nullptr, w);
  ControlRef name = Find(w, 1), tagline = Find(w, 2), empty = Find(w, 3), text = Find(w, 4);
  ASSERT_TRUE(name && tagline && empty && text);
  EXPECT_EQ(kControlKindImageView, GetControlModelKind(name));
  // Definitions added by the program name their files as they are given.
  EXPECT_EQ("Name.png", GetImageViewFile(name));
  EXPECT_EQ("/pictures/Tagline.png", GetImageViewFile(tagline));
  EXPECT_EQ("", GetImageViewFile(empty));
  EXPECT_EQ(noErr, SetImageViewFile(name, "/other/Picture.png"));
  EXPECT_EQ("/other/Picture.png", GetImageViewFile(name));
  EXPECT_EQ(noErr, SetImageViewFile(tagline, ""));
  EXPECT_EQ("", GetImageViewFile(tagline));
  // Only an image view holds a picture file.
  EXPECT_EQ(paramErr, SetImageViewFile(text, "/x.png"));
  EXPECT_EQ("", GetImageViewFile(text));
  EXPECT_EQ("Text", GetControlTextUTF8(text));
  EXPECT_EQ(paramErr, SetImageViewFile(nullptr, "/x.png"));
  EXPECT_EQ("", GetImageViewFile(nullptr));
}

TEST_F(ImageViewTest, AnEmptyFileNameIsADefinitionMistake) {
  std::vector<WindowDefinition> defs;
  std::string message;
  EXPECT_EQ(paramErr, ParseToolkitDefinitions("window <W> bounds 0 0 10 10\ncontrol image bounds 0 0 5 5 file <>\nend\n",
                                              &defs, &message));
  EXPECT_EQ("line 2: bad value for 'file'", message);
}

TEST_F(ImageViewTest, AFileNamedWithoutAFolderLiesBesideTheResourceFileOfTheNib) {
  SandboxRoot sandbox;
  const std::string file = sandbox.Root() + "/Program.rsrc";
  ASSERT_EQ(noErr, CreateResourceFileAtPath(file.c_str(), true));
  ResFileRefNum ref = 0;
  ASSERT_EQ(noErr, OpenResourceFileAtPath(file.c_str(), fsRdWrPerm, true, &ref));
  Handle h = nullptr;
  ASSERT_EQ(noErr, PtrToHand(kNib, &h, long(std::char_traits<char>::length(kNib))));
  // The name is a Pascal string: the length byte 8, then the eight letters of Pictures.
  AddResource(h, FourCC("tnib"), 128, reinterpret_cast<ConstStr255Param>("\x08Pictures"));
  ASSERT_EQ(noErr, ResError());
  UpdateResFile(ref);
  WindowRef w = MakeWindow();
  ASSERT_NE(nullptr, w);
  // The bare name takes the folder of Program.rsrc, while the absolute path of control 2 stays as
  // written.
  EXPECT_EQ(sandbox.Root() + "/Name.png", GetImageViewFile(Find(w, 1)));
  EXPECT_EQ("/pictures/Tagline.png", GetImageViewFile(Find(w, 2)));
  EXPECT_EQ("", GetImageViewFile(Find(w, 3)));
  DisposeWindow(w);
  CloseResFile(ref);
}

}  // namespace
