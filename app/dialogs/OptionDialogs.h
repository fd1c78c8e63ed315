// The Options menu's classic dialogs: the conflict options (DLOG 165), the
// alias dialog (DLOG 177) and the move dialog (DLOG 186). Each runs with
// ModalDialog and the standard filter on a copy of the document's values,
// shown at and saved to its position, and writes them on OK only.
//
// Main thread only.
#pragma once

#include "Dialogs.h"
#include "DocWinInfo.h"
#include "MacTypes.h"
#include "MacWindows.h"

struct CompletionOptions;

// True for OK (the five conflict values stored).
Boolean ShowConflictOptions(DocWinInfo* doc);
// True for OK (the alias choice stored). A document that syncs its
// multiple-items list shows `multipleItemsAlert` (when given) instead.
Boolean ShowAliasOptions(DocWinInfo* doc, void (*multipleItemsAlert)() = nullptr);
// True for OK (move mode and the emptied-folder switch stored; a move
// without a master side gets folder A as master). `windowUpdate`, when
// given, brings the document window up to date after OK.
Boolean ShowMoveOptions(DocWinInfo* doc, void (*windowUpdate)(DocWinInfo* doc) = nullptr);

// The connection retries of disk A (side 1) or B (2), DLOG 501, centred on
// `parent` when given. OK refuses a number of retries outside 0..20 (string
// list 2210 item 1) and then an interval outside 1..3600 (item 2): the
// number is clamped, written back and selected, and the dialog stays open.
// True once both are valid and stored.
Boolean GetRetrySettings(DocWinInfo* doc, SInt16 side, const HFSUniStr255& volumeName,
                         WindowRef parent = nullptr);

// The compare options, DLOG 195: true for OK (the seven switches and the
// allowance stored, docModified set). A negative allowance is turned
// positive, rewritten and beeped. Button 15 runs the clock offsets.
Boolean ShowCompareOptions(DocWinInfo* doc);
// The clock offsets of the two disks in hours, DLOG 196 over `parent`
// (mode 1, offsets kept in the document): OK with either offset changed and
// outside -24..24 asks with DLOG 197, whose answers but the first keep the
// dialog open. True for OK (both offsets stored).
Boolean ShowClockOffsetsDialog(DialogRef parent, DocWinInfo* doc, SInt16 mode);

// The file the completion dialog's Choose button picked: its Finder type,
// its name and its alias (owned by the caller). False when none was chosen.
using ChooseAfterRunFileProc = bool (*)(OSType* fileType, HFSUniStr255* name, Handle* alias);
// The completion options, DLOG 153: true for OK (every value written back,
// ejectFlags rebuilt from its six bits, the alias of the chosen file taking
// the place of the document's). Folders on one volume hide the B column
// and drop its eject bit. `choose` runs the Choose button (none:
// DoChooseFile).
Boolean GetCompletionOptions(DocWinInfo* doc, ChooseAfterRunFileProc choose = nullptr);

// The completion dialog's working choice of the file opened after a run.
struct AfterRunChoice {
  CompletionOptions* options;  // the dialog's working values
  Handle alias;                // the working alias (the dialog's)
};
// The Choose button: any document or application, starting at the working
// alias's file. True with the alias replaced and the name, document flag
// and start switch noted (item 15 of `dialog` checked for a document);
// false when nothing was chosen or its name can't be read (logged), with
// the previous choice kept.
Boolean DoChooseFile(DialogRef dialog, AfterRunChoice* record);

// Automatic connection of disks A and B, DLOG 500: for a server volume
// whether to connect, its user name, password and retries; for a local
// disk whether to mount it (only with its mount information). Disks on one
// volume show A's half alone. True for OK (the switches, names, passwords
// and retries stored); Cancel leaves the document as it was.
Boolean GetAutoConnectInfo(DocWinInfo* doc);
