/*
 * Turns RTF into UTF-8 text with style runs, and breaks that text into lines of a given width. The
 * reader scans the bytes once, saving its state at each opening brace and restoring it at the
 * closing one; control words go to Word, and shown characters reach the output through Put.
 * Wrapping works afterwards on the finished text and swaps single blanks for returns, so the byte
 * offsets in the runs stay valid.
 */
#include "ReadMeText.h"

#include <cctype>
#include <cstdlib>

namespace {

// Expects c to be at most 0x10FFFF, which Word checks before calling. For example, 0x20AC takes
// the three-byte branch and gives E2 82 AC.
void AppendUTF8(std::string* out, std::uint32_t c) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xF0 | (c >> 18));
    *out += char(0x80 | ((c >> 12) & 0x3F));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

// Windows-1252 bytes 0x80..0x9F; the rest is Latin-1.
std::uint32_t FromWindows1252(unsigned byte) {
  static const std::uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                        0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return byte >= 0x80 && byte < 0xA0 ? k80[byte - 0x80] : byte;
}

struct GroupState {
  TextStyle style;  // style in force
  bool hidden;      // a destination whose text is not shown
  int skipAfterU;   // \ucN: characters a \u replaces
};

// Holds a reference to the RTF, so that string must outlive the reader. Read moves the result out,
// so a reader serves for one call.
class RtfReader {
 public:
  explicit RtfReader(const std::string& rtf) : rtf_(rtf) {}

  StyledText Read() {
    std::vector<GroupState> stack;
    GroupState state{TextStyle{}, false, 1};
    int skip = 0;  // replacement characters still to skip after \u
    for (std::size_t i = 0; i < rtf_.size();) {
      const char c = rtf_[i];
      if (c == '{') {
        // The state is saved but not reset: an inner group inherits the style and stays hidden
        // inside a hidden one.
        stack.push_back(state);
        ++i;
        continue;
      }
      if (c == '}') {
        if (stack.empty()) break;  // more closing than opening: the document ends
        state = stack.back();
        stack.pop_back();
        // Replacement characters are not looked for beyond the end of the group.
        skip = 0;
        ++i;
        continue;
      }
      // Line ends in the RTF source are not text and don't count as replacement characters; \par
      // and \line make the returns.
      if (c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c != '\\') {
        if (skip > 0) {
          --skip;
        } else if (!state.hidden) {
          Put(std::string(1, c), state.style);
        }
        ++i;
        continue;
      }
      // A control symbol or word.
      if (i + 1 >= rtf_.size()) break;
      const char n = rtf_[i + 1];
      if (n == '\\' || n == '{' || n == '}') {
        if (skip > 0) --skip;
        else if (!state.hidden) Put(std::string(1, n), state.style);
        i += 2;
        continue;
      }
      if (n == '\'') {
        // The escape takes four bytes, so one cut off by the end of the data ends the reading.
        // "\'e9" gives 0xE9, stored as C3 A9.
        if (i + 4 > rtf_.size()) break;
        const std::string hex = rtf_.substr(i + 2, 2);
        char* end = nullptr;
        const long byte = std::strtol(hex.c_str(), &end, 16);
        i += 4;
        // Both digits must be hexadecimal; otherwise the escape is dropped, with i already past
        // it.
        if (end != hex.c_str() + hex.size() || hex.size() != 2) continue;
        if (skip > 0) {
          --skip;
        } else if (!state.hidden) {
          std::string s;
          AppendUTF8(&s, FromWindows1252(unsigned(byte)));
          Put(s, state.style);
        }
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(n))) {
        if (n == '*') state.hidden = true;  // an optional destination
        if (n == '~' && !state.hidden) Put("\xC2\xA0", state.style);
        i += 2;
        continue;
      }
      // A word is letters, then an optional signed number, then at most one blank that belongs to
      // the word. In "\fs24 Hi" the word is "fs", the number 24, and the text goes on at "H".
      std::size_t j = i + 1;
      while (j < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[j]))) ++j;
      const std::string word = rtf_.substr(i + 1, j - i - 1);
      bool hasParam = false;
      long param = 0;
      if (j < rtf_.size() && (rtf_[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf_[j])))) {
        const std::size_t from = j;
        ++j;
        while (j < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[j]))) ++j;
        param = std::strtol(rtf_.substr(from, j - from).c_str(), nullptr, 10);
        hasParam = true;
      }
      if (j < rtf_.size() && rtf_[j] == ' ') ++j;
      i = j;
      Word(word, hasParam, param, &state, &skip);
    }
    return std::move(out_);
  }

 private:
  void Word(const std::string& word, bool hasParam, long param, GroupState* state, int* skip) {
    // A bare \b or \b1 turns the style on, \b0 turns it off.
    const bool on = !hasParam || param != 0;
    // Hiding lasts until the closing brace restores the saved state.
    if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
        word == "header" || word == "footer")
      state->hidden = true;
    else if (word == "par" || word == "line") Put("\r", state->style, !state->hidden);
    else if (word == "tab") Put("\t", state->style, !state->hidden);
    else if (word == "b") state->style.bold = on;
    else if (word == "i") state->style.italic = on;
    else if (word == "ul") state->style.underline = on;
    else if (word == "ulnone") state->style.underline = false;
    else if (word == "fs" && hasParam && param >= 2 && param <= 400) state->style.size = int(param / 2);
    else if (word == "plain") state->style = TextStyle{};
    else if (word == "uc" && hasParam && param >= 0 && param < 10) state->skipAfterU = int(param);
    else if (word == "u" && hasParam) {
      // RTF writes the number as a signed 16-bit value, so codes above 32767 come as negatives:
      // -4096 becomes 61440. Zero, surrogates and values past 0x10FFFF put out nothing, but their
      // replacement characters are still skipped.
      const std::uint32_t c = param < 0 ? std::uint32_t(param + 65536) : std::uint32_t(param);
      if (!state->hidden && c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
        std::string s;
        AppendUTF8(&s, c);
        Put(s, state->style);
      }
      *skip = state->skipAfterU;
    }
  }

  void Put(const std::string& s, const TextStyle& style, bool shown = true) {
    if (!shown || s.empty()) return;
    // A run opens only when the style differs from the last one, at the length the text has before
    // the append. The first run therefore starts at 0, and neighbouring runs always differ.
    if (out_.runs.empty() || !(out_.runs.back().style == style)) out_.runs.push_back(StyleRun{out_.text.size(), style});
    out_.text += s;
  }

  const std::string& rtf_;
  StyledText out_;
};

}  // namespace

StyledText RtfStyledText(const std::string& rtf) { return RtfReader(rtf).Read(); }

std::string RtfPlainText(const std::string& rtf) {
  std::string text = RtfStyledText(rtf).text;
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

void WrapStyledText(StyledText* styled, int width,
                    const std::function<int(const std::string& span, const TextStyle& style)>& measure) {
  std::string& text = styled->text;
  // Runs are in order, so the last one starting at or before the byte wins.
  const auto styleAt = [&](std::size_t at) {
    TextStyle s;
    for (const StyleRun& r : styled->runs)
      if (r.start <= at) s = r.style;
    return s;
  };
  // The width of text[from, to) measured run by run.
  const auto widthOf = [&](std::size_t from, std::size_t to) {
    int w = 0;
    while (from < to) {
      std::size_t end = to;
      // Pulls the end back to the nearest run start, so each measured span has one style.
      for (const StyleRun& r : styled->runs)
        if (r.start > from && r.start < end) end = r.start;
      w += measure(text.substr(from, end - from), styleAt(from));
      from = end;
    }
    return w;
  };
  // Greedy filling: at the end of each word, a line grown too wide is
  // broken at the blank before that word.
  std::size_t lineStart = 0;
  // The last blank on the current line that may become a return, or npos when there is none. With
  // a width of 10 and one unit per character, "aaaa bbbb cccc" has blanks at 4 and 9; at the end
  // the line measures 14, so the blank at 9 becomes the return and the next line starts at 10.
  std::size_t lastBlank = std::string::npos;
  for (std::size_t i = 0; i <= text.size();) {
    const bool end = i == text.size();
    if (!end && text[i] != '\r' && text[i] != ' ') {
      ++i;
      continue;
    }
    if (lastBlank != std::string::npos && widthOf(lineStart, i) > width) {
      text[lastBlank] = '\r';
      lineStart = lastBlank + 1;
      // Clearing this keeps the loop moving: the same word is checked again, finds no blank before
      // it and stays whole even if too wide.
      lastBlank = std::string::npos;
      continue;  // the same word, now on its own line
    }
    if (end) break;
    if (text[i] == '\r') {
      lineStart = i + 1;
      lastBlank = std::string::npos;
    } else {
      lastBlank = i;
    }
    ++i;
  }
}
