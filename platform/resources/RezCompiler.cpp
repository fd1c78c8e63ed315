/*
 * Turns textual resource definitions into entries of a ResourceFileImage, and converts UTF-8 text
 * to MacRoman. Lexer cuts the text into tokens that carry line numbers; Compiler pulls them one at
 * a time and picks the body format of a `resource` block by its type. Literals stay as Chars, code
 * points mixed with flagged raw bytes, until the item that holds them decides on MacRoman, UTF-8
 * or UTF-16. Parsing stops at the first mistake. CompileResourceDefinitions works on a copy of the
 * caller's image, so a failed run leaves that image as it was.
 */
#include "RezCompiler.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>

#include "TextUtils.h"

namespace {

// A character of a string literal: a Unicode code point, or (with kRawByte
// set) a byte written as \xHH that goes out unconverted.
constexpr UInt32 kRawByte = 0x80000000u;
using Chars = std::vector<UInt32>;

enum class Tok { End, Ident, Number, String, Code, LBrace, RBrace };

// One token of the definitions.
struct Token {
  // End is the default, so a freshly reset token already reads as the end of the text.
  Tok kind = Tok::End;  // what it is
  int line = 0;         // 1-based line it starts on
  std::string text;     // identifier text
  long long number = 0; // value of a number
  Chars chars;          // characters of a string
  OSType code = 0;      // value of a '....' code
};

// Decodes one UTF-8 sequence at s[*at]; false when it is not well formed.
bool DecodeUtf8(const std::string& s, size_t* at, UInt32* cp) {
  // The lead byte gives the number of continuation bytes and each of those adds six bits: C3 A9
  // starts with v = 3, then (3 << 6) | 0x29 = 0xE9. The caller must pass *at below s.size(). On
  // failure *at and *cp stay unchanged.
  UInt8 b = UInt8(s[*at]);
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return false;
  UInt32 v = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  for (int i = 1; i <= extra; ++i) {
    if (*at + size_t(i) >= s.size()) return false;
    UInt8 c = UInt8(s[*at + size_t(i)]);
    if ((c & 0xC0) != 0x80) return false;
    v = (v << 6) | (c & 0x3F);
  }
  // The smallest value each length may encode. It refuses overlong forms: C0 80 decodes to 0,
  // which is below 0x80 for a two-byte sequence. Surrogates and values above 0x10FFFF are refused
  // too, so no decoded code point can reach the kRawByte bit.
  static const UInt32 kMin[] = {0, 0x80, 0x800, 0x10000};
  if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  *at += size_t(extra) + 1;
  *cp = v;
  return true;
}

// Reads tokens from left to right with no way back; at_ is the next unread byte and line_ the line
// it lies on. Callers test at_ against the end before they enter String, Code, Number or Char,
// since these look at s_[at_] at once.
class Lexer {
 public:
  explicit Lexer(const std::string& text) : s_(text) {}

  // The next token; false with `error` set on a malformed one.
  bool Next(Token* t, std::string* error) {
    SkipSpace();
    *t = Token{};
    // Set after the spaces are skipped and before the token is read, so a string that spans lines,
    // or a malformed token, is reported at the line where it starts.
    t->line = line_;
    if (at_ >= s_.size()) return true;
    char c = s_[at_];
    if (c == '{' || c == '}') {
      t->kind = c == '{' ? Tok::LBrace : Tok::RBrace;
      ++at_;
      return true;
    }
    if (c == '"') return String(t, error);
    if (c == '\'') return Code(t, error);
    if (c == '-' || (c >= '0' && c <= '9')) return Number(t, error);
    if (IsIdentStart(c)) {
      t->kind = Tok::Ident;
      while (at_ < s_.size() && (IsIdentStart(s_[at_]) || (s_[at_] >= '0' && s_[at_] <= '9'))) {
        t->text += s_[at_++];
      }
      return true;
    }
    *error = std::string("unexpected character '") + c + "'";
    return false;
  }

 private:
  static bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }

  void SkipSpace() {
    while (at_ < s_.size()) {
      char c = s_[at_];
      // A '#' starts a comment up to the end of the line. The newline itself is left for the next
      // pass of the loop, which counts it. A '#' within quotes doesn't get here, because String
      // and Code consume their own characters.
      if (c == '#') {
        while (at_ < s_.size() && s_[at_] != '\n') ++at_;
      } else if (c == '\n') {
        ++line_;
        ++at_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++at_;
      } else {
        return;
      }
    }
  }

  // Reads exactly `digits` hex digits, no more: \x412 is the byte 0x41 followed by the character
  // '2'. Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10.
  bool Hex(size_t digits, UInt32* v) {
    *v = 0;
    for (size_t i = 0; i < digits; ++i) {
      if (at_ >= s_.size() || !std::isxdigit(UInt8(s_[at_]))) return false;
      char d = s_[at_++];
      *v = *v * 16 + UInt32(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
    }
    return true;
  }

  // One character of a quoted literal, escapes decoded.
  bool Char(Chars* out, std::string* error) {
    if (s_[at_] != '\\') {
      UInt32 cp = 0;
      if (!DecodeUtf8(s_, &at_, &cp)) {
        *error = "text is not UTF-8";
        return false;
      }
      // A string may run over several lines, so newlines inside it have to be counted here;
      // SkipSpace doesn't see them.
      if (cp == '\n') ++line_;
      out->push_back(cp);
      return true;
    }
    ++at_;
    if (at_ >= s_.size()) return false;
    char e = s_[at_++];
    UInt32 v = 0;
    switch (e) {
      case 'n': out->push_back('\n'); return true;
      case 'r': out->push_back('\r'); return true;
      case 't': out->push_back('\t'); return true;
      case '0': out->push_back(0); return true;
      case '\\': case '"': case '\'': out->push_back(UInt32(UInt8(e))); return true;
      case 'x':
        if (!Hex(2, &v)) break;
        // The flag marks the byte as final, so ToMacRoman copies it instead of looking it up and
        // ToUtf16 refuses it.
        out->push_back(kRawByte | v);
        return true;
      case 'u':
        if (!Hex(4, &v) || (v >= 0xD800 && v <= 0xDFFF)) break;
        out->push_back(v);
        return true;
      default:
        break;
    }
    *error = "bad escape in a literal";
    return false;
  }

  bool String(Token* t, std::string* error) {
    t->kind = Tok::String;
    ++at_;
    while (at_ < s_.size() && s_[at_] != '"') {
      if (!Char(&t->chars, error)) return false;
    }
    if (at_ >= s_.size()) {
      *error = "string not closed";
      return false;
    }
    ++at_;
    return true;
  }

  // The four characters are counted after escapes are decoded, so \x41 counts as one. They are
  // packed with the first one in the highest byte: 'STR#' becomes 0x53545223. A bare newline ends
  // the scan, so a missing quote is reported at once instead of swallowing the lines below.
  bool Code(Token* t, std::string* error) {
    t->kind = Tok::Code;
    ++at_;
    Chars chars;
    while (at_ < s_.size() && s_[at_] != '\'' && s_[at_] != '\n') {
      if (!Char(&chars, error)) return false;
    }
    if (at_ >= s_.size() || s_[at_] != '\'' || chars.size() != 4) {
      *error = "a four-character code needs exactly four characters in single quotes";
      return false;
    }
    ++at_;
    for (UInt32 c : chars) {
      UInt8 byte = 0;
      if (c & kRawByte) {
        byte = UInt8(c);
      } else if (c > 0xFFFF || !UnicodeToMacRoman(UniChar(c), &byte)) {
        *error = "a four-character code holds a character MacRoman lacks";
        return false;
      }
      t->code = (t->code << 8) | byte;
    }
    return true;
  }

  bool Number(Token* t, std::string* error) {
    t->kind = Tok::Number;
    size_t start = at_;
    if (s_[at_] == '-') ++at_;
    bool hex = at_ + 1 < s_.size() && s_[at_] == '0' && (s_[at_ + 1] == 'x' || s_[at_ + 1] == 'X');
    if (hex) at_ += 2;
    size_t digits = at_;
    while (at_ < s_.size() && (hex ? std::isxdigit(UInt8(s_[at_])) : std::isdigit(UInt8(s_[at_])))) ++at_;
    // At most 15 digits, so the value fits a long long in either base: 15 hex digits are 60 bits.
    // A lone '-' or a bare 0x has no digits and fails here.
    if (at_ == digits || at_ - digits > 15) {
      *error = "bad number";
      return false;
    }
    // The base is given explicitly, so a leading zero doesn't mean octal: 010 is 10.
    t->number = std::strtoll(s_.c_str() + start, nullptr, hex ? 16 : 10);
    if (hex && s_[start] == '-') t->number = -std::strtoll(s_.c_str() + start + 1, nullptr, 16);
    return true;
  }

  // A reference, not a copy: the text must outlive the lexer.
  const std::string& s_;
  size_t at_ = 0;
  int line_ = 1;
};

// Appends `chars` as MacRoman bytes; false when one has no MacRoman form.
bool ToMacRoman(const Chars& chars, std::vector<UInt8>* out) {
  // Bytes are appended as they are converted, so on failure those before the bad character are
  // already in `out`. The range test comes before the cast to UniChar, which would otherwise cut a
  // larger code point down to some unrelated character.
  for (UInt32 c : chars) {
    UInt8 byte = 0;
    if (c & kRawByte) {
      byte = UInt8(c);
    } else if (c > 0xFFFF || !UnicodeToMacRoman(UniChar(c), &byte)) {
      return false;
    }
    out->push_back(byte);
  }
  return true;
}

// The reverse of DecodeUtf8. It makes no check of its own and relies on the lexer having refused
// surrogates and values above 0x10FFFF. Raw bytes must be handled before the call, as UnicodeItem
// does.
void PutUtf8(UInt32 cp, std::vector<UInt8>* out) {
  if (cp < 0x80) {
    out->push_back(UInt8(cp));
  } else if (cp < 0x800) {
    out->push_back(UInt8(0xC0 | (cp >> 6)));
    out->push_back(UInt8(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(UInt8(0xE0 | (cp >> 12)));
    out->push_back(UInt8(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(UInt8(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(UInt8(0xF0 | (cp >> 18)));
    out->push_back(UInt8(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(UInt8(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(UInt8(0x80 | (cp & 0x3F)));
  }
}

// Appends the low 16 bits of v, high byte first; higher bits are dropped.
void Put16(std::vector<UInt8>* out, UInt32 v) {
  out->push_back(UInt8(v >> 8));
  out->push_back(UInt8(v));
}

// Appends big-endian UTF-16 units; false for a \x byte, which has no unit.
bool ToUtf16(const Chars& chars, std::vector<UInt8>* out, size_t* units) {
  *units = 0;
  for (UInt32 c : chars) {
    if (c & kRawByte) return false;
    // Code points above U+FFFF become a surrogate pair and count as two units. For U+1F600 the
    // rest is 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200 give DE00.
    if (c >= 0x10000) {
      Put16(out, 0xD800 + ((c - 0x10000) >> 10));
      Put16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
      *units += 2;
    } else {
      Put16(out, c);
      *units += 1;
    }
  }
  return true;
}

// The values of the international resources.
struct Intl0 {
  // The starting record for an 'itl0' body. Positions here must agree with the offsets in
  // Itl0Field, which overwrites single fields of a copy.
  UInt8 bytes[32] = {'.', ',', ';', '$', 0, 0, 0xD0, 0, 0, '/', 0xFF, 0xC0,
                     'A', 'M', 0, 0, 'P', 'M', 0, 0, ':', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
};

// The parser looks one token ahead: tok_ is the first token not yet consumed. A parse method
// starts with tok_ on its first token and leaves it on the one after its last. Methods return
// false once something has failed, and callers must pass that on at once without parsing further.
class Compiler {
 public:
  Compiler(const std::string& text, const std::string& source) : lex_(text), source_(source) {}

  bool Run(ResourceFileImage* image) {
    image_ = image;
    if (!Advance()) return false;
    while (tok_.kind != Tok::End) {
      if (!Resource()) return false;
    }
    return true;
  }

  std::string message;  // the first mistake, "<source>:<line>: <what>"

 private:
  // Only the first message is kept. It returns false in all cases, so checks can be written as
  // `condition || Fail(...)`.
  bool Fail(const std::string& what) {
    if (message.empty()) message = source_ + ":" + std::to_string(tok_.line) + ": " + what;
    return false;
  }

  bool Advance() {
    std::string error;
    if (!lex_.Next(&tok_, &error)) return Fail(error);
    return true;
  }

  bool Expect(Tok kind, const char* what) {
    if (tok_.kind != kind) return Fail(std::string("expected ") + what);
    return true;
  }

  bool Integer(long long lo, long long hi, long long* v) {
    if (!Expect(Tok::Number, "a number")) return false;
    // Checked before Advance, so the message carries the line of the number itself.
    if (tok_.number < lo || tok_.number > hi) {
      return Fail("number " + std::to_string(tok_.number) + " out of range");
    }
    *v = tok_.number;
    return Advance();
  }

  // Takes a string literal; `literalLine_` keeps its line for messages about it.
  bool Literal(Chars* chars) {
    if (!Expect(Tok::String, "a string in double quotes")) return false;
    *chars = tok_.chars;
    // Advance replaces tok_ with the token after the literal, which may be lines further down, so
    // the line has to be saved first.
    literalLine_ = tok_.line;
    return Advance();
  }

  // Fails with a message about the literal just taken.
  bool FailLiteral(const std::string& what) {
    tok_.line = literalLine_;
    return Fail(what);
  }

  bool MacRoman(std::vector<UInt8>* out, size_t maxLen) {
    Chars chars;
    if (!Literal(&chars)) return false;
    // Converted into a separate buffer first, so `out` gains nothing from a literal that fails.
    // maxLen bounds this literal in MacRoman bytes, not what `out` already holds.
    std::vector<UInt8> bytes;
    if (!ToMacRoman(chars, &bytes)) return FailLiteral("text holds a character MacRoman lacks");
    if (bytes.size() > maxLen) {
      return FailLiteral("text longer than " + std::to_string(maxLen) + " bytes");
    }
    out->insert(out->end(), bytes.begin(), bytes.end());
    return true;
  }

  // Writes a length byte and then the text: "Hi" gives 02 48 69. maxLen must not exceed 255, or
  // the length would no longer fit its byte.
  bool PString(std::vector<UInt8>* out, size_t maxLen) {
    std::vector<UInt8> bytes;
    if (!MacRoman(&bytes, maxLen)) return false;
    out->push_back(UInt8(bytes.size()));
    out->insert(out->end(), bytes.begin(), bytes.end());
    return true;
  }

  // `resource TYPE ID [NAME] [ATTRIBUTES...] { BODY }`
  bool Resource() {
    if (tok_.kind != Tok::Ident || tok_.text != "resource") return Fail("expected 'resource'");
    if (!Advance() || !Expect(Tok::Code, "a four-character type such as 'STR#'")) return false;
    ResType type = tok_.code;
    long long id = 0;
    if (!Advance() || !Integer(-32768, 32767, &id)) return false;
    ResourceFileEntry entry;
    entry.id = ResID(id);
    if (tok_.kind == Tok::String) {
      // A literal after the ID sets hasName even if it is empty, so "" is kept apart from no name
      // at all.
      entry.hasName = true;
      if (!MacRoman(&entry.name, 255)) return false;
    }
    while (tok_.kind == Tok::Ident) {
      static const std::map<std::string, UInt8> kAttributes = {
          {"sysheap", resSysHeap}, {"purgeable", resPurgeable}, {"locked", resLocked},
          {"protected", resProtected}, {"preload", resPreload}};
      auto a = kAttributes.find(tok_.text);
      if (a == kAttributes.end()) return Fail("unknown attribute '" + tok_.text + "'");
      entry.attributes |= a->second;
      if (!Advance()) return false;
    }
    // The line of the opening brace is kept for Add, because tok_ is past the closing brace by the
    // time a duplicate is found.
    int line = tok_.line;
    if (!Expect(Tok::LBrace, "'{'") || !Advance()) return false;
    if (!Body(type, &entry.data)) return false;
    if (!Expect(Tok::RBrace, "'}'") || !Advance()) return false;
    return Add(type, std::move(entry), line);
  }

  // Keeps one ResourceFileType per type and refuses a second entry with the same ID in it. Entries
  // the caller's image held before the run count as well, since the working image starts as a copy
  // of it. New types and entries go at the end, so definition order is kept.
  bool Add(ResType type, ResourceFileEntry&& entry, int line) {
    for (ResourceFileType& t : image_->types) {
      if (t.type != type) continue;
      for (const ResourceFileEntry& e : t.entries) {
        if (e.id == entry.id) {
          tok_.line = line;
          return Fail("resource defined twice (ID " + std::to_string(e.id) + ")");
        }
      }
      t.entries.push_back(std::move(entry));
      return true;
    }
    image_->types.push_back(ResourceFileType{type, {}});
    image_->types.back().entries.push_back(std::move(entry));
    return true;
  }

  bool Body(ResType type, std::vector<UInt8>* data) {
    if (type == FourCC("STR ")) {
      if (!PString(data, 255)) return false;
      return tok_.kind == Tok::RBrace || Fail("a 'STR ' resource holds one string");
    }
    if (type == FourCC("STR#")) return StringList(data);
    if (type == FourCC("itl0")) return Fields(data, true);
    if (type == FourCC("itl1")) return Fields(data, false);
    // In a 'TEXT' body bare strings may stand among the typed items, and adjacent ones are joined
    // with nothing between them. The loop also stops at the end of the text; Resource then reports
    // the missing brace.
    bool text = type == FourCC("TEXT");
    while (tok_.kind != Tok::RBrace && tok_.kind != Tok::End) {
      if (text && tok_.kind == Tok::String) {
        if (!MacRoman(data, SIZE_MAX)) return false;
      } else if (!Item(data)) {
        return false;
      }
    }
    return true;
  }

  bool StringList(std::vector<UInt8>* data) {
    // The count comes before the strings but is known only after them, so they are collected
    // aside. "Hi" and "" give 00 02, 02 48 69, 00. An empty body gives just 00 00.
    std::vector<UInt8> items;
    long count = 0;
    while (tok_.kind == Tok::String) {
      if (!PString(&items, 255)) return false;
      if (++count > 32767) return Fail("too many strings");
    }
    Put16(data, UInt32(count));
    data->insert(data->end(), items.begin(), items.end());
    return tok_.kind == Tok::RBrace || Fail("a 'STR#' resource holds strings only");
  }

  // One typed item of a generic body.
  bool Item(std::vector<UInt8>* data) {
    if (tok_.kind != Tok::Ident) return Fail("expected an item such as hex, int16 or pstring");
    std::string what = tok_.text;
    if (!Advance()) return false;
    long long v = 0;
    if (what == "int8" || what == "int16" || what == "int32") {
      int bits = what == "int8" ? 8 : what == "int16" ? 16 : 32;
      // The range covers signed and unsigned spellings of the same width: int16 takes -32768 to
      // 65535, and -1 and 65535 both write FF FF. Bytes go out from the highest to the lowest.
      if (!Integer(-(1ll << (bits - 1)), (1ll << bits) - 1, &v)) return false;
      for (int shift = bits - 8; shift >= 0; shift -= 8) data->push_back(UInt8(UInt64(v) >> shift));
      return true;
    }
    if (what == "type") {
      if (!Expect(Tok::Code, "a four-character code")) return false;
      for (int shift = 24; shift >= 0; shift -= 8) data->push_back(UInt8(tok_.code >> shift));
      return Advance();
    }
    if (what == "align") {
      // Pads with zeros to a multiple of v, counted from the start of this resource's data: 5
      // bytes with align 4 get 3 more, 8 bytes get none.
      if (!Integer(1, 4096, &v)) return false;
      while (data->size() % size_t(v) != 0) data->push_back(0);
      return true;
    }
    if (what == "hex") return HexItem(data);
    if (what == "pstring") return PString(data, 255);
    if (what == "text") return MacRoman(data, SIZE_MAX);
    if (what == "cstring") {
      if (!MacRoman(data, SIZE_MAX)) return false;
      data->push_back(0);
      return true;
    }
    if (what == "utf8" || what == "utf16" || what == "ustring") return UnicodeItem(what, data);
    return Fail("unknown item '" + what + "'");
  }

  bool HexItem(std::vector<UInt8>* data) {
    Chars chars;
    if (!Literal(&chars)) return false;
    // `half` holds the first digit of a pair, or -1 between bytes. White space is skipped even
    // within a pair, so "4E 75" and "4 E75" both give 4E 75. A digit left over at the end is an
    // error.
    int half = -1;
    for (UInt32 c : chars) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      int d = c >= '0' && c <= '9' ? int(c - '0') : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? int((c | 0x20) - 'a' + 10) : -1;
      if (d < 0) return FailLiteral("hex data holds a character that is not a hex digit");
      if (half < 0) {
        half = d;
      } else {
        data->push_back(UInt8(half * 16 + d));
        half = -1;
      }
    }
    return half < 0 || FailLiteral("hex data has an odd number of digits");
  }

  bool UnicodeItem(const std::string& what, std::vector<UInt8>* data) {
    Chars chars;
    if (!Literal(&chars)) return false;
    if (what == "utf8") {
      for (UInt32 c : chars) {
        if (c & kRawByte) {
          data->push_back(UInt8(c));
        } else {
          PutUtf8(c, data);
        }
      }
      return true;
    }
    std::vector<UInt8> units;
    size_t count = 0;
    if (!ToUtf16(chars, &units, &count)) return FailLiteral("\\x bytes have no place in UTF-16 text");
    if (what == "ustring") {
      // The limit and the count are in UTF-16 units, not characters, so a character above U+FFFF
      // takes two of the 255. The count is still written as two bytes.
      if (count > 255) return FailLiteral("a ustring holds at most 255 units");
      Put16(data, UInt32(count));
    }
    data->insert(data->end(), units.begin(), units.end());
    return true;
  }

  // Fixed-size text of up to `size` MacRoman bytes, padded with zeros.
  bool FixedText(UInt8* at, size_t size) {
    std::vector<UInt8> bytes;
    if (!MacRoman(&bytes, size)) return false;
    // The whole field is cleared first, so nothing of a longer default stays behind: "p" for
    // eveningString turns the default "PM" into 70 00 00 00.
    std::fill(at, at + size, 0);
    std::copy(bytes.begin(), bytes.end(), at);
    return true;
  }

  // Takes either one of `names` or a number from 0 to 255, so `dateOrder dmy` and `dateOrder 1`
  // are the same. Numbers aren't checked against the named values. With an empty map only numbers
  // are accepted.
  bool Byte(UInt8* at, const std::map<std::string, UInt8>& names) {
    if (tok_.kind == Tok::Ident) {
      auto n = names.find(tok_.text);
      if (n == names.end()) return Fail("unknown value '" + tok_.text + "'");
      *at = n->second;
      return Advance();
    }
    long long v = 0;
    if (!Integer(0, 255, &v)) return false;
    *at = UInt8(v);
    return true;
  }

  bool Word(UInt8* at) {
    long long v = 0;
    if (!Integer(-32768, 65535, &v)) return false;
    at[0] = UInt8(UInt64(v) >> 8);
    at[1] = UInt8(v);
    return true;
  }

  bool Fields(std::vector<UInt8>* data, bool itl0) {
    // Starts from a full default record, so a body names only the fields that differ and an empty
    // body yields the defaults. Fields may come in any order; a repeated one overwrites the
    // earlier value. The record is appended to `data` only when all fields parsed.
    std::vector<UInt8> rec = itl0 ? Itl0Defaults() : Itl1Defaults();
    while (tok_.kind == Tok::Ident) {
      std::string field = tok_.text;
      if (!Advance()) return false;
      bool ok = itl0 ? Itl0Field(field, rec.data()) : Itl1Field(field, rec.data());
      if (!ok) return false;
    }
    data->insert(data->end(), rec.begin(), rec.end());
    return true;
  }

  static std::vector<UInt8> Itl0Defaults() {
    Intl0 d;
    return std::vector<UInt8>(d.bytes, d.bytes + sizeof d.bytes);
  }

  static std::vector<UInt8> Itl1Defaults() {
    static const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
    static const char* kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                                    "August", "September", "October", "November", "December"};
    std::vector<UInt8> rec(332, 0);
    for (int i = 0; i < 19; ++i) {
      // Nineteen slots of 16 bytes, a length byte and up to 15 characters each: days in slots 0 to
      // 6, months in 7 to 18. Wednesday is slot 3, so its length 9 is at byte 48 and its text
      // starts at 49; January starts at byte 112. The slots end at byte 304, where the single-byte
      // fields begin.
      const char* s = i < 7 ? kDays[i] : kMonths[i - 7];
      size_t len = std::char_traits<char>::length(s);
      rec[size_t(i) * 16] = UInt8(len);
      std::copy(s, s + len, rec.begin() + i * 16 + 1);
    }
    rec[307] = 3;          // abbreviation length
    rec[312] = ',';        // st1 ", "
    rec[313] = ' ';
    rec[316] = ' ';        // st2 " "
    rec[320] = ',';        // st3 ", "
    rec[321] = ' ';
    rec[329] = 1;          // version 1, region 0
    rec[330] = 0x4E;       // local routine slot: a return instruction
    rec[331] = 0x75;
    return rec;
  }

  bool Itl0Field(const std::string& f, UInt8* r) {
    static const std::map<std::string, UInt8> kNone;
    static const std::map<std::string, UInt8> kOrders = {{"mdy", 0}, {"dmy", 1}, {"ymd", 2},
                                                         {"myd", 3}, {"dym", 4}, {"ydm", 5}};
    static const std::map<std::string, UInt8> kCycles = {{"cycle24", 0}, {"cycleZero", 1},
                                                         {"cycle12", 255}};
    static const std::map<std::string, UInt8> kMetric = {{"yes", 255}, {"no", 0}};
    // The offsets and sizes below cover the 32 bytes without gap or overlap, so a size can't grow
    // without writing into the next field.
    if (f == "decimalSeparator") return FixedText(r + 0, 1);
    if (f == "thousandsSeparator") return FixedText(r + 1, 1);
    if (f == "listSeparator") return FixedText(r + 2, 1);
    if (f == "currencySymbol") return FixedText(r + 3, 3);
    if (f == "currencyFormat") return Byte(r + 6, kNone);
    if (f == "dateOrder") return Byte(r + 7, kOrders);
    if (f == "shortDateFormat") return Byte(r + 8, kNone);
    if (f == "dateSeparator") return FixedText(r + 9, 1);
    if (f == "timeCycle") return Byte(r + 10, kCycles);
    if (f == "timeFormat") return Byte(r + 11, kNone);
    if (f == "morningString") return FixedText(r + 12, 4);
    if (f == "eveningString") return FixedText(r + 16, 4);
    if (f == "timeSeparator") return FixedText(r + 20, 1);
    if (f == "timeSuffixes") return FixedText(r + 21, 8);
    if (f == "metric") return Byte(r + 29, kMetric);
    if (f == "version") return Word(r + 30);
    return Fail("unknown 'itl0' field '" + f + "'");
  }

  bool Itl1Field(const std::string& f, UInt8* r) {
    static const std::map<std::string, UInt8> kNone;
    static const std::map<std::string, UInt8> kFlags = {{"yes", 255}, {"no", 0}};
    if (f == "days" || f == "months") {
      int first = f == "days" ? 0 : 7, count = f == "days" ? 7 : 12;
      // All seven days or twelve months must be given, in order. With fewer, PString fails on the
      // next token; one too many ends the loop in Fields and fails at the closing brace.
      for (int i = 0; i < count; ++i) {
        std::vector<UInt8> name;
        if (!PString(&name, 15)) return false;
        // Clears the slot so that a shorter name leaves no letters of the default behind it.
        std::fill(r + (first + i) * 16, r + (first + i + 1) * 16, 0);
        std::copy(name.begin(), name.end(), r + (first + i) * 16);
      }
      return true;
    }
    if (f == "suppressDay") return Byte(r + 304, kNone);
    if (f == "longDateFormat") return Byte(r + 305, kNone);
    if (f == "dayLeadingZero") return Byte(r + 306, kFlags);
    if (f == "abbreviationLength") return Byte(r + 307, kNone);
    if (f == "separators") {
      // Five literals are required, four bytes each from 308 to 327. An unused separator has to be
      // written as "".
      for (int i = 0; i < 5; ++i) {
        if (!FixedText(r + 308 + 4 * i, 4)) return false;
      }
      return true;
    }
    if (f == "version") return Word(r + 328);
    if (f == "localRoutine") return Word(r + 330);
    return Fail("unknown 'itl1' field '" + f + "'");
  }

  Lexer lex_;
  std::string source_;
  Token tok_;
  int literalLine_ = 0;
  ResourceFileImage* image_ = nullptr;
};

}  // namespace

OSErr CompileResourceDefinitions(const std::string& text, const std::string& sourceName,
                                 ResourceFileImage* image, std::string* message) {
  // A run that fails may already have added entries to its image, so it gets a copy that replaces
  // the caller's only on success. The copy also lets new definitions be added to resources already
  // in the image.
  ResourceFileImage work = *image;
  Compiler compiler(text, sourceName);
  if (!compiler.Run(&work)) {
    *message = compiler.message;
    return paramErr;
  }
  *image = std::move(work);
  message->clear();
  return noErr;
}

// Decodes all of the text before converting any of it. Malformed UTF-8 therefore leaves `out`
// empty, while a character MacRoman lacks leaves the bytes of those before it; use `out` only when
// the result is true.
bool Utf8ToMacRoman(const std::string& utf8, std::vector<UInt8>* out) {
  out->clear();
  Chars chars;
  for (size_t at = 0; at < utf8.size();) {
    UInt32 cp = 0;
    if (!DecodeUtf8(utf8, &at, &cp)) return false;
    chars.push_back(cp);
  }
  return ToMacRoman(chars, out);
}
