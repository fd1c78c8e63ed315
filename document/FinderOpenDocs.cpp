// The Finder's open-documents event.
#include "FinderOpenDocs.h"

#include "AppleEvents.h"
#include "Aliases.h"
#include "MacMemory.h"

namespace {

// An open-documents event is built in stages and sent without waiting for an answer.
// SendFinderOpenDocs makes the address, then the event, then has MakeAliasList fill the list that
// becomes the direct object. Each stage runs only if the earlier ones succeeded, and the
// descriptors are disposed of either way.
constexpr OSType kFinderSignature = FourCC("MACS");

// The list of aliases of the items, in order; one alias record is updated
// for each item after the first.
OSErr MakeAliasList(SInt16 count, const FSSpec* specs, AEDescList* list) {
  OSErr err = AECreateList(nullptr, 0, false, list);
  AliasHandle alias = nullptr;
  for (SInt16 i = 0; i < count && err == noErr; ++i) {
    Boolean changed = false;
    err = alias == nullptr ? NewAlias(nullptr, &specs[i], &alias) : UpdateAlias(nullptr, &specs[i], alias, &changed);
    if (err == noErr) {
      Handle h = reinterpret_cast<Handle>(alias);
      // AEPutPtr copies the bytes, so the same alias can be rewritten for the next item. List
      // positions start at 1, so specs[0] goes in at 1.
      err = AEPutPtr(list, i + 1, typeAlias, *h, GetHandleSize(h));
    }
  }
  DisposeHandle(reinterpret_cast<Handle>(alias));
  return err;
}

}  // namespace

OSErr SendFinderOpenDocs(SInt16 count, const FSSpec* specs) {
  if (count <= 0 || specs == nullptr) return paramErr;
  // Zeroed up front because the disposal at the end also covers descriptors that an early failure
  // left uncreated.
  AEAddressDesc finder{};
  AppleEvent event{};
  AEDescList list{};
  OSErr err = AECreateDesc(typeApplSignature, &kFinderSignature, sizeof kFinderSignature, &finder);
  if (err == noErr) {
    err = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, &finder, kAutoGenerateReturnID, kAnyTransactionID,
                             &event);
  }
  if (err == noErr) err = MakeAliasList(count, specs, &list);
  if (err == noErr) err = AEPutParamDesc(&event, keyDirectObject, &list);
  if (err == noErr) {
    AppleEvent reply{};
    err = AESend(&event, &reply, kAENoReply | kAENeverInteract, kAENormalPriority, kAEDefaultTimeout, nullptr,
                 nullptr);
    AEDisposeDesc(&reply);
  }
  AEDisposeDesc(&list);
  AEDisposeDesc(&event);
  AEDisposeDesc(&finder);
  return err;
}
