// Getting, describing and changing the resources of the open files.
#include <algorithm>
#include <cstring>
#include <set>

#include "MacMemory.h"
#include "ResourceChain.h"
#include "Resources.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Serves the resource calls on the chain of open files, under one recursive lock. Lookups list the
// files to search from the current one down, pick a resource by ID, name or index, and make or
// load its handle on demand. Calls that are given a handle first find its slot in the chain, which
// also sets ResError. Changes are made in memory and flagged in the resource's attributes or the
// file's map attributes; WriteResource passes the file on to be written.
constexpr ResID kFirstUniqueID = 128;

// Reads the state first and changes only the resource bit, so the handle's other state bits are
// kept.
void MarkAsResource(Handle h, bool isResource) {
  SInt8 state = HGetState(h);
  state = isResource ? SInt8(state | kHandleIsResourceMask) : SInt8(state & ~kHandleIsResourceMask);
  HSetState(h, state);
}

LiveType* FindType(OpenResFile* file, ResType type) {
  for (LiveType& t : file->types) {
    if (t.type == type) return &t;
  }
  // A returned pointer goes straight into file->types, so it holds only until a type is added to
  // or removed from that file.
  return nullptr;
}

bool SameName(const LiveResource& r, ConstStr255Param name) {
  // The name is a Pascal string: name[0] is the length and the bytes start at name + 1. Bytes must
  // match exactly, case included, and an unnamed resource matches no name, not even an empty one.
  return r.hasName && r.name.size() == name[0] &&
         std::equal(r.name.begin(), r.name.end(), name + 1);
}

// The files a search covers: the current one only, or it and those below it.
std::vector<OpenResFile*> SearchedFiles(bool oneFile) {
  std::vector<OpenResFile*> files;
  auto& chain = ResourceChain();
  // With three files and the second current, this lists the second and third, or just the second
  // for oneFile. When no file is current the index equals the chain's size, so the list is empty
  // and searches find nothing.
  for (size_t i = CurrentChainIndex(); i < chain.size(); ++i) {
    files.push_back(chain[i].get());
    if (oneFile) break;
  }
  return files;
}

// The first resource of `type` that `match` accepts, searching `files` in order.
template <typename Match>
LiveResource* Find(const std::vector<OpenResFile*>& files, ResType type, Match match) {
  for (OpenResFile* f : files) {
    LiveType* t = FindType(f, type);
    if (t == nullptr) continue;
    for (LiveResource& r : t->resources) {
      if (match(r)) return &r;
    }
  }
  return nullptr;
}

Handle Got(LiveResource* r) {
  // Only the not-found error is set here; ResourceHandle sets ResError in the other cases.
  if (r == nullptr) {
    SetResError(resNotFound);
    return nullptr;
  }
  return ResourceHandle(r, ResLoadEnabled());
}

Handle GetByID(ResType type, ResID id, bool oneFile) {
  Guard guard(ResourceLock());
  return Got(Find(SearchedFiles(oneFile), type, [id](const LiveResource& r) { return r.id == id; }));
}

Handle GetByName(ResType type, ConstStr255Param name, bool oneFile) {
  Guard guard(ResourceLock());
  // SameName reads name[0], so a NULL name has to be turned away first; it counts as not found.
  if (name == nullptr) return Got(nullptr);
  return Got(Find(SearchedFiles(oneFile), type,
                  [name](const LiveResource& r) { return SameName(r, name); }));
}

Handle GetByIndex(ResType type, SInt16 index, bool oneFile) {
  Guard guard(ResourceLock());
  SInt16 seen = 0;
  // The match counts its own calls, so the index runs on across files: with 2 resources of the
  // type in the first file and 3 in the next, index 4 is the second one of the next file. Indexes
  // start at 1.
  LiveResource* found = index < 1 ? nullptr : Find(SearchedFiles(oneFile), type, [&](const LiveResource&) {
    return ++seen == index;
  });
  return Got(found);
}

SInt16 CountOf(ResType type, bool oneFile) {
  Guard guard(ResourceLock());
  long n = 0;
  for (OpenResFile* f : SearchedFiles(oneFile)) {
    if (LiveType* t = FindType(f, type)) n += long(t->resources.size());
  }
  SetResError(noErr);
  // Summed as a long and capped, so 40000 resources are reported as 32767 and not as a negative
  // number.
  return SInt16(std::min(n, 32767L));
}

// The distinct types of the searched files, in search order.
std::vector<ResType> TypesOf(bool oneFile) {
  std::vector<ResType> types;
  for (OpenResFile* f : SearchedFiles(oneFile)) {
    for (LiveType& t : f->types) {
      // A type found in several files is listed once, where the search first meets it, so the
      // index given to IndType follows search order.
      if (!t.resources.empty() && std::find(types.begin(), types.end(), t.type) == types.end()) {
        types.push_back(t.type);
      }
    }
  }
  return types;
}

void IndType(ResType* type, SInt16 index, bool oneFile) {
  Guard guard(ResourceLock());
  std::vector<ResType> types = TypesOf(oneFile);
  *type = index >= 1 && size_t(index) <= types.size() ? types[size_t(index - 1)] : 0;
  // An index below 1 or past the last type has left *type at 0, which is the sign for not found.
  SetResError(*type == 0 ? resNotFound : noErr);
}

ResID UniqueIn(ResType type, bool oneFile) {
  Guard guard(ResourceLock());
  std::set<ResID> used;
  for (OpenResFile* f : SearchedFiles(oneFile)) {
    if (LiveType* t = FindType(f, type)) {
      for (LiveResource& r : t->resources) used.insert(r.id);
    }
  }
  // Takes the lowest free ID: with 128, 129 and 131 used it returns 130. The counter is a long
  // because a 16-bit one could never pass 32767 to end the loop.
  for (long id = kFirstUniqueID; id <= 32767; ++id) {
    if (used.count(ResID(id)) == 0) {
      SetResError(noErr);
      return ResID(id);
    }
  }
  SetResError(addResFailed);
  return 0;
}

// The slot of `resource`, with ResError resNotFound when it is none.
ResourceSlot SlotOrError(Handle resource) {
  // Resources not yet got have a NULL handle, so looking up NULL would match the first of them.
  ResourceSlot slot = resource == nullptr ? ResourceSlot{} : FindResourceSlot(resource);
  // Success sets noErr here, so callers set ResError again only when a later step fails.
  SetResError(slot.file == nullptr ? resNotFound : noErr);
  return slot;
}

bool MayChange(const ResourceSlot& slot) {
  // Both the way the file was opened and its own map attribute can forbid changes. Only slot.file
  // is read, which lets AddResource ask before it has a type or index.
  if (!slot.file->writable || (slot.file->mapAttributes & mapReadOnly)) {
    SetResError(wrPermErr);
    return false;
  }
  return true;
}

}  // namespace

ResourceSlot FindResourceSlot(Handle resource) {
  // Looks through the whole chain, not just from the current file down, so a handle stays usable
  // whichever file is current. The slot's pointers and index hold only until a list is changed.
  for (auto& f : ResourceChain()) {
    for (LiveType& t : f->types) {
      for (size_t i = 0; i < t.resources.size(); ++i) {
        if (t.resources[i].handle == resource) return ResourceSlot{f.get(), &t, i};
      }
    }
  }
  return ResourceSlot{};
}

Handle ResourceHandle(LiveResource* r, bool load) {
  if (r->handle == nullptr) {
    // With loading off the handle is made empty, giving the caller something to hold that a later
    // load can fill.
    r->handle = NewHandle(load ? Size(r->data.size()) : 0);
    if (r->handle == nullptr) {
      SetResError(memFullErr);
      return nullptr;
    }
    // Even a full-sized new handle has no data in it yet; the copy below does that.
    r->loaded = false;
    MarkAsResource(r->handle, true);
  }
  // A loaded handle is left as it is, so getting a resource again doesn't overwrite what the
  // caller has changed in memory.
  if (load && !r->loaded) {
    // Fills and resizes the existing handle instead of making another, so copies of the handle
    // that callers hold stay valid. On failure loaded stays false and a later call tries again.
    OSErr err = PtrToXHand(r->data.data(), r->handle, long(r->data.size()));
    if (err != noErr) {
      SetResError(err);
      return nullptr;
    }
    r->loaded = true;
  }
  SetResError(noErr);
  return r->handle;
}

Handle GetResource(ResType type, ResID id) { return GetByID(type, id, false); }
Handle Get1Resource(ResType type, ResID id) { return GetByID(type, id, true); }
Handle GetNamedResource(ResType type, ConstStr255Param name) { return GetByName(type, name, false); }
Handle Get1NamedResource(ResType type, ConstStr255Param name) { return GetByName(type, name, true); }
Handle GetIndResource(ResType type, SInt16 index) { return GetByIndex(type, index, false); }
Handle Get1IndResource(ResType type, SInt16 index) { return GetByIndex(type, index, true); }
SInt16 CountResources(ResType type) { return CountOf(type, false); }
SInt16 Count1Resources(ResType type) { return CountOf(type, true); }

SInt16 CountTypes() {
  Guard guard(ResourceLock());
  SetResError(noErr);
  return SInt16(TypesOf(false).size());
}

SInt16 Count1Types() {
  Guard guard(ResourceLock());
  SetResError(noErr);
  return SInt16(TypesOf(true).size());
}

void GetIndType(ResType* type, SInt16 index) { IndType(type, index, false); }
void Get1IndType(ResType* type, SInt16 index) { IndType(type, index, true); }
ResID Unique1ID(ResType type) { return UniqueIn(type, true); }
ResID UniqueID(ResType type) { return UniqueIn(type, false); }

void LoadResource(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  // Loads even while ResLoadEnabled() is false. The result can be dropped because ResourceHandle
  // leaves any error in ResError.
  if (slot.file != nullptr) (void)ResourceHandle(slot.resource(), true);
}

// ---------------------------------------------------------------------------

void GetResInfo(Handle resource, ResID* id, ResType* type, Str255 name) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr) return;
  LiveResource* r = slot.resource();
  if (id != nullptr) *id = r->id;
  if (type != nullptr) *type = slot.type->type;
  if (name != nullptr) {
    // A resource without a name gives length 0. Names hold at most 255 bytes, so the length fits
    // its byte.
    name[0] = UInt8(r->name.size());
    std::copy(r->name.begin(), r->name.end(), name + 1);
  }
}

void SetResInfo(Handle resource, ResID id, ConstStr255Param name) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr || !MayChange(slot)) return;
  LiveResource* r = slot.resource();
  if (r->attributes & resProtected) {
    SetResError(resAttrErr);
    return;
  }
  r->id = id;
  // NULL keeps the present name, while an empty string removes it.
  if (name != nullptr) {
    r->hasName = name[0] != 0;
    r->name.assign(name + 1, name + 1 + name[0]);
  }
  // Only the map is marked: the ID and name changed, but the resource's data did not.
  slot.file->mapAttributes |= mapChanged;
}

ResAttributes GetResAttrs(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  return slot.file == nullptr ? 0 : ResAttributes(slot.resource()->attributes);
}

void SetResAttrs(Handle resource, ResAttributes attrs) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr || !MayChange(slot)) return;
  // Replaces all the attribute bits at once. There is no resProtected test as in SetResInfo, so
  // this call can lift the protection.
  slot.resource()->attributes = UInt8(attrs);
  slot.file->mapAttributes |= mapChanged;
}

long GetResourceSizeOnDisk(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  // Measures the bytes last read or written, not the handle, so a resource just added counts 0
  // until it is written.
  return slot.file == nullptr ? -1 : long(slot.resource()->data.size());
}

long GetMaxResourceSize(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr) return -1;
  LiveResource* r = slot.resource();
  long inMemory = r->loaded ? long(GetHandleSize(r->handle)) : 0;
  // With 100 bytes on file, a handle grown to 160 gives 160 and one shrunk to 40 still gives 100.
  // A handle not loaded counts as 0.
  return std::max(inMemory, long(r->data.size()));
}

ResFileRefNum HomeResFile(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  return slot.file == nullptr ? kResFileNotOpened : slot.file->refNum;
}

// ---------------------------------------------------------------------------

void AddResource(Handle data, ResType type, ResID id, ConstStr255Param name) {
  Guard guard(ResourceLock());
  // A handle may belong to one resource only, since FindResourceSlot stops at the first match.
  // NULL is tested first because it would match resources not yet got.
  if (data == nullptr || FindResourceSlot(data).file != nullptr) {
    SetResError(addResFailed);
    return;
  }
  auto& chain = ResourceChain();
  size_t at = CurrentChainIndex();
  if (at == chain.size()) {
    SetResError(resFNotFound);
    return;
  }
  OpenResFile* file = chain[at].get();
  if (!MayChange(ResourceSlot{file, nullptr, 0})) return;
  LiveType* t = FindType(file, type);
  if (t == nullptr) {
    file->types.push_back(LiveType{type, {}});
    // Taken after the push_back, which may move the whole list.
    t = &file->types.back();
  }
  LiveResource r;
  r.id = id;
  r.hasName = name != nullptr && name[0] != 0;
  if (r.hasName) r.name.assign(name + 1, name + 1 + name[0]);
  // The data exists only in the handle until the file is written, and this mark makes
  // ReleaseResource and DetachResource refuse to let it go before then.
  r.attributes = resChanged;
  r.handle = data;
  r.loaded = true;
  t->resources.push_back(std::move(r));
  MarkAsResource(data, true);
  file->mapAttributes |= mapChanged;
  SetResError(noErr);
}

void RemoveResource(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr || !MayChange(slot)) return;
  if (slot.resource()->attributes & resProtected) {
    SetResError(rmvResFailed);
    return;
  }
  // The handle is not disposed of: it goes back to the caller as an ordinary one.
  MarkAsResource(resource, false);
  std::vector<LiveResource>& list = slot.type->resources;
  list.erase(list.begin() + long(slot.index));
  if (list.empty()) {
    auto& types = slot.file->types;
    // The pointer difference is the type's index in the list. Dropping the emptied type keeps it
    // from lingering in the file; slot.type must not be used after this.
    types.erase(types.begin() + (slot.type - types.data()));
  }
  slot.file->mapAttributes |= mapChanged;
}

void ChangedResource(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr || !MayChange(slot)) return;
  LiveResource* r = slot.resource();
  if (r->attributes & resProtected) {
    SetResError(resAttrErr);
    return;
  }
  // A changed resource is written from its handle, so marking one that was never filled would
  // replace the file's data with nothing.
  if (!r->loaded) {
    // An empty handle (got with loading off) that the caller never filled
    // takes the file's data; a filled one is the new data.
    if (GetHandleSize(r->handle) > 0) {
      r->loaded = true;
    } else if (ResourceHandle(r, true) == nullptr) {
      // ResourceHandle has already set ResError, and the resource stays unmarked.
      return;
    }
  }
  r->attributes |= resChanged;
  slot.file->mapAttributes |= mapChanged;
}

void WriteResource(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr) return;
  // Nothing to write for this resource; ResError is already noErr from the lookup.
  if ((slot.resource()->attributes & resChanged) == 0) return;
  // Works on the whole file, so other changed resources in it are written too.
  SetResError(WriteChangedFile(slot.file));
}

void ReleaseResource(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr) return;
  LiveResource* r = slot.resource();
  if (r->attributes & resChanged) {
    SetResError(resAttrErr);  // releasing would drop changes not yet written
    return;
  }
  DisposeHandle(r->handle);
  // The resource itself stays in the file's list with its data, so the next Get call makes a new
  // handle from it. The caller's old handle is no longer valid.
  r->handle = nullptr;
  r->loaded = false;
}

void DetachResource(Handle resource) {
  Guard guard(ResourceLock());
  ResourceSlot slot = SlotOrError(resource);
  if (slot.file == nullptr) return;
  LiveResource* r = slot.resource();
  if (r->attributes & resChanged) {
    SetResError(resAttrErr);
    return;
  }
  // The handle lives on and becomes the caller's to dispose of. Clearing r->handle breaks the
  // link, so later calls with this handle find no resource, and the next Get call makes a separate
  // one.
  MarkAsResource(resource, false);
  r->handle = nullptr;
  r->loaded = false;
}
