/*
 * Shows the read-me document in a window that is loaded from the nib on first use and kept
 * afterwards. Loading places and titles the window, makes the styled text view, then fills it: the
 * RTF is parsed, wrapped to the view's width and passed on as text plus packed style runs. The
 * public fields for edition, language and parent frame are read during that first load, so they
 * must be set before showWindow is called.
 */
#include "ReadMeWindow.h"

#include <algorithm>
#include <utility>

#include "ButtonHelp.h"
#include "CFString.h"
#include "Controls.h"
#include "IBCarbonRuntime.h"
#include "MacMemory.h"
#include "MessageLog.h"
#include "QuickDraw.h"

namespace {

constexpr OSType kReadMeSignature = FourCC("RDME");
constexpr SInt16 kReadMeFont = 1;  // the application font

Style FaceOf(const TextStyle& s) {
  return Style((s.bold ? bold : 0) | (s.italic ? italic : 0) | (s.underline ? underline : 0));
}

}  // namespace

std::vector<ScrpSTElement> ToolkitStyleRuns(const StyledText& styled) {
  std::vector<ScrpSTElement> runs;
  for (const StyleRun& r : styled.runs) {
    // Zeroing leaves the colour black. The line height is the size plus 4, so 12-point text gets a
    // height of 16 and an ascent of 12.
    ScrpSTElement e{};
    e.scrpStartChar = SInt32(r.start);
    e.scrpHeight = SInt16(r.style.size + 4);
    e.scrpAscent = SInt16(r.style.size);
    e.scrpFont = kReadMeFont;
    e.scrpFace = FaceOf(r.style);
    e.scrpSize = SInt16(r.style.size);
    runs.push_back(e);
  }
  return runs;
}

ReadMeWindow::ReadMeWindow(std::string nibName, std::string sharedSupport)
    : nibName_(std::move(nibName)), sharedSupport_(std::move(sharedSupport)) {}

ReadMeWindow::~ReadMeWindow() {
  // The text view goes before the window it draws in.
  if (textView != nullptr) TEDispose(textView);
  if (readMeWindow != nullptr) DisposeWindow(readMeWindow);
}

void ReadMeWindow::showWindow() {
  // When loading fails the pointer stays null, so the next call tries again.
  if (readMeWindow == nullptr) {
    IBNibRef nib = nullptr;
    CFStringRef nibName = CFStringCreateWithCString(nullptr, nibName_.c_str(), kCFStringEncodingUTF8);
    const OSStatus err = CreateNibReference(nibName, &nib);
    CFRelease(nibName);
    if (err != noErr) return;
    (void)CreateWindowFromNib(nib, CFSTR("ReadMeWindow"), &readMeWindow);
    DisposeNibReference(nib);
    if (readMeWindow == nullptr) return;
    windowDidLoad();
    ShowWindow(readMeWindow);
    // The text is drawn once the window is up; the window keeps the drawing.
    if (textView != nullptr) {
      const Rect view = TEGetViewRect(textView);
      TEUpdate(&view, textView);
    }
  }
  ShowWindow(readMeWindow);
  SelectWindow(readMeWindow);
}

void ReadMeWindow::windowDidLoad() {
  // The installer keeps no Window menu, so the window is never listed in one.
  // Top-left corner 24 points right of and below the main window's.
  // (The structure's top is the title bar's, 22 pixels above the content.)
  MoveWindow(readMeWindow, SInt16(parentFrame.left + 24), SInt16(parentFrame.top + 24 + 22), false);
  CFStringRef title =
      CFStringCreateWithCString(nullptr, InstallerText("kVersionHistoryWindowTitle").c_str(), kCFStringEncodingUTF8);
  (void)SetWindowTitleWithCFString(readMeWindow, title);
  CFRelease(title);
  const ControlID id{kReadMeSignature, 1};
  ControlRef pane = nullptr;
  // Used when the nib has no control with this ID; the order is top, left, bottom, right.
  Rect view{10, 10, 390, 490};
  if (GetControlByID(readMeWindow, &id, &pane) == noErr) (void)GetControlBounds(pane, &view);
  GrafPtr saved;
  GetPort(&saved);
  // TextEdit ties a new record to the current port, so the window must be the port here; the
  // caller's port is put back afterwards.
  SetPort(readMeWindow);
  textView = TEStyleNew(&view, &view);
  SetPort(saved);
  fillTextField();
}

void ReadMeWindow::fillTextField() {
  std::string bytes;
  if (textView == nullptr ||
      !LoadReadMeFile(ReadMeFilePath(isTalvaneInstaller, isFrenchVersion, isGermanVersion, isJapaneseVersion,
                                     sharedSupport_),
                      &bytes))
    return;
  StyledText styled = RtfStyledText(bytes);
  const Rect view = TEGetViewRect(textView);
  GrafPtr saved;
  GetPort(&saved);
  // TextWidth measures with the current port's font, size and face, which the callback sets for
  // each span.
  SetPort(readMeWindow);
  WrapStyledText(&styled, view.right - view.left, [](const std::string& span, const TextStyle& style) {
    TextFont(kReadMeFont);
    TextSize(SInt16(style.size));
    TextFace(FaceOf(style));
    // The byte count is 16 bits wide, so longer spans are measured by their first 32767 bytes.
    return int(TextWidth(span.data(), 0, SInt16(std::min<std::size_t>(span.size(), 32767))));
  });
  SetPort(saved);
  TESetText(styled.text.data(), SInt32(styled.text.size()), textView);
  // Wrapping kept the text's length, so the runs still fit the text just set.
  const std::vector<ScrpSTElement> runs = ToolkitStyleRuns(styled);
  // The runs as a 'styl' resource holds them: a count, then 20-byte runs, big-endian.
  std::vector<UInt8> styl;
  const auto put16 = [&](int v) {
    styl.push_back(UInt8((v >> 8) & 0xFF));
    styl.push_back(UInt8(v & 0xFF));
  };
  put16(int(runs.size()));
  for (const ScrpSTElement& e : runs) {
    // The 32-bit start goes high half first: 70000 is written as 1 and 4464.
    put16(int(e.scrpStartChar >> 16));
    put16(int(e.scrpStartChar & 0xFFFF));
    put16(e.scrpHeight);
    put16(e.scrpAscent);
    put16(e.scrpFont);
    styl.push_back(UInt8(e.scrpFace));
    // Pads the one-byte face, so the size starts on an even offset and the run comes to 20 bytes.
    styl.push_back(0);
    put16(e.scrpSize);
    put16(e.scrpColor.red);
    put16(e.scrpColor.green);
    put16(e.scrpColor.blue);
  }
  if (!runs.empty()) (void)TESetStyleRuns(styl.data(), Size(styl.size()), textView);
}
