// The Resource Manager's shared state: the chain of open files. Internal to
// this component. Every function here expects ResourceLock() to be held.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Resources.h"

// One resource of an open file.
struct LiveResource {
  ResID id = 0;                // resource ID
  bool hasName = false;        // false: no name
  std::vector<UInt8> name;     // name bytes, at most 255
  UInt8 attributes = 0;        // res* bits; resChanged while the data awaits writing
  std::vector<UInt8> data;     // bytes as last read from or written to the file
  Handle handle = nullptr;     // the resource's handle, owned by the file; NULL until got
  bool loaded = false;         // handle holds the data (false for an empty handle)
};

// All resources of one type in an open file, in file order.
struct LiveType {
  ResType type = 0;                   // four-character code
  std::vector<LiveResource> resources;  // in file order, new ones last
};

// One open resource file.
struct OpenResFile {
  ResFileRefNum refNum = 0;           // the caller's reference
  std::string path;                   // host path of the file
  bool dataFork = false;              // the resource file is the data fork
  bool writable = false;              // opened with write permission
  dev_t device = 0;                   // identity of the file when opened
  ino_t inode = 0;                    // identity of the file when opened
  UInt16 mapAttributes = 0;           // map* bits; mapChanged while the map awaits writing
  std::vector<UInt8> reservedArea;    // bytes between the header and the data
  std::vector<LiveType> types;        // in file order, new ones last
};

// Where a resource handle lives.
struct ResourceSlot {
  OpenResFile* file = nullptr;   // NULL when the handle is no resource
  LiveType* type = nullptr;      // its type in that file
  size_t index = 0;              // its position in type->resources
  LiveResource* resource() const { return &type->resources[index]; }
};

// The lock guarding everything below; recursive so public calls may nest.
std::recursive_mutex& ResourceLock();

// Sets this thread's ResError and returns `err`.
OSErr SetResError(OSErr err);

// The chain, newest file first; the application's file, when open, last.
std::vector<std::unique_ptr<OpenResFile>>& ResourceChain();

// The open file with `refNum` (0: the application's), or NULL.
OpenResFile* FindResFile(ResFileRefNum refNum);

// Index in the chain of the current file; the chain's size when none is current.
size_t CurrentChainIndex();

// The file, type and index of `resource`; file NULL when it is no resource.
ResourceSlot FindResourceSlot(Handle resource);

// Makes the handle of `r` (allocating it when needed) and loads it when
// `load` is set. NULL and the error in ResError on failure.
Handle ResourceHandle(LiveResource* r, bool load);

// True while the Get calls load data.
bool ResLoadEnabled();

// The image of `file` as it would be written now: changed handles' data taken in.
ResourceFileImage ImageOf(const OpenResFile& file);

// Writes `file` when its map or a resource changed; clears the changed marks
// after a successful write.
[[nodiscard]] OSErr WriteChangedFile(OpenResFile* file);
