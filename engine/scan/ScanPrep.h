// The checks and preparations around the two walks of a scan: the ownership
// test of a bootable copy, moving the destination's document-revisions store
// aside, finding the archive folders and adding them to the folder array.
//
// Scanning thread only. Each check that fails leaves an error type in the
// scan context (a check that could not be made is a failure too).
#pragma once

#include "FolderScanContext.h"
#include "MacTypes.h"

// The name prefix of the ownership test folder (followed by the seconds).
inline constexpr const char* kOwnerCheckFolderPrefix = "TalvaneOwnerCheck";
// The owner and group the test folder is given.
inline constexpr UInt32 kOwnerCheckUID = 0;
inline constexpr UInt32 kOwnerCheckGID = 80;

// For a bootable copy: the source must belong to root and the destination
// must keep owners. False with errType 19, 20 or 21 and errItemName set.
[[nodiscard]] Boolean CheckIgnoreOwnership(FolderScanContext* context, DocWinInfo* document,
                                           const FSRef* refA, const FSRef* refB);
// Renames ".DocumentRevisions-V100" at the volume's root to "...-old".
void RenameDocumentRevisionsFolder(FSVolumeRefNum vRefNum);
// Resolves the archive folders of the sides that archive (none: dirIDs 0).
[[nodiscard]] Boolean FindArchiveFolders(FolderScanContext* context, DocWinInfo* document);
// Adds the archive folder of `side` (1 or 2) to the folder array.
[[nodiscard]] Boolean AddArchiveFolderToArray(FolderScanContext* context, DocWinInfo* document,
                                              SInt16 side);

// Pairs the items of a multiple-items document under the two pseudo top
// folders by their stored references, before the general pairing. An item
// that finds no partner stays without counterpart (a folder gets the skip byte).
void MatchMultipleItems(DocWinInfo* document, FolderArray* folders, FileArray* files,
                        SInt32 topA, SInt32 topB);
