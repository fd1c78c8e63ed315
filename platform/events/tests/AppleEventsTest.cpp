/*
 * Checks Apple event descriptors from single values up to whole events: coercion, lists,
 * parameters and attributes, the flattened wire form, and sending within one process. Descriptors
 * are held in a small owning wrapper, so they are released even when an assertion leaves a test
 * early. Most checks write a value through one call and read it back through another, often as a
 * different type, so that storage and coercion are tested together. The sending test needs its
 * handler installed before the first send and removes it before the counter it points to goes
 * away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AESerial.h"
#include "AppleEvents.h"

namespace {

// Starts as a null descriptor and disposes of whatever it holds at the end of its scope. The
// overloaded & yields the inner AEDesc, so &x can be passed straight to the calls that fill one
// in; existing contents are read through x.d. Copying one would dispose of the same data twice.
struct Desc {
  AEDesc d;
  Desc() { AEInitializeDesc(&d); }
  ~Desc() { AEDisposeDesc(&d); }
  AEDesc* operator&() { return &d; }
};

// The descriptor is made from the first `size` bytes of value, which gives the intended number
// only on a little-endian host. The result is compared only when noErr is expected.
struct Coercion {
  DescType from;
  SInt64 value;
  Size size;
  DescType to;
  OSErr expected;
  SInt64 result;
};

// Widens the stored bytes to one signed type, so a single table can hold every result. A single
// byte is taken as unsigned and an empty descriptor gives 0.
SInt64 ReadAs(const AEDesc& d) {
  std::vector<UInt8> b(size_t(AEGetDescDataSize(&d)));
  (void)AEGetDescData(&d, b.data(), Size(b.size()));
  switch (b.size()) {
    case 1: return b[0];
    case 2: { SInt16 v; std::memcpy(&v, b.data(), 2); return v; }
    // Both four-byte types are copied through a signed integer. For typeUInt32 the cast undoes the
    // sign: 4000000000 would otherwise come out as -294967296.
    case 4: { SInt32 v; std::memcpy(&v, b.data(), 4); return d.descriptorType == typeUInt32 ? SInt64(UInt32(v)) : v; }
    default: { SInt64 v = 0; std::memcpy(&v, b.data(), std::min<size_t>(8, b.size())); return v; }
  }
}

TEST(AECoerce, NumbersConvertWithinRangeOnly) {
  // The refused rows lie just where a plain cast would give a wrong number: 70000 is above 32767,
  // -1 has no unsigned value, and 1 << 40 needs more than 32 bits. typeTrue and typeFalse carry no
  // data, so their value lies in the type alone.
  const Coercion cases[] = {
      {typeSInt16, -5, 2, typeSInt32, noErr, -5},
      {typeSInt32, 70000, 4, typeSInt16, errAECoercionFail, 0},
      {typeSInt32, -1, 4, typeUInt32, errAECoercionFail, 0},
      {typeSInt32, 1, 4, typeBoolean, noErr, 1},
      {typeSInt64, 1LL << 40, 8, typeSInt32, errAECoercionFail, 0},
      {typeUInt32, 4000000000LL, 4, typeSInt64, noErr, 4000000000LL},
      {typeTrue, 0, 0, typeBoolean, noErr, 1},
      {typeFalse, 0, 0, typeSInt32, noErr, 0},
      {typeSInt32, 3, 2, typeSInt16, errAECoercionFail, 0},  // wrong stored size
  };
  for (const auto& c : cases) {
    Desc in, out;
    ASSERT_EQ(noErr, AECreateDesc(c.from, &c.value, c.size, &in));
    EXPECT_EQ(c.expected, AECoerceDesc(&in.d, c.to, &out)) << std::hex << c.from << "->" << c.to;
    if (c.expected == noErr) {
      EXPECT_EQ(c.result, ReadAs(out.d));
    }
  }
}

TEST(AECoerce, UnicodeTextRoundTripsThroughUtf8) {
  // Eleven bytes of UTF-8 with characters of one, two and four bytes, so each length must survive
  // both conversions.
  const char* text = "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";  // with a non-BMP character
  Desc u8, u16, back;
  ASSERT_EQ(noErr, AECreateDesc(typeUTF8Text, text, Size(std::strlen(text)), &u8));
  ASSERT_EQ(noErr, AECoerceDesc(&u8.d, typeUnicodeText, &u16));
  EXPECT_EQ(2 * 7, AEGetDescDataSize(&u16.d));  // five units and one surrogate pair
  ASSERT_EQ(noErr, AECoerceDesc(&u16.d, typeUTF8Text, &back));
  std::string s(size_t(AEGetDescDataSize(&back.d)), '\0');
  (void)AEGetDescData(&back.d, s.data(), Size(s.size()));
  EXPECT_EQ(text, s);
}

TEST(AEList, ItemsAreOneBasedAndOutOfRangeIsAnError) {
  Desc list;
  ASSERT_EQ(noErr, AECreateList(nullptr, 0, false, &list));
  // Index 0 appends, while an index from 1 to the count replaces, so after the next put the list
  // is 10, 99, 30.
  for (SInt32 v : {10, 20, 30}) ASSERT_EQ(noErr, AEPutPtr(&list.d, 0, typeSInt32, &v, 4));
  SInt32 v = 99;
  ASSERT_EQ(noErr, AEPutPtr(&list.d, 2, typeSInt32, &v, 4));  // replaces the second
  long n = 0;
  ASSERT_EQ(noErr, AECountItems(&list.d, &n));
  EXPECT_EQ(3, n);
  SInt16 got = 0;
  DescType type;
  Size size;
  AEKeyword key;
  // The item was stored as a four-byte integer and is asked for as a two-byte one, so the reported
  // type must be the coerced one.
  EXPECT_EQ(noErr, AEGetNthPtr(&list.d, 2, typeSInt16, &key, &type, &got, 2, &size));
  EXPECT_EQ(99, got);
  EXPECT_EQ(typeSInt16, type);
  EXPECT_EQ(errAEIllegalIndex, AEGetNthPtr(&list.d, 0, typeSInt32, &key, &type, &got, 4, &size));
  EXPECT_EQ(errAEIllegalIndex, AEGetNthPtr(&list.d, 4, typeSInt32, &key, &type, &got, 4, &size));
  // Writing past the end is refused too: index 9 in a list of three does not grow it.
  EXPECT_EQ(errAEIllegalIndex, AEPutPtr(&list.d, 9, typeSInt32, &v, 4));
  Desc plain;
  ASSERT_EQ(noErr, AECreateDesc(typeSInt32, &v, 4, &plain));
  EXPECT_EQ(errAEWrongDataType, AECountItems(&plain.d, &n));
}

TEST(AppleEvent, ParametersAttributesAndMissedKeyword) {
  Desc event;
  ASSERT_EQ(noErr, AECreateAppleEvent(FourCC("Tlvn"), FourCC("strt"), nullptr, kAutoGenerateReturnID,
                                      kAnyTransactionID, &event));
  SInt32 a = 5;
  const char* name = "Backup";
  ASSERT_EQ(noErr, AEPutParamPtr(&event.d, keyDirectObject, typeChar, name, 6));
  ASSERT_EQ(noErr, AEPutParamPtr(&event.d, FourCC("Auto"), typeSInt32, &a, 4));
  AEEventID id = 0;
  ASSERT_EQ(noErr, AEGetAttributePtr(&event.d, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr));
  EXPECT_EQ(FourCC("strt"), id);
  char buf[16] = {};
  Size size = 0;
  // This read also matters for the next check: it marks the direct object as used, so that only
  // 'Auto' is left to be missed.
  ASSERT_EQ(noErr, AEGetParamPtr(&event.d, keyDirectObject, typeChar, nullptr, buf, sizeof buf, &size));
  EXPECT_EQ(std::string("Backup"), std::string(buf, size_t(size)));
  // 'Auto' was not read yet: the handler missed it.
  AEKeyword missed = 0;
  EXPECT_EQ(noErr, AEGetAttributePtr(&event.d, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, 4, nullptr));
  EXPECT_EQ(FourCC("Auto"), missed);
  SInt16 s = 0;
  ASSERT_EQ(noErr, AEGetParamPtr(&event.d, FourCC("Auto"), typeSInt16, nullptr, &s, 2, nullptr));
  // With both parameters read, nothing is missed any more, and the attribute itself is reported as
  // not found.
  EXPECT_EQ(errAEDescNotFound, AEGetAttributePtr(&event.d, keyMissedKeywordAttr, typeWildCard, nullptr, &missed, 4, nullptr));
  EXPECT_EQ(errAEDescNotFound, AEGetParamPtr(&event.d, FourCC("none"), typeSInt32, nullptr, &a, 4, nullptr));
}

TEST(AESerial, EventSurvivesTheWireForm) {
  Desc event, list, back;
  // The return ID is the fixed value 7 rather than a generated one, so the last check can tell
  // that attributes cross the wire as well.
  ASSERT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, nullptr, 7, 0, &event));
  ASSERT_EQ(noErr, AECreateList(nullptr, 0, false, &list));
  for (const char* p : {"/a", "/b c"}) ASSERT_EQ(noErr, AEPutPtr(&list.d, 0, typeUTF8Text, p, Size(std::strlen(p))));
  ASSERT_EQ(noErr, AEPutParamDesc(&event.d, keyDirectObject, &list.d));
  std::vector<UInt8> wire;
  AEFlatten(event.d, &wire);
  ASSERT_EQ(noErr, AEUnflatten(wire.data(), wire.size(), &back));
  EXPECT_EQ(typeAppleEvent, back.d.descriptorType);
  Desc docs;
  ASSERT_EQ(noErr, AEGetParamDesc(&back.d, keyDirectObject, typeAEList, &docs));
  char buf[8];
  Size size;
  // Asking for the second item checks the order of the list, and its space checks that text is
  // carried by length.
  ASSERT_EQ(noErr, AEGetNthPtr(&docs.d, 2, typeUTF8Text, nullptr, nullptr, buf, sizeof buf, &size));
  EXPECT_EQ("/b c", std::string(buf, size_t(size)));
  SInt32 rid = 0;
  ASSERT_EQ(noErr, AEGetAttributePtr(&back.d, keyReturnIDAttr, typeSInt32, nullptr, &rid, 4, nullptr));
  EXPECT_EQ(7, rid);
}

TEST(AESerial, DamagedWireFormIsRefusedWithoutCrashing) {
  Desc event;
  ASSERT_EQ(noErr, AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, nullptr, 7, 0, &event));
  SInt32 v = 1;
  ASSERT_EQ(noErr, AEPutParamPtr(&event.d, keyDirectObject, typeSInt32, &v, 4));
  std::vector<UInt8> wire;
  AEFlatten(event.d, &wire);
  // Every truncation fails cleanly.
  for (size_t n = 0; n < wire.size(); ++n) {
    // A fresh descriptor for each length keeps one attempt from affecting the next. The loop stops
    // one byte short of the whole form, which would be valid.
    Desc out;
    EXPECT_EQ(errAECorruptData, AEUnflatten(wire.data(), n, &out)) << n;
  }
  // A trailing byte, a huge count, an unknown form and unbounded nesting are refused.
  auto extra = wire;
  extra.push_back(0);
  auto hugeCount = wire;
  // Four bytes of type and one of form come first, so the count begins at byte 5 with its highest
  // byte. Setting that to 0x7F claims over two thousand million attributes in a few bytes of data.
  hugeCount[5] = 0x7F;  // attribute count of the event
  auto badForm = wire;
  badForm[4] = 9;
  std::vector<UInt8> deep;
  // Each round adds a list header of nine bytes that announces one item, and the next header is
  // that item, which makes 100 nested lists.
  for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {'l', 'i', 's', 't', 1, 0, 0, 0, 1});
  // A null descriptor that claims one byte of data and really has it: the length is consistent,
  // but the type may hold none.
  std::vector<UInt8> nullWithData = {'n', 'u', 'l', 'l', 0, 0, 0, 0, 1, 'x'};
  for (const auto* bad : {&extra, &hugeCount, &badForm, &deep, &nullWithData}) {
    Desc out;
    EXPECT_EQ(errAECorruptData, AEUnflatten(bad->data(), bad->size(), &out));
    // A refused form must leave the output null, with nothing half built in it.
    EXPECT_EQ(typeNull, out.d.descriptorType);
  }
}

OSErr EchoHandler(const AppleEvent* event, AppleEvent* reply, SRefCon refcon) {
  // Counted before the parameter is read, so a call that fails is counted as well.
  ++*static_cast<int*>(refcon);
  SInt32 n = 0;
  OSErr e = AEGetParamPtr(event, keyDirectObject, typeSInt32, nullptr, &n, 4, nullptr);
  // Returning the error is all the handler does about it; the test expects to find it in the reply
  // as keyErrorNumber.
  if (e != noErr) return e;
  n *= 2;
  return AEPutParamPtr(reply, keyDirectObject, typeSInt32, &n, 4);
}

TEST(AESend, OwnProcessRunsTheHandlerAndCarriesErrorsInTheReply) {
  int calls = 0;
  ASSERT_EQ(noErr, AEInstallEventHandler(FourCC("test"), FourCC("echo"), EchoHandler, &calls, false));
  Desc event, reply, bare, reply2;
  ASSERT_EQ(noErr, AECreateAppleEvent(FourCC("test"), FourCC("echo"), nullptr, kAutoGenerateReturnID, 0, &event));
  SInt32 n = 21;
  ASSERT_EQ(noErr, AEPutParamPtr(&event.d, keyDirectObject, typeSInt32, &n, 4));
  ASSERT_EQ(noErr, AESend(&event.d, &reply.d, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr));
  SInt32 got = 0;
  ASSERT_EQ(noErr, AEGetParamPtr(&reply.d, keyDirectObject, typeSInt32, nullptr, &got, 4, nullptr));
  EXPECT_EQ(42, got);
  // Without the parameter the handler fails: the reply carries 'errn'.
  ASSERT_EQ(noErr, AECreateAppleEvent(FourCC("test"), FourCC("echo"), nullptr, kAutoGenerateReturnID, 0, &bare));
  // AESend itself still succeeds here: delivery worked, and the handler's failure is seen only in
  // the reply.
  ASSERT_EQ(noErr, AESend(&bare.d, &reply2.d, kAEWaitReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr));
  SInt32 err = 0;
  ASSERT_EQ(noErr, AEGetParamPtr(&reply2.d, keyErrorNumber, typeSInt32, nullptr, &err, 4, nullptr));
  EXPECT_EQ(errAEDescNotFound, err);
  EXPECT_EQ(2, calls);
  ASSERT_EQ(noErr, AERemoveEventHandler(FourCC("test"), FourCC("echo"), EchoHandler, false));
  // The same event that gave 42 now finds no handler, which shows that the removal took effect.
  EXPECT_EQ(errAEEventNotHandled, AEDispatchAppleEvent(&event.d, nullptr));
}

}  // namespace
