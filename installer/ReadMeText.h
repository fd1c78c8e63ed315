// The read-me document's RTF as the toolkit's styled text: the characters,
// with paragraph and line ends as returns, and runs of bold, italic,
// underline and point size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TextStyle {
  bool bold = false;       // \b
  bool italic = false;     // \i
  bool underline = false;  // \ul
  int size = 12;           // points (\fs is in half points)
  bool operator==(const TextStyle&) const = default;
};

struct StyleRun {
  std::size_t start;  // first byte of the run in the text
  TextStyle style;    // its style
};

struct StyledText {
  std::string text;            // UTF-8; "\r" ends a paragraph or a line
  std::vector<StyleRun> runs;  // in order, the first at 0; none for no text
};

// The text and styles of an RTF document. Groups keep their own style; the
// font, colour, style sheet and info groups and "\*" destinations are left
// out; "\'hh" is a Windows-1252 character and "\uN" a Unicode one (its
// replacement character skipped). Anything damaged ends the text where it is.
StyledText RtfStyledText(const std::string& rtf);

// Breaks lines longer than `width` at their last blank that fits, by the
// width `measure` gives a span of text in a style; a word longer than a
// line stays whole. The blank becomes the return, so runs keep their places.
void WrapStyledText(StyledText* styled, int width,
                    const std::function<int(const std::string& span, const TextStyle& style)>& measure);

// The text of an RTF document, for showing: as RtfStyledText, with line
// feeds for the line ends.
std::string RtfPlainText(const std::string& rtf);
