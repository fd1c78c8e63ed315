// The operation queue: the ordered list of operations a copy or verify run
// carries out, appended by the queue builders and read in order by one task.
//
// One 8,192-byte page is kept in memory; full pages spill to an anonymous
// queue file in the temp folder that only this process can reach. Pages are
// in the host's byte order and have no header beyond their own two words:
//   0  i32  index (in the whole queue) of the page's first element
//   4  i32  number of elements in the page
//   8  32 x n  QueueElement records, growing upward
//   ...       UTF-16 names packed downward from the end of the page, each
//             addressed by its byte offset from the start of the page.
//
// Threads: a queue is filled by the builder's thread before any task exists
// and then read by exactly one task at a time; no lock guards it.
#pragma once

#include <cstddef>

#include "MacTypes.h"

inline constexpr SInt32 kQueuePageSize = 8192;        // bytes of one page
inline constexpr SInt32 kQueuePageHeaderSize = 8;     // first index and count
inline constexpr SInt32 kQueueElementSize = 32;       // bytes of one QueueElement

// CopyOperation: bits 0-4 of the op word.
using CopyOperation = SInt16;
inline constexpr SInt32 COPY_FILE = 1;
inline constexpr SInt32 COPY_FOLDER = 2;
inline constexpr SInt32 DELETE_FILE = 3;
inline constexpr SInt32 DELETE_FOLDER = 4;
inline constexpr SInt32 CREATE_FOLDER = 5;
inline constexpr SInt32 COPY_BOOT_FOLDER = 6;
inline constexpr SInt32 MOVE_FILE_TO_CONFLICTS = 7;
inline constexpr SInt32 COMPARE_FILE = 8;
inline constexpr SInt32 COPY_FOLDER_PERMS = 9;
inline constexpr SInt32 COPY_FILE_PERMS = 10;
inline constexpr SInt32 BLESS_OS9_FOLDER = 11;
inline constexpr SInt32 BLESS_OSX_FOLDER = 12;
inline constexpr SInt32 COMPARE_FOLDER = 13;
inline constexpr SInt32 MOVE_FILE_TO_ARCHIVE = 14;
inline constexpr SInt32 ARCHIVE_FILE = 15;
inline constexpr SInt32 CREATE_GROUP_FOLDER = 16;
inline constexpr SInt32 RENAME_GROUP_FOLDER = 17;
inline constexpr SInt32 COPY_FOLDER_MOD_TIMES = 18;
inline constexpr SInt32 DELETE_EXTRANEOUS_FILES = 19;
inline constexpr SInt32 COPY_BOOT_SRC_DISK_PERMS = 20;
inline constexpr SInt32 PRUNE_OLD_ARCHIVES = 21;
inline constexpr SInt32 COPY_FILE_EXT_ATTRS = 22;
inline constexpr SInt32 COPY_FOLDER_EXT_ATTRS = 23;
inline constexpr SInt32 COPY_FILE_LABEL = 24;
inline constexpr SInt32 COPY_FOLDER_LABEL = 25;
inline constexpr SInt32 COPY_FILE_ACLS = 26;
inline constexpr SInt32 COPY_FOLDER_ACLS = 27;
inline constexpr SInt32 RENAME_FILE = 28;
inline constexpr SInt32 RENAME_FOLDER = 29;
inline constexpr SInt32 UPDATE_DYLD_CACHE = 30;

// Op-word bits above the code.
inline constexpr SInt32 OP_CODE_MASK = 0x001F;          // the CopyOperation code
inline constexpr SInt32 OP_ALIAS_FIXUP = 0x0020;        // an alias copy to retarget after the run
inline constexpr SInt32 OP_FIRST_MISSING = 0x0100;      // COMPARE_FILE: the named file is missing on its side
inline constexpr SInt32 OP_SECOND_MISSING = 0x0200;     // COMPARE_FILE: no counterpart, or it is missing
inline constexpr SInt32 OP_VERIFY_AFTER_COPY = 0x0400;  // COPY_FILE: compared by the verify pass
inline constexpr SInt32 OP_ARCHIVE_A = 0x1000;          // make room in side A's archive first
inline constexpr SInt32 OP_ARCHIVE_B = 0x2000;          // the same for side B
inline constexpr SInt32 OP_GROUP_SIZE_A = 0x4000;       // add the item's size to side A's group record
inline constexpr SInt32 OP_GROUP_SIZE_B = 0x8000;       // the same for side B

#pragma pack(push, 2)
// One operation as stored in a page (32 bytes, host order; zero unless set).
struct QueueElement {
  SInt16 opWord;         // CopyOperation code in bits 0-4, flag bits above
  UInt8 nameLength;      // length of the name in UTF-16 units (0: no name)
  UInt8 name2Length;     // length of the second name (0: none)
  SInt16 nameOffset;     // page offset of the name (the page's lowest name offset when none)
  SInt16 name2Offset;    // page offset of the second name (0: none)
  SInt16 srcVRefNum;     // source volume; 0: srcDirID is a FolderArray index
  SInt16 dstVRefNum;     // destination volume; 0: dstDirID is a FolderArray index
  SInt32 srcDirID;       // source directory ID or FolderArray index
  SInt32 dstDirID;       // destination directory ID or FolderArray index (-1 none)
  UInt8 reserved[8];     // always zero
  UInt32 extra;          // COPY_FILE: the file's SyncInfoArray index, -1 none
};
#pragma pack(pop)
static_assert(sizeof(QueueElement) == kQueueElementSize);
static_assert(offsetof(QueueElement, srcDirID) == 12);
static_assert(offsetof(QueueElement, extra) == 28);

// The operation a builder fills on its stack (zeroed first) and hands to
// SaveFileToCopy. It never leaves the process; names are borrowed for the
// duration of the call.
struct FileToCopy {
  SInt32 opWord;                 // op word; its low 16 bits reach the element
  UInt64 size;                   // data plus resource bytes; counted, not stored
  UInt32 extra;                  // extra value of the element
  const HFSUniStr255* name;      // the item's name, or NULL
  SInt32 srcDirID;               // source directory ID or FolderArray index
  SInt16 srcVRefNum;             // source volume (0: index)
  const HFSUniStr255* name2;     // the second name, or NULL
  SInt32 dstDirID;               // destination directory ID or FolderArray index
  SInt16 dstVRefNum;             // destination volume (0: index)
};

// One volume the write task wrote to during the run.
struct NeverIndexEntry {
  SInt16 vRefNum;  // the volume; 0 marks a free slot
  UInt16 flags;    // 0x1: this run created the volume's marker
};

struct NeverIndexList {
  SInt32 capacity;           // entries allocated
  SInt32 count;              // entries in use
  NeverIndexEntry* entries;  // malloc'd; NULL until the first volume
};

// The queue. Starts all zero (ZeroMPQueue); may be moved whole into another
// context with MoveMPQueue, after which exactly one owner holds the file.
struct MPQueue {
  SInt32 pageOnDisk;           // 1: the page in the buffer is already in the queue file
  SInt32 elementsQueued;       // operations appended so far
  SInt32 pageInMemory;         // number of the page in the buffer (page n at n x 8,192)
  SInt32 filesToCopy;          // COPY_FILE and ARCHIVE_FILE operations
  UInt64 bytesToCopy;          // their sizes
  SInt32 compareElements;      // COMPARE_FILE operations and those with OP_VERIFY_AFTER_COPY
  UInt64 compareBytes;         // their sizes
  NeverIndexList neverIndex;   // volumes written to (the write task's)
  SInt32 queueFileOpen;        // 1 while queueFileFD is an open queue file
  int queueFileFD;             // the queue file's descriptor (valid while queueFileOpen)
  SInt16 queueVRefNum;         // volume of the folder that held the file (0: none recorded)
  UInt32 queueDirID;           // that folder's directory ID (0: none recorded)
  Str255 queueFileName;        // the name the file was created under
  OSErr queueError;            // the I/O or consistency error that ended reading (0: none)
  alignas(8) UInt8 buffer[kQueuePageSize];  // the page in memory (QueueBuffer)
};

// Zeroes a queue that holds no open file.
void ZeroMPQueue(MPQueue* queue);
// Moves the queue whole into `to` (which must hold no open file) and zeroes `from`.
void MoveMPQueue(MPQueue* from, MPQueue* to);

// Appends one operation; 0 on success. The only way operations enter a queue.
[[nodiscard]] OSErr SaveFileToCopy(MPQueue* queue, const FileToCopy* op);
// Element `index` (0-based), or NULL at the end of the queue or on an error
// (then queue->queueError tells which). Valid until the next call.
[[nodiscard]] QueueElement* GetNextFileToCopy(MPQueue* queue, SInt32 index);
// Makes the page holding element `index` the page in memory.
[[nodiscard]] OSErr FillQueueBufferFromDisk(MPQueue* queue, SInt32 index);
// Appends the page in memory to the queue file and marks it on disk.
[[nodiscard]] OSErr WriteQueueBufferToDisk(MPQueue* queue);
// Creates and opens the queue file (see MPCopyQueueFile.cpp for its form).
[[nodiscard]] OSErr CreateQueueFile(MPQueue* queue);
// Closes the queue file; nothing remains of it on disk.
void DeleteMPQueueFile(MPQueue* queue);
// Start-up: removes a leftover fixed-name queue file of an older run.
void DeleteQueueFile();

// Copies the element's name (second: its second name) out of the page in
// memory; an empty name when it has none. `element` must be the address
// GetNextFileToCopy just returned.
void GetQueueElementName(const MPQueue* queue, const QueueElement* element, Boolean second,
                         HFSUniStr255* out);

// Copies the length and widens each byte to one UTF-16 unit, without conversion.
void WidenPStrToUniStr(ConstStr255Param text, HFSUniStr255* out);
// Whether the tasks of the copy engine can run: always true here.
[[nodiscard]] Boolean IsMPAvailable();

// The page's two header words.
[[nodiscard]] SInt32 QueuePageFirstIndex(const MPQueue* queue);
[[nodiscard]] SInt32 QueuePageCount(const MPQueue* queue);

// --- never-index markers ---------------------------------------------------------------
//
// While a run writes to a volume, a ".metadata_never_index" file at its root
// keeps the indexing service away. A marker is created only where none
// exists (never through a link, mode 0644), is tagged as this system's, and
// only markers this system made are ever removed: a user's own marker stays.

inline constexpr UInt16 kNeverIndexCreated = 0x1;  // NeverIndexEntry.flags: this run made the marker

// The marker's POSIX path on the volume, or an empty string.
void MakeNeverIndexFilePath(FSVolumeRefNum vRefNum, char* buffer, size_t size);
// Creates the entry's marker when the volume has none (sets kNeverIndexCreated).
void CreateNeverIndexFile(NeverIndexEntry* entry);
// Lists the volume (once) and creates its marker. Write task only.
void AddNeverIndexVolume(NeverIndexList* list, FSVolumeRefNum vRefNum);
// Removes the markers the run made and empties the list. Write task only.
void RemoveNeverIndexFiles(NeverIndexList* list);
// Start-up: removes, on every mounted volume, a marker this system left behind.
void RemoveAllNeverIndexFiles();
