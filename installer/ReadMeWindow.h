// The read-me window: the carried edition's read-me document, in the
// carried application's language, as styled text in a window of the nib
// "ReadMeWindow", placed beside the installer's main window.
#pragma once

#include <string>

#include "MacWindows.h"
#include "ReadMeText.h"
#include "TextEdit.h"

class ReadMeWindow {
 public:
  // initWithWindow: the controller, its window not loaded yet.
  // `sharedSupport` is the installer's SharedSupport folder.
  ReadMeWindow(std::string nibName, std::string sharedSupport);
  ~ReadMeWindow();
  ReadMeWindow(const ReadMeWindow&) = delete;
  ReadMeWindow& operator=(const ReadMeWindow&) = delete;

  // Loads the window on first use (windowDidLoad), shows it and brings it
  // to the front.
  void showWindow();
  // Places and titles the window and loads the document.
  void windowDidLoad();
  // Loads the read-me file into the text view; on failure logs it and the
  // view keeps the nib's text.
  void fillTextField();

  WindowRef readMeWindow = nullptr;  // the window of the nib
  TEHandle textView = nullptr;       // the text view that shows the document
  bool isTalvaneInstaller = false;   // the carried edition is Talvane (no: Kestrane)
  Rect parentFrame{};                // main window's frame (structure, global) when made
  bool isFrenchVersion = false;      // the carried application is the French one
  bool isGermanVersion = false;      // the German one
  bool isJapaneseVersion = false;    // the Japanese one

 private:
  std::string nibName_;
  std::string sharedSupport_;
};

// The text view's style runs for styled text: the application font, each
// run's size and face.
std::vector<ScrpSTElement> ToolkitStyleRuns(const StyledText& styled);
