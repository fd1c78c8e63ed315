// Apple Event Manager: descriptors, lists, records and Apple events, handlers
// by class and ID, and sending to this process or to another one.
//
// Between processes an event travels over a Unix-domain socket in our own
// serialised form (AESerial.h). A receiver accepts only peers of its own user
// or root (SO_PEERCRED); a sender checks that the socket is served by the
// process it meant. Handlers run on the main thread, from the event loop.
#pragma once

#include "CarbonEvents.h"
#include "MacErrors.h"
#include "MacTypes.h"

using DescType = ResType;
using AEKeyword = FourCharCode;
using AEEventClass = FourCharCode;
using AEEventID = FourCharCode;
using AEReturnID = SInt16;
using AETransactionID = SInt32;
using AESendMode = SInt32;
using AESendPriority = SInt16;
using SRefCon = void*;

struct AEDescStorage;  // bytes, items, or attributes and parameters
using AEDataStorage = AEDescStorage*;

// A typed value. The storage belongs to the descriptor: AEDisposeDesc frees
// it, AEDuplicateDesc copies it deeply.
struct AEDesc {
  DescType descriptorType;  // type of the data ('long', 'list', 'aevt' ...)
  AEDataStorage dataHandle; // the data; null for typeNull
};
using AEDescList = AEDesc;
using AERecord = AEDesc;
using AEAddressDesc = AEDesc;
using AppleEvent = AEDesc;

struct AEKeyDesc {
  AEKeyword descKey;  // the keyword
  AEDesc descContent; // the value
};

// Descriptor types.
constexpr DescType typeNull = FourCC("null");
constexpr DescType typeAEList = FourCC("list");
constexpr DescType typeAERecord = FourCC("reco");
constexpr DescType typeAppleEvent = FourCC("aevt");
constexpr DescType typeSInt16 = FourCC("shor");
constexpr DescType typeSInt64 = FourCC("comp");
constexpr DescType typeTrue = FourCC("true");
constexpr DescType typeFalse = FourCC("fals");
constexpr DescType typeUTF8Text = FourCC("utf8");
constexpr DescType typeUnicodeText = FourCC("utxt");
constexpr DescType typeEnumerated = FourCC("enum");
constexpr DescType typeKeyword = FourCC("keyw");
constexpr DescType typeFSRef = FourCC("fsrf");
constexpr DescType typeFSS = FourCC("fss ");
constexpr DescType typeAlias = FourCC("alis");
constexpr DescType typeFileURL = FourCC("furl");
constexpr DescType typeProcessSerialNumber = FourCC("psn ");
constexpr DescType typeKernelProcessID = FourCC("kpid");
constexpr DescType typeApplSignature = FourCC("sign");
constexpr DescType typeObjectSpecifier = FourCC("obj ");
constexpr DescType typeIEEE64BitFloatingPoint = FourCC("doub");

// Keywords.
constexpr AEKeyword keyDirectObject = FourCC("----");
constexpr AEKeyword keyErrorNumber = FourCC("errn");
constexpr AEKeyword keyErrorString = FourCC("errs");
constexpr AEKeyword keyAddressAttr = FourCC("addr");
constexpr AEKeyword keyEventClassAttr = FourCC("evcl");
constexpr AEKeyword keyEventIDAttr = FourCC("evid");
constexpr AEKeyword keyReturnIDAttr = FourCC("rtid");
constexpr AEKeyword keyTransactionIDAttr = FourCC("tran");
constexpr AEKeyword keyMissedKeywordAttr = FourCC("miss");
constexpr AEKeyword keySenderPIDAttr = FourCC("spid");
constexpr AEKeyword keySenderUIDAttr = FourCC("suid");
constexpr AEKeyword keyTimeoutAttr = FourCC("timo");

// Event classes and IDs.
constexpr AEEventClass kCoreEventClass = FourCC("aevt");
constexpr AEEventID kAEOpenApplication = FourCC("oapp");
constexpr AEEventID kAEOpenDocuments = FourCC("odoc");
constexpr AEEventID kAEPrintDocuments = FourCC("pdoc");
constexpr AEEventID kAEQuitApplication = FourCC("quit");
constexpr AEEventID kAEAnswer = FourCC("ansr");


constexpr AEReturnID kAutoGenerateReturnID = -1;
constexpr AETransactionID kAnyTransactionID = 0;

// Send modes and priorities.
constexpr AESendMode kAENoReply = 0x00000001;
constexpr AESendMode kAEQueueReply = 0x00000002;
constexpr AESendMode kAEWaitReply = 0x00000003;
constexpr AESendMode kAENeverInteract = 0x00000010;
constexpr AESendMode kAECanInteract = 0x00000020;
constexpr AESendMode kAEAlwaysInteract = 0x00000030;
constexpr AESendMode kAECanSwitchLayer = 0x00000040;
constexpr AESendMode kAEDontRecord = 0x00001000;
constexpr AESendMode kAEDontExecute = 0x00002000;
constexpr AESendPriority kAENormalPriority = 0;
constexpr AESendPriority kAEHighPriority = 1;
constexpr long kAEDefaultTimeout = -1;  // 60 seconds here
constexpr long kNoTimeOut = -2;

// ---- Descriptors -------------------------------------------------------------
void AEInitializeDesc(AEDesc* desc);
[[nodiscard]] OSErr AECreateDesc(DescType type, const void* data, Size size, AEDesc* result);
OSErr AEDisposeDesc(AEDesc* desc);
[[nodiscard]] OSErr AEDuplicateDesc(const AEDesc* desc, AEDesc* result);
Size AEGetDescDataSize(const AEDesc* desc);
OSErr AEGetDescData(const AEDesc* desc, void* data, Size maximumSize);
// Numbers ('shor' 'long' 'magn' 'comp' 'bool' 'true' 'fals' 'enum' 'type'),
// 'TEXT' <-> 'utf8', 'utxt' <-> 'utf8'/'TEXT', a single item <-> a list.
// errAECoercionFail for anything else.
[[nodiscard]] OSErr AECoerceDesc(const AEDesc* desc, DescType toType, AEDesc* result);
[[nodiscard]] OSErr AECoercePtr(DescType type, const void* data, Size size, DescType toType,
                                AEDesc* result);

// ---- Lists and records -----------------------------------------------------
[[nodiscard]] OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord,
                                 AEDescList* result);
OSErr AECountItems(const AEDescList* list, long* count);
// index is 1-based; 0 or count + 1 appends.
OSErr AEPutPtr(AEDescList* list, long index, DescType type, const void* data, Size size);
OSErr AEPutDesc(AEDescList* list, long index, const AEDesc* desc);
OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                  DescType* typeCode, void* data, Size maximumSize, Size* actualSize);
OSErr AEGetNthDesc(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword,
                   AEDesc* result);
OSErr AEPutKeyPtr(AERecord* record, AEKeyword key, DescType type, const void* data, Size size);
OSErr AEPutKeyDesc(AERecord* record, AEKeyword key, const AEDesc* desc);
OSErr AEGetKeyPtr(const AERecord* record, AEKeyword key, DescType desiredType, DescType* typeCode,
                  void* data, Size maximumSize, Size* actualSize);
OSErr AEGetKeyDesc(const AERecord* record, AEKeyword key, DescType desiredType, AEDesc* result);

// ---- Apple events -------------------------------------------------------------
[[nodiscard]] OSErr AECreateAppleEvent(AEEventClass eventClass, AEEventID eventID,
                                       const AEAddressDesc* target, AEReturnID returnID,
                                       AETransactionID transactionID, AppleEvent* result);
OSErr AEPutParamPtr(AppleEvent* event, AEKeyword key, DescType type, const void* data, Size size);
OSErr AEPutParamDesc(AppleEvent* event, AEKeyword key, const AEDesc* desc);
// Reading a parameter records it as read, for AEGetAttributePtr('miss').
OSErr AEGetParamPtr(const AppleEvent* event, AEKeyword key, DescType desiredType,
                    DescType* typeCode, void* data, Size maximumSize, Size* actualSize);
OSErr AEGetParamDesc(const AppleEvent* event, AEKeyword key, DescType desiredType, AEDesc* result);
OSErr AESizeOfParam(const AppleEvent* event, AEKeyword key, DescType* typeCode, Size* dataSize);
OSErr AEPutAttributePtr(AppleEvent* event, AEKeyword key, DescType type, const void* data,
                        Size size);
OSErr AEPutAttributeDesc(AppleEvent* event, AEKeyword key, const AEDesc* desc);
// 'evcl', 'evid', 'rtid', 'tran', 'addr', 'spid', 'suid' and 'miss' (the first
// parameter the handler has not read; errAEDescNotFound when all were read).
OSErr AEGetAttributePtr(const AppleEvent* event, AEKeyword key, DescType desiredType,
                        DescType* typeCode, void* data, Size maximumSize, Size* actualSize);
OSErr AEGetAttributeDesc(const AppleEvent* event, AEKeyword key, DescType desiredType,
                         AEDesc* result);

// ---- Handlers, sending, receiving ------------------------------------------------
using AEEventHandlerProcPtr = OSErr (*)(const AppleEvent* event, AppleEvent* reply,
                                        SRefCon refcon);
using AEEventHandlerUPP = AEEventHandlerProcPtr;
inline AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr p) { return p; }
inline void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}
constexpr AEEventClass typeWildCardClass = FourCC("****");

// One handler per (class, ID); a later install replaces it. '****' matches any.
OSErr AEInstallEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP handler,
                            SRefCon refcon, Boolean isSysHandler);
OSErr AERemoveEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP handler,
                           Boolean isSysHandler);
OSErr AEGetEventHandler(AEEventClass eventClass, AEEventID eventID, AEEventHandlerUPP* handler,
                        SRefCon* refcon, Boolean isSysHandler);

// The target in 'addr': typeProcessSerialNumber, typeKernelProcessID or
// typeApplSignature (looked up in the process registry). This process is
// served directly; another through its socket. With kAEWaitReply `reply`
// receives the handler's reply ('errn' holds a handler error; AESend itself
// returns noErr then); otherwise it is set to typeNull. Transport failures:
// procNotFound, connectionInvalid, errAETimeout.
[[nodiscard]] OSErr AESend(const AppleEvent* event, AppleEvent* reply, AESendMode sendMode,
                           AESendPriority priority, long timeOutInTicks, void* idleProc,
                           void* filterProc);
// Dispatches the Apple event that WaitNextEvent announced (kHighLevelEvent).
OSErr AEProcessAppleEvent(const EventRecord* event);
// Runs the installed handler for `event` with `reply`: what AESend and the
// receiver do. errAEEventNotHandled when no handler matches.
OSErr AEDispatchAppleEvent(const AppleEvent* event, AppleEvent* reply);
