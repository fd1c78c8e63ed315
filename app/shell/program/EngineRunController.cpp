// The engine run behind the run controller's table.
#include "EngineRunController.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <vector>

#include "DebugLog.h"
#include "DenySleep.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "SyncRun.h"
#include "TalvaneMain.h"
#include "TextUtils.h"
#include "WindowsM.h"

namespace {

// Borrowed, not owned: nothing here closes it. It has to stay open for as long as documents may
// run, and null silences every line, since each function that prints tests it first.
FILE* gProgress = nullptr;
std::deque<UInt32> gWaitingRuns;  // unique IDs of the documents to run, oldest first
// Covers only runs begun by the tick; RunDocumentWithEngine goes straight to RunDocument and
// leaves it alone.
bool gRunning = false;

void Say(const std::string& line) {
  if (gProgress == nullptr) return;
  std::fprintf(gProgress, "run: %s\n", line.c_str());
  std::fflush(gProgress);
}

// A name that cannot be converted becomes an empty string, so a message shows '' in its place.
std::string Utf8(const HFSUniStr255& name) {
  std::string out;
  return UTF16ToUTF8Escaped(name.unicode, name.length, &out) ? out : std::string();
}

// The folder is found again from its stored path handle plus the volume's ID and creation date.
// `*host` is written only on success.
bool FolderPath(Handle path, UInt32 volumeID, UInt32 createDate, std::string* host) {
  FSRef ref;
  UInt32 dirID = 0;
  FSVolumeRefNum vRefNum = 0;
  if (path == nullptr || !FindUniDirectory(path, volumeID, createDate, &dirID, &vRefNum, &ref)) return false;
  UInt8 buffer[4096];
  if (FSRefMakePath(&ref, buffer, sizeof buffer) != noErr) return false;
  *host = reinterpret_cast<const char*>(buffer);
  return true;
}

// Exactly one of `*kind` and `*why` is written. For the two master kinds masterCopyFlag alone
// decides: set gives a mirror, clear gives an update.
bool RunKindOf(const DocWinInfo* doc, SyncRunKind* kind, std::string* why) {
  switch (doc->syncKind) {
    case kSyncKindNoMaster: *kind = SyncRunKind::kTwoWay; return true;
    case kSyncKindMasterCopy:
    case kSyncKindMaster:
      *kind = doc->masterCopyFlag ? SyncRunKind::kMirror : SyncRunKind::kUpdate;
      return true;
    case kSyncKindBackup: *why = "a bootable backup is not run by this program"; return false;
    case kSyncKindVerify: *why = "a verify-only document is not run by this program"; return false;
    default: *why = "the document has no sync kind"; return false;
  }
}

// Called back through options.beforeCopy; refCon is the SyncPlan that lives on RunDocument's
// stack.
bool PrintPlan(void* refCon) {
  // The queue is built: the plan is known before the first copy.
  const SyncPlan* plan = static_cast<const SyncPlan*>(refCon);
  Say("scan done; the plan:");
  if (gProgress != nullptr) {
    std::fputs(FormatSyncPlan(*plan).c_str(), gProgress);
    std::fflush(gProgress);
  }
  return true;
}

std::string SyncLogPath() {
  return GetPrefsFolderPath().empty() ? std::string() : GetPrefsFolderPath() + "/talvane.log";
}

// Opening at the end makes tellg the size. A log that cannot be opened counts as 0, so one first
// created by the run is told from its beginning.
size_t FileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? size_t(in.tellg()) : 0;
}

// The sync log's lines written since `from` (the log is UTF-16, big-endian,
// a return after each line), as UTF-8.
void SayNewLogLines(const std::string& path, size_t from) {
  std::ifstream in(path, std::ios::binary);
  if (!in || gProgress == nullptr) return;
  // `from` must fall between two-byte units, or every later pair would be split wrongly.
  in.seekg(std::streamoff(from));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<UniChar> line;
  // Bytes 00 41 00 0D give the unit 'A' and then the return that ends the line. An odd last byte
  // is left out.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const UniChar c = UniChar((UInt8(bytes[i]) << 8) | UInt8(bytes[i + 1]));
    // Either character ends a line; the empty line between a return and a line feed is dropped
    // below. Text after the last line end is not told.
    if (c != u'\r' && c != u'\n') {
      line.push_back(c);
      continue;
    }
    std::string text;
    if (!line.empty() && UTF16ToUTF8Escaped(line.data(), line.size(), &text))
      std::fprintf(gProgress, "log: %s\n", text.c_str());
    line.clear();
  }
  std::fflush(gProgress);
}

void RunDocument(DocWinInfo* doc) {
  const std::string name = Utf8(doc->docName);
  Say("starting '" + name + "'");
  SyncRunOptions options;
  std::string why, first, second;
  // The kind is judged first, so a refused kind never looks for its folders. `why` comes from
  // whichever test failed.
  if (!RunKindOf(doc, &options.kind, &why) || !ResolveDocumentFolders(doc, &first, &second, &why)) {
    Say("'" + name + "' not run: " + why);
    return;
  }
  Say(std::string(SyncRunKindName(options.kind)) + " of '" + first + "' and '" + second + "'");
  options.syncLogPath = SyncLogPath();
  options.logEachItem = true;
  SyncPlan plan;
  options.beforeCopy = PrintPlan;
  // The same plan object goes to RunSync below, which is how PrintPlan gets to see it.
  options.beforeCopyRefCon = &plan;
  // Taken before the run, because the log also holds earlier runs and only the lines after this
  // offset are told.
  const size_t logStart = options.syncLogPath.empty() ? 0 : FileSize(options.syncLogPath);
  // Refused documents have already returned, so runStarted and runFinished are told only of
  // documents that reach RunSync.
  if (RunViews().runStarted) RunViews().runStarted(doc, first, second);
  SyncResult result;
  (void)RunSync(first, second, options, &plan, &result);
  if (RunViews().runFinished)
    RunViews().runFinished(doc, result.itemsDone, result.bytesWritten, result.stopped || result.err != noErr);
  if (!options.syncLogPath.empty()) SayNewLogLines(options.syncLogPath, logStart);
  // Say adds its own line end, so trailing ones are stripped first.
  std::string resultText = FormatSyncResult(result);
  while (!resultText.empty() && resultText.back() == '\n') resultText.pop_back();
  Say("result of '" + name + "': " + resultText);
}

// Only queues; the copying happens in a later CheckEngineRun. The running document has already
// left the queue, so starting it again during its own run lines up another run.
void StartEngineRun(DocWinInfo* doc) {
  for (UInt32 id : gWaitingRuns)
    if (id == doc->uniqueID) return;  // already waiting
  gWaitingRuns.push_back(doc->uniqueID);
  SetDenySleep(true);
}

void QueueEngineRun(DocWinInfo* doc, UInt8, UInt8) { StartEngineRun(doc); }

// Each tick: the oldest waiting document that is still open runs to its end.
void CheckEngineRun() {
  if (gRunning || gWaitingRuns.empty()) return;
  gRunning = true;  // the run serves events; a tick inside it does nothing
  // An ID is kept rather than a pointer because the document may be closed while it waits; its
  // entry is then dropped without a message.
  const UInt32 id = gWaitingRuns.front();
  gWaitingRuns.pop_front();
  if (DocWinInfo* doc = FindDocumentByUniqueID(id)) RunDocument(doc);
  // Tested after the run, so a document queued meanwhile keeps sleep denied. With 7 and 9 waiting,
  // the first tick runs 7 and sleep stays denied; the second runs 9 and allows it.
  if (gWaitingRuns.empty()) SetDenySleep(false);
  gRunning = false;
}

Boolean EngineRunIdle() { return !gRunning && gWaitingRuns.empty(); }

// Runs end within their tick, so a quit never finds one under way.
void EngineQuitWhileRunning() { quittingTime = true; }

}  // namespace

// `*first` may already be set when folder B fails, so use the paths only on true.
bool ResolveDocumentFolders(const DocWinInfo* doc, std::string* first, std::string* second, std::string* why) {
  if (!FolderPath(doc->folderPathA, doc->volumeIDA, doc->volCreateDateA, first)) {
    *why = "folder A '" + Utf8(doc->folderUniNameA) + "' cannot be found";
    return false;
  }
  if (!FolderPath(doc->folderPathB, doc->volumeIDB, doc->volCreateDateB, second)) {
    *why = "folder B '" + Utf8(doc->folderUniNameB) + "' cannot be found";
    return false;
  }
  // With A at /a, B at /b and masterSide 2, first becomes /b. A document without a master keeps A
  // first whatever masterSide says.
  if (doc->syncKind != kSyncKindNoMaster && doc->masterSide == 2) std::swap(*first, *second);
  return true;
}

RunControllerUI EngineRunControllerUI(FILE* progress) {
  gProgress = progress;
  RunControllerUI ui{};
  ui.checkFileCopy = CheckEngineRun;
  ui.quitWhileRunningDialog = EngineQuitWhileRunning;
  ui.isCopyIdle = EngineRunIdle;
  ui.startRun = StartEngineRun;
  ui.queueDocument = QueueEngineRun;
  return ui;
}

// Passes by the waiting list and the sleep setting, and returns when the run has ended.
void RunDocumentWithEngine(DocWinInfo* doc) { RunDocument(doc); }

size_t CountWaitingRuns() { return gWaitingRuns.size(); }

void ResetEngineRunController() {
  gWaitingRuns.clear();
  gRunning = false;
}
