// The document data file: a 144-byte big-endian header, then tagged records
// (FileSupport.h): the DATA record with the settings, every list, stored
// folder reference and carried handle of the DocWinInfo, and 'END.'.
//
// Writing builds the whole file in memory and puts it in place with a
// crash-safe replacement (FileImage.h), so a failed save leaves the previous
// file intact. Reading takes the whole file, checks every size against it and
// fails with a clear error on a wrong header (kNotADocumentErr), a record
// that runs past the end or a missing 'END.' (kChunkTruncatedErr) or a
// damaged list or path (kChunkDamagedErr). Main thread only.
#pragma once

#include "DocWinInfo.h"
#include "FileSupport.h"
#include "MacErrors.h"

constexpr OSType kDocFileSignature = FourCC("Krev");
// The Finder type of the data file (its creator is the signature).
constexpr OSType kDocDataFileType = FourCC("Tlvd");
constexpr UInt32 kDocFileHeaderSize = 144;
// Largest data file a reader accepts (far above any real document).
constexpr Size kMaxDocFileSize = 256L * 1024 * 1024;

// The file is not a document (wrong signature or header size).
constexpr OSErr kNotADocumentErr = 121;
// A record's contents are inconsistent (a list size that is not a whole
// number of entries, a stored folder reference whose offsets leave it).
constexpr OSErr kChunkDamagedErr = 112;

// Builds the whole data file of `doc` into a new handle `*image`: header,
// DATA (packedSize set to 9,696, password slots sealed), every record whose
// handle exists in the order of the format, the conflict records, 'END.'.
[[nodiscard]] OSErr BuildAppFileImage(DocWinInfo* doc, Handle* image);

// Writes the data file at `path` (host path) through a crash-safe
// replacement; clears docModified on success. On failure the old file is
// unchanged and the document stays modified.
[[nodiscard]] OSErr WriteAppFileWErr(DocWinInfo* doc, const char* path);

// Reads a data file image into `doc`, whose handles are empty. On a wrong
// header nothing of `doc` changes; on a later failure the records read so far
// stay in `doc` (the caller disposes of them with DisposeDocHandles).
[[nodiscard]] OSErr ParseAppFileImage(DocWinInfo* doc, const UInt8* file, UInt32 fileSize);

// Reads the data file at `path` into `doc` (see ParseAppFileImage).
[[nodiscard]] OSErr ReadAppFileWErr(DocWinInfo* doc, const char* path);

// Checks the header at the start of `file`; on success `*position` grows by 144.
[[nodiscard]] OSErr ReadAppFileHeader(const UInt8* file, UInt32 fileSize, UInt32* position);

// True when the file at `path` can be read and starts with a document header.
Boolean IsAppFile(const char* path);

// Frees every handle the data file carries (lists with their entries' stored
// references, stored references, aliases, carried records, conflict chains)
// and sets the fields to none.
void DisposeDocHandles(DocWinInfo* doc);

// --- list forms -----------------------------------------------------------------

// A new handle with the big-endian stored form of a FilterRule list (524 bytes
// an entry); NULL for no list or when memory is short (MemError tells).
[[nodiscard]] Handle MakeStoredFilterRuleList(Handle list);
// A new FilterRule list from its stored form; kChunkDamagedErr when the size
// is not a whole number of entries.
[[nodiscard]] OSErr ReadStoredFilterRuleList(const UInt8* stored, Size size, Handle* list);
// A new handle with the stored form of a FolderSpec list (536 bytes an entry,
// path words 0).
[[nodiscard]] Handle MakeStoredFolderSpecList(Handle list);
// A new FolderSpec list from its stored form, every pathH none.
[[nodiscard]] OSErr ReadStoredFolderSpecList(const UInt8* stored, Size size, Handle* list);
// Number of entries of an in-memory FolderSpec list (0 for none).
SInt32 CountFolderSpecs(Handle list);
// Appends the list as one record, then each entry's stored reference as a
// record of its own with the entry number (from 0) as index; stops at the
// first error.
[[nodiscard]] OSErr WriteFolderSpecList(Handle image, SInt16 index, OSType tag, Handle list);
[[nodiscard]] OSErr WriteFolderSpecPathHandles(Handle image, OSType tag, Handle list);
