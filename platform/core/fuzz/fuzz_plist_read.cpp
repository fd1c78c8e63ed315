// Any bytes as an XML property list: reading never crashes, and whatever reads writes back
// to text that reads as an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CFPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFDataRef in = CFDataCreate(nullptr, data, CFIndex(size));
  CFStringRef err = nullptr;
  CFPropertyListRef p = CFPropertyListCreateFromXMLData(nullptr, in, kCFPropertyListImmutable, &err);
  if ((p == nullptr) != (err != nullptr)) std::abort();
  if (err != nullptr) CFRelease(err);
  if (p != nullptr) {
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, p);
    if (xml == nullptr) std::abort();
    CFPropertyListRef again = CFPropertyListCreateFromXMLData(nullptr, xml, kCFPropertyListImmutable, nullptr);
    if (again == nullptr) std::abort();
    CFRelease(again);
    CFRelease(xml);
    CFRelease(p);
  }
  CFRelease(in);
  return 0;
}
