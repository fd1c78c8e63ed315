// Writing XML property lists.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "CFPropertyList.h"
#include "CFPropertyListInternal.h"

namespace {

// Turns a property-list object into indented XML text. Write checks an object's type and appends
// its element to one growing string, calling itself for the contents of arrays and dictionaries. A
// false result at any level stops the walk and leaves partial text, which the public functions
// throw away. CFPropertyListCreateXMLData puts this header before the root element and closes the
// plist element after it, while CFPropertyListIsValid runs the same walk and keeps only its
// result.
constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

// Working byte by byte keeps UTF-8 intact, since the bytes of a multi-byte character are all 0x80
// or above.
void AppendEscaped(const std::string& text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      default: out->push_back(c);
    }
  }
}

void Indent(int depth, std::string* out) { out->append(std::size_t(depth), '\t'); }

std::string RealText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "+infinity" : "-infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string DateText(CFAbsoluteTime at) {
  // floor is needed because the cast alone rounds toward zero: half a second before 1970 is -0.5,
  // which must become -1 (23:59:59), not 0.
  std::time_t t = static_cast<std::time_t>(std::floor(at + kCFAbsoluteTimeIntervalSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

class Writer {
 public:
  // The depth test is the same as the reader's, so nesting that can be written can also be read.
  // It also ends the walk of a container that holds itself.
  bool Write(CFTypeRef obj, int depth) {
    if (obj == nullptr || depth > kCFPropertyListMaxDepth) return false;
    CFTypeID type = CFGetTypeID(obj);
    if (type == CFStringGetTypeID()) return Leaf(depth, "string", CFStringToStdString(static_cast<CFStringRef>(obj)));
    if (type == CFBooleanGetTypeID()) {
      Indent(depth, &out_);
      out_ += CFBooleanGetValue(static_cast<CFBooleanRef>(obj)) ? "<true/>\n" : "<false/>\n";
      return true;
    }
    if (type == CFNumberGetTypeID()) return Number(static_cast<CFNumberRef>(obj), depth);
    if (type == CFDateGetTypeID()) return Leaf(depth, "date", DateText(CFDateGetAbsoluteTime(static_cast<CFDateRef>(obj))));
    if (type == CFDataGetTypeID()) return Data(static_cast<CFDataRef>(obj), depth);
    if (type == CFArrayGetTypeID()) return Array(static_cast<CFArrayRef>(obj), depth);
    if (type == CFDictionaryGetTypeID()) return Dictionary(static_cast<CFDictionaryRef>(obj), depth);
    return false;
  }
  std::string& Text() { return out_; }

 private:
  bool Leaf(int depth, const char* tag, const std::string& text) {
    Indent(depth, &out_);
    out_ += std::string("<") + tag + ">";
    AppendEscaped(text, &out_);
    out_ += std::string("</") + tag + ">\n";
    return true;
  }

  bool Number(CFNumberRef n, int depth) {
    // Each kind is fetched in the widest type of its kind, the same one the number is stored in,
    // so the conversion loses nothing.
    if (CFNumberIsFloatType(n)) {
      double v = 0;
      (void)CFNumberGetValue(n, kCFNumberFloat64Type, &v);
      return Leaf(depth, "real", RealText(v));
    }
    SInt64 v = 0;
    (void)CFNumberGetValue(n, kCFNumberSInt64Type, &v);
    return Leaf(depth, "integer", std::to_string(v));
  }

  bool Data(CFDataRef d, int depth) {
    std::string b64 = Base64Encode(CFDataGetBytePtr(d), std::size_t(CFDataGetLength(d)));
    Indent(depth, &out_);
    out_ += "<data>\n";
    // A line carries 68 characters, which is 17 groups of four or 51 bytes. Base64Decode skips the
    // line breaks and tabs added here.
    for (std::size_t i = 0; i < b64.size(); i += 68) {
      Indent(depth, &out_);
      out_ += b64.substr(i, 68);
      out_ += "\n";
    }
    Indent(depth, &out_);
    out_ += "</data>\n";
    return true;
  }

  bool Array(CFArrayRef a, int depth) {
    CFIndex n = CFArrayGetCount(a);
    Indent(depth, &out_);
    if (n == 0) {
      out_ += "<array/>\n";
      return true;
    }
    out_ += "<array>\n";
    for (CFIndex i = 0; i < n; ++i)
      if (!Write(CFArrayGetValueAtIndex(a, i), depth + 1)) return false;
    Indent(depth, &out_);
    out_ += "</array>\n";
    return true;
  }

  bool Dictionary(CFDictionaryRef d, int depth) {
    CFIndex n = CFDictionaryGetCount(d);
    Indent(depth, &out_);
    if (n == 0) {
      out_ += "<dict/>\n";
      return true;
    }
    std::vector<const void*> keys(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
    CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
    // Indexes are sorted instead of keys, so that keys and values stay paired: keys b, a give the
    // order 1, 0. The type check comes first because the comparison casts each key to a string.
    std::vector<std::size_t> order(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (CFGetTypeID(keys[i]) != CFStringGetTypeID()) return false;
      order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return CFStringCompare(static_cast<CFStringRef>(keys[x]), static_cast<CFStringRef>(keys[y]), 0) < 0;
    });
    out_ += "<dict>\n";
    for (std::size_t i : order) {
      Leaf(depth + 1, "key", CFStringToStdString(static_cast<CFStringRef>(keys[i])));
      if (!Write(values[i], depth + 1)) return false;
    }
    Indent(depth, &out_);
    out_ += "</dict>\n";
    return true;
  }

  std::string out_;  // the text so far
};

}  // namespace

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes. The single byte 'M' (77)
// gives 19 and 16, then two pads: "TQ==".
std::string Base64Encode(const UInt8* bytes, std::size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    UInt32 v = UInt32(bytes[i]) << 16;
    if (i + 1 < n) v |= UInt32(bytes[i + 1]) << 8;
    if (i + 2 < n) v |= bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
  }
  return out;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList) {
  Writer w;
  w.Text() = kHeader;
  if (!w.Write(propertyList, 0)) return nullptr;
  w.Text() += "</plist>\n";
  return CFDataCreate(allocator, reinterpret_cast<const UInt8*>(w.Text().data()), CFIndex(w.Text().size()));
}

Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
  if (format != kCFPropertyListXMLFormat_v1_0) return false;
  Writer w;
  return w.Write(plist, 0);
}
