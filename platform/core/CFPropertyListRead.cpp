// Reading XML property lists from untrusted bytes.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "CFPropertyList.h"
#include "CFPropertyListInternal.h"
#include "TextUtils.h"

namespace {

// One element tag: <name ...>, </name> or <name .../>.
struct Tag {
  std::string name;  // element name
  bool closing;      // </name>
  bool empty;        // <name/>
};

// Recursive-descent reader over borrowed bytes, which must outlive it. Parse handles the outer
// tags, Value picks a handler by element name, and Array and Dictionary call Value again for their
// contents. Value is entered with the opening tag already consumed and, on success, returns after
// the matching closing tag. A null result means failure and passes straight up, with each level
// releasing what it has built.
class Parser {
 public:
  Parser(const char* text, std::size_t n, CFOptionFlags options)
      : p_(text), end_(text + n), options_(options) {}

  // Gives the caller one reference to the root object, or nullptr with the reason in Error(). The
  // plist wrapper is optional, so a bare dict element is read too, but a wrapper that was opened
  // must also be closed.
  CFPropertyListRef Parse() {
    if (std::size_t(end_ - p_) >= 6 && std::memcmp(p_, "bplist", 6) == 0)
      return Fail("binary property lists are not read");
    // SkipMisc does not count a UTF-8 byte order mark as white space, so NextTag would fail on it.
    if (std::size_t(end_ - p_) >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    Tag tag;
    if (!NextTag(&tag)) return nullptr;
    bool wrapped = tag.name == "plist" && !tag.closing;
    if (wrapped) {
      if (tag.empty) return Fail("empty plist element");
      if (!NextTag(&tag)) return nullptr;
    }
    CFPropertyListRef value = Value(tag, 0);
    if (value == nullptr) return nullptr;
    if (wrapped && (!NextTag(&tag) || !(tag.closing && tag.name == "plist"))) return Drop(value, "expected </plist>");
    // The result can be ignored: a failed skip leaves p_ short of end_, so the test below still
    // fails and the first message is kept.
    SkipMisc();
    if (p_ != end_) return Drop(value, "text after the property list");
    return value;
  }

  const std::string& Error() const { return error_; }

 private:
  // Keeps the first message, which comes from the innermost failure; broader ones added while the
  // calls unwind, such as "bad array element", are dropped. The nullptr_t result converts to
  // whichever pointer type the caller returns.
  std::nullptr_t Fail(const char* what) {
    if (error_.empty()) error_ = what;
    return nullptr;
  }
  std::nullptr_t Drop(CFTypeRef value, const char* what) {
    CFRelease(value);
    return Fail(what);
  }

  bool Starts(std::string_view s) const {
    return std::size_t(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }
  // Moves past `terminator`; false when it never comes.
  bool SkipPast(std::string_view terminator) {
    std::string_view rest(p_, std::size_t(end_ - p_));
    std::size_t at = rest.find(terminator);
    // p_ stays where it was, and Parse relies on that after its last SkipMisc.
    if (at == std::string_view::npos) return false;
    p_ += at + terminator.size();
    return true;
  }

  // White space, comments, the XML declaration and the DOCTYPE.
  bool SkipMisc() {
    for (;;) {
      while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail("unterminated comment"), false;
      } else if (Starts("<?")) {
        if (!SkipPast("?>")) return Fail("unterminated declaration"), false;
      } else if (Starts("<!DOCTYPE")) {
        if (!SkipPast(">")) return Fail("unterminated DOCTYPE"), false;
      } else {
        return true;
      }
    }
  }

  // Leaves p_ just after the '>' on success. Nothing here pairs opening with closing tags; the
  // callers compare the names.
  bool NextTag(Tag* tag) {
    if (!SkipMisc()) return false;
    if (p_ >= end_ || *p_ != '<') return Fail("expected an element"), false;
    ++p_;
    tag->closing = p_ < end_ && *p_ == '/';
    if (tag->closing) ++p_;
    const char* start = p_;
    while (p_ < end_ && (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == '-')) ++p_;
    tag->name.assign(start, p_);
    if (tag->name.empty()) return Fail("element without a name"), false;
    // Holds the open quote character while inside an attribute value, so that a '>' there does not
    // end the tag.
    char quote = 0;
    while (p_ < end_ && (quote != 0 || *p_ != '>')) {  // attributes are not used
      if (quote != 0 && *p_ == quote) quote = 0;
      else if (quote == 0 && (*p_ == '"' || *p_ == '\'')) quote = *p_;
      else if (quote == 0 && *p_ == '<') return Fail("'<' inside a tag"), false;
      ++p_;
    }
    if (p_ >= end_) return Fail("unterminated tag"), false;
    // p_ is at '>' here, so p_[-1] is the last byte inside the tag. It is within the input because
    // a name of at least one byte came before.
    tag->empty = p_[-1] == '/' && !tag->closing;
    ++p_;
    return true;
  }

  // Character data up to </name>, with entities and CDATA sections decoded.
  bool Text(const std::string& name, std::string* out) {
    for (;;) {
      if (p_ >= end_) return Fail("unterminated text"), false;
      if (*p_ == '&') {
        if (!Entity(out)) return false;
      } else if (Starts("<![CDATA[")) {
        p_ += 9;
        const char* start = p_;
        if (!SkipPast("]]>")) return Fail("unterminated CDATA"), false;
        // SkipPast has moved p_ beyond the three-byte terminator, so the section ends at p_ - 3.
        // Its content is taken as it stands, without decoding entities.
        out->append(start, p_ - 3);
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail("unterminated comment"), false;
      } else if (*p_ == '<') {
        // CDATA and comments were tested first, so this '<' has to begin the closing tag; a leaf
        // element has no children.
        Tag tag;
        if (!NextTag(&tag)) return false;
        if (!tag.closing || tag.name != name) return Fail("unexpected element inside text"), false;
        return true;
      } else {
        out->push_back(*p_++);
      }
    }
  }

  // Entered with p_ at '&'; on success p_ is past the ';'. The five predefined names are tried
  // before a numeric reference.
  bool Entity(std::string* out) {
    static const struct {
      const char* name;
      char ch;
    } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& e : kNamed) {
      if (Starts(e.name)) {
        out->push_back(e.ch);
        p_ += std::strlen(e.name);
        return true;
      }
    }
    if (!Starts("&#")) return Fail("unknown entity"), false;
    p_ += 2;
    bool hex = p_ < end_ && (*p_ == 'x' || *p_ == 'X');
    if (hex) ++p_;
    char32_t cp = 0;
    const char* start = p_;
    // Eight digits at most keep cp within 32 bits: the largest values are 0xFFFFFFFF and 99999999.
    // A ninth digit stands where ';' is required and is refused below.
    while (p_ < end_ && *p_ != ';' && p_ - start < 8) {
      int d = std::isdigit(static_cast<unsigned char>(*p_)) ? *p_ - '0'
              : hex && std::isxdigit(static_cast<unsigned char>(*p_)) ? (std::tolower(*p_) - 'a' + 10)
                                                                       : -1;
      if (d < 0) return Fail("bad character reference"), false;
      cp = cp * (hex ? 16 : 10) + char32_t(d);
      ++p_;
    }
    if (p_ >= end_ || *p_ != ';' || p_ == start || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return Fail("bad character reference"), false;
    ++p_;
    char16_t units[2];
    std::size_t n = 1;
    // Code points above 0xFFFF need a surrogate pair. For 0x1F600 the offset is 0xF600, which
    // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      units[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
      units[1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
      n = 2;
    } else {
      units[0] = char16_t(cp);
    }
    return UTF16ToUTF8Escaped(reinterpret_cast<const UniChar*>(units), n, out);
  }

  // The text of a leaf element; empty for <name/>.
  bool LeafText(const Tag& tag, std::string* out) { return tag.empty || Text(tag.name, out); }

  // Returns one reference that the caller must release, or nullptr. Containers pass depth + 1
  // down; a value at depth 128 is still read and one at 129 is refused, which bounds the
  // recursion.
  CFPropertyListRef Value(const Tag& tag, int depth) {
    if (tag.closing) return Fail("unexpected closing tag");
    if (depth > kCFPropertyListMaxDepth) return Fail("nesting too deep");
    const std::string& n = tag.name;
    if (n == "dict") return Dictionary(tag, depth);
    if (n == "array") return Array(tag, depth);
    if (n == "true" || n == "false") {
      std::string text;
      if (!LeafText(tag, &text)) return nullptr;
      if (!text.empty()) return Fail("text inside a boolean");
      // The constants are returned without a retain. Releasing them does nothing, so callers can
      // release each value alike.
      return n == "true" ? kCFBooleanTrue : kCFBooleanFalse;
    }
    std::string text;
    if (!LeafText(tag, &text)) return nullptr;
    if (n == "string") return String(text);
    if (n == "integer") return Integer(text);
    if (n == "real") return Real(text);
    if (n == "data") return Data(text);
    if (n == "date") return Date(text);
    return Fail("unknown element");
  }

  CFPropertyListRef String(const std::string& text) {
    CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                            CFIndex(text.size()), kCFStringEncodingUTF8, false);
    if (s == nullptr || !(options_ & kCFPropertyListMutableContainersAndLeaves)) return s;
    CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, s);
    CFRelease(s);
    return m;
  }

  // Text of white space only gives an empty string, which Integer, Real and Date each refuse.
  static std::string Trimmed(const std::string& text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
  }

  // Takes an optional sign, then decimal digits or 0x with hexadecimal ones, so -0x10 gives -16.
  // The magnitude is gathered unsigned and the sign applied last.
  CFPropertyListRef Integer(const std::string& text) {
    std::string t = Trimmed(text);
    bool negative = !t.empty() && t[0] == '-';
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    int base = 10;
    if (t.size() > i + 1 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) base = 16, i += 2;
    // Catches text without digits: empty, a lone sign or a bare 0x.
    if (i >= t.size()) return Fail("bad integer");
    UInt64 v = 0;
    for (; i < t.size(); ++i) {
      int d = std::isdigit(static_cast<unsigned char>(t[i])) ? t[i] - '0'
              : base == 16 && std::isxdigit(static_cast<unsigned char>(t[i])) ? std::tolower(t[i]) - 'a' + 10
                                                                              : -1;
      if (d < 0) return Fail("bad integer");
      // Tested before multiplying, because the unsigned product would wrap silently.
      if (v > (UINT64_MAX - UInt64(d)) / UInt64(base)) return Fail("integer out of range");
      v = v * UInt64(base) + UInt64(d);
    }
    // The negative range reaches one further: 9223372036854775808 passes only with a minus sign.
    // Computing 0 - v unsigned avoids negating a value that SInt64 cannot hold.
    if (negative ? v > UInt64(INT64_MAX) + 1 : v > UInt64(INT64_MAX)) return Fail("integer out of range");
    SInt64 s = negative ? SInt64(0 - v) : SInt64(v);
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, &s);
  }

  CFPropertyListRef Real(const std::string& text) {
    std::string t = Trimmed(text);
    double v;
    if (t == "nan") v = NAN;
    else if (t == "+infinity" || t == "infinity") v = INFINITY;
    else if (t == "-infinity") v = -INFINITY;
    else {
      // On empty text strtod stops at the start, which is also the end, so the check below would
      // accept it as 0.
      if (t.empty()) return Fail("bad real");
      char* stop = nullptr;
      errno = 0;
      v = std::strtod(t.c_str(), &stop);
      // The whole text must be consumed, so 1.5x is refused.
      if (stop != t.c_str() + t.size()) return Fail("bad real");
    }
    return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
  }

  CFPropertyListRef Data(const std::string& text) {
    std::string bytes;
    if (!Base64Decode(text.data(), text.size(), &bytes)) return Fail("bad base64 data");
    auto* b = reinterpret_cast<const UInt8*>(bytes.data());
    if (!(options_ & kCFPropertyListMutableContainersAndLeaves)) return CFDataCreate(nullptr, b, CFIndex(bytes.size()));
    CFMutableDataRef m = CFDataCreateMutable(nullptr, 0);
    CFDataAppendBytes(m, b, CFIndex(bytes.size()));
    return m;
  }

  CFPropertyListRef Date(const std::string& text) {
    std::string t = Trimmed(text);
    std::tm tm{};
    char z = 0;
    int used = 0;
    if (t.size() != 20 ||
        std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec, &z, &used) != 7 ||
        z != 'Z' || used != 20 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
      return Fail("bad date");
    // A tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm reads
    // the fields as UTC, and the subtraction moves the result from the 1970 epoch to that of
    // CFAbsoluteTime.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return CFDateCreate(nullptr, double(timegm(&tm)) - kCFAbsoluteTimeIntervalSince1970);
  }

  bool Mutable() const { return options_ != kCFPropertyListImmutable; }

  // Elements are gathered in a mutable array, which is copied into an immutable one at the end
  // unless mutable containers were asked for.
  CFPropertyListRef Array(const Tag& open, int depth) {
    CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (!open.empty) {
      for (;;) {
        Tag tag;
        if (!NextTag(&tag)) return Drop(a, "bad array");
        if (tag.closing && tag.name == "array") break;
        // A closing tag with another name also arrives here, and Value refuses it.
        CFPropertyListRef v = Value(tag, depth + 1);
        if (v == nullptr) return Drop(a, "bad array element");
        CFArrayAppendValue(a, v);
        // The array keeps its own reference through its callbacks, so the one from Value is given
        // up.
        CFRelease(v);
      }
    }
    if (Mutable()) return a;
    CFArrayRef frozen = CFArrayCreateCopy(nullptr, a);
    CFRelease(a);
    return frozen;
  }

  // Reads a key element and one value per round. The key is owned here until it is stored, so an
  // exit after its creation must release it as well as the dictionary.
  CFPropertyListRef Dictionary(const Tag& open, int depth) {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    if (!open.empty) {
      for (;;) {
        Tag tag;
        if (!NextTag(&tag)) return Drop(d, "bad dictionary");
        if (tag.closing && tag.name == "dict") break;
        if (tag.closing || tag.name != "key") return Drop(d, "expected <key> in a dictionary");
        std::string keyText;
        if (!LeafText(tag, &keyText)) return Drop(d, "bad key");
        CFStringRef key = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(keyText.data()),
                                                  CFIndex(keyText.size()), kCFStringEncodingUTF8, false);
        if (!NextTag(&tag)) {
          CFRelease(key);
          return Drop(d, "missing value for a key");
        }
        CFPropertyListRef v = Value(tag, depth + 1);
        if (v == nullptr) {
          CFRelease(key);
          return Drop(d, "bad dictionary value");
        }
        CFDictionarySetValue(d, key, v);
        CFRelease(key);
        CFRelease(v);
      }
    }
    if (Mutable()) return d;
    CFDictionaryRef frozen = CFDictionaryCreateCopy(nullptr, d);
    CFRelease(d);
    return frozen;
  }

  const char* p_;          // next byte to read
  const char* end_;        // end of the input
  CFOptionFlags options_;  // mutability asked for
  std::string error_;      // first error met
};

// '=' gives -1 like any character outside the alphabet, so the caller has to handle padding first.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Collects six bits per character in acc and emits a byte once eight are waiting. For "TQ==", T is
// 19 and Q is 16, so acc is 1232 with 12 bits; 1232 >> 4 is 77, or 'M', and the four bits left are
// dropped. Bytes are appended to *out, and those decoded before a failure stay there.
bool Base64Decode(const char* text, std::size_t n, std::string* out) {
  UInt32 acc = 0;
  int bits = 0;
  bool padding = false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0 || padding) return false;
    // Old high bits fall off the 32-bit value, and the mask below keeps just the byte being
    // written.
    acc = (acc << 6) | UInt32(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(char((acc >> bits) & 0xFF));
    }
  }
  return true;
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef, CFDataRef xmlData, CFOptionFlags mutabilityOption,
                                                  CFStringRef* errorString) {
  if (errorString != nullptr) *errorString = nullptr;
  if (xmlData == nullptr) return nullptr;
  Parser parser(reinterpret_cast<const char*>(CFDataGetBytePtr(xmlData)), std::size_t(CFDataGetLength(xmlData)),
                mutabilityOption);
  CFPropertyListRef result = parser.Parse();
  // The general text covers failures that set no message, such as a root string that could not be
  // created.
  if (result == nullptr && errorString != nullptr)
    *errorString = CFStringCreateWithCString(nullptr, parser.Error().empty() ? "malformed property list"
                                                                             : parser.Error().c_str(),
                                             kCFStringEncodingUTF8);
  return result;
}
