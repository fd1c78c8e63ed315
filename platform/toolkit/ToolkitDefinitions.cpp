// Parsing of our window and dialog definitions, their registry, and making
// windows from them.
#include "ToolkitDefinitions.h"

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>

#include <algorithm>

#include "IBCarbonRuntime.h"
#include "MacMemory.h"
#include "Resources.h"
#include "ToolboxInternals.h"

namespace {

// Registered definitions (main thread only): nib name -> windows; dialog ID -> dialog.
std::map<std::string, std::vector<WindowDefinition>> gNibs;
// Adding a dialog ID again replaces its definition, while windows added under a known nib name are
// appended to those already there.
std::map<SInt16, WindowDefinition> gDialogs;

// A cursor over one line. The readers skip leading blanks, then move past what they accepted and
// return true, so calls chained with && read consecutive values.
struct Lexer {
  std::string line;  // the line being read
  size_t at = 0;     // next character
  void Skip() {
    while (at < line.size() && std::isspace(UInt8(line[at]))) ++at;
  }
  // A '#' ends the line only where a new element would start. Inside <brackets> or in the middle
  // of a word it is ordinary text, so <Item #1> keeps its '#'.
  bool Done() {
    Skip();
    return at >= line.size() || line[at] == '#';
  }
  // A word runs to the next blank, whatever it contains, and reading one fails only at the end of
  // the line.
  bool Word(std::string* w) {
    Skip();
    size_t s = at;
    while (at < line.size() && !std::isspace(UInt8(line[at]))) ++at;
    *w = line.substr(s, at - s);
    return !w->empty();
  }
  // Blanks inside the brackets are kept and <> is a valid empty text. On failure the cursor stays
  // on the first nonblank character, which lets the "items" loop try for one more text and then go
  // on with the next field.
  bool Text(std::string* t) {
    Skip();
    if (at >= line.size() || line[at] != '<') return false;
    size_t end = line.find('>', at + 1);
    if (end == std::string::npos) return false;
    *t = line.substr(at + 1, end - at - 1);
    at = end + 1;
    return true;
  }
  bool Code(OSType* c) {
    Skip();
    // A code takes exactly six characters, quotes included, so its four characters may be blanks.
    // The length test comes first and keeps both quote look-ups inside the line.
    if (at + 6 > line.size() || line[at] != '\'' || line[at + 5] != '\'') return false;
    *c = 0;
    // The first character ends up in the highest byte: 'navs' becomes 0x6E617673.
    for (int i = 1; i <= 4; ++i) *c = (*c << 8) | UInt8(line[at + size_t(i)]);
    at += 6;
    return true;
  }
  bool Number(SInt32* n) {
    std::string w;
    if (!Word(&w)) return false;
    char* end;
    long v = std::strtol(w.c_str(), &end, 10);
    // The whole word must be a number: for "12px" strtol stops at 'p', so *end is not 0 and the
    // word is refused.
    if (*end != 0 || v < -2147483647 || v > 2147483647) return false;
    *n = SInt32(v);
    return true;
  }
  // Reads top, left, bottom, right, the order of Rect's own fields. Each must fit its 16-bit
  // coordinate, and `*r` is written only when all four were good.
  bool Bounds(Rect* r) {
    SInt32 v[4];
    for (auto& x : v)
      if (!Number(&x) || x < -32768 || x > 32767) return false;
    *r = Rect{SInt16(v[0]), SInt16(v[1]), SInt16(v[2]), SInt16(v[3])};
    return true;
  }
};

const std::map<std::string, WindowClass> kClasses = {
    {"alert", kAlertWindowClass}, {"movableAlert", kMovableAlertWindowClass},
    {"modal", kModalWindowClass}, {"movableModal", kMovableModalWindowClass},
    {"floating", kFloatingWindowClass}, {"document", kDocumentWindowClass},
    {"utility", kUtilityWindowClass}, {"plain", kPlainWindowClass}};

// Some words share a kind: "useritem" and "userpane" are both user panes, "icon" and "picture"
// both icons. ParseControlLine keeps the first pair apart through `userItem`.
const std::map<std::string, ControlModelKind> kKinds = {
    {"button", kControlKindPushButton},     {"checkbox", kControlKindCheckBox},
    {"radio", kControlKindRadioButton},     {"radiogroup", kControlKindRadioGroup},
    {"popup", kControlKindPopupButton},     {"edittext", kControlKindEditText},
    {"statictext", kControlKindStaticText}, {"userpane", kControlKindUserPane},
    {"useritem", kControlKindUserPane},     {"progress", kControlKindProgressBar},
    {"tabs", kControlKindTabs},             {"list", kControlKindListBox},
    {"databrowser", kControlKindDataBrowser}, {"clock", kControlKindClock},
    {"icon", kControlKindIcon},             {"picture", kControlKindIcon},
    {"group", kControlKindGroupBox},        {"scrollbar", kControlKindScrollBar},
    {"image", kControlKindImageView}};

// Reads the rest of a "window" or "dialog" line, whose first word is already in `head`. Each
// failure uses the comma operator to set `*why` and return false in one expression.
bool ParseWindowLine(Lexer& lx, const std::string& head, WindowDefinition* w, std::string* why) {
  if (head == "window") {
    if (!lx.Text(&w->name)) return (*why = "expected <window name>", false);
  } else {
    SInt32 id;
    if (!lx.Number(&id) || id < -32768 || id > 32767) return (*why = "expected a dialog ID", false);
    w->dialogID = SInt16(id);
  }
  bool haveBounds = false;
  std::string key;
  // Fields may come in any order, and a repeated one overwrites the earlier value.
  while (!lx.Done()) {
    lx.Word(&key);
    if (key == "class") {
      std::string c;
      if (!lx.Word(&c) || !kClasses.count(c)) return (*why = "unknown window class", false);
      w->windowClass = kClasses.at(c);
    } else if (key == "bounds") {
      if (!lx.Bounds(&w->bounds)) return (*why = "bad bounds", false);
      haveBounds = true;
    } else if (key == "title") {
      if (!lx.Text(&w->title)) return (*why = "expected <title>", false);
    } else if (key == "closebox") {
      w->attributes |= kWindowCloseBoxAttribute;
    } else {
      return (*why = "unknown window field '" + key + "'", false);
    }
  }
  // `*why` is set only when the bounds are absent, because || stops at a true left side.
  return haveBounds || (*why = "a window needs bounds", false);
}

// Fills one control from the words after "control". The fields may come in any order; the
// adjustments that depend on the kind wait until the whole line is read.
bool ParseControlLine(Lexer& lx, ControlDefinition* c, std::string* why) {
  std::string kind, key;
  if (!lx.Word(&kind) || !kKinds.count(kind)) return (*why = "unknown control kind '" + kind + "'", false);
  c->kind = kKinds.at(kind);
  c->userItem = kind == "useritem";
  c->id = ControlID{0, 0};
  bool haveBounds = false;
  while (!lx.Done()) {
    lx.Word(&key);
    bool ok = true;
    if (key == "id") {
      ok = lx.Code(&c->id.signature) && lx.Number(&c->id.id);
    } else if (key == "bounds") {
      ok = haveBounds = lx.Bounds(&c->bounds);
    } else if (key == "title") {
      ok = lx.Text(&c->title);
    } else if (key == "text") {
      ok = lx.Text(&c->text);
    } else if (key == "command") {
      ok = lx.Code(&c->command);
    } else if (key == "file") {
      // An empty file name is refused, since an empty `imageFile` means that the control has no
      // picture file.
      ok = lx.Text(&c->imageFile) && !c->imageFile.empty();
    } else if (key == "value") {
      ok = lx.Number(&c->value);
    } else if (key == "min") {
      ok = lx.Number(&c->minimum);
    } else if (key == "max") {
      ok = lx.Number(&c->maximum);
    } else if (key == "group") {
      ok = lx.Number(&c->radioGroup);
    } else if (key == "default") {
      c->isDefault = true;
    } else if (key == "cancel") {
      c->isCancel = true;
    } else if (key == "disabled") {
      c->disabled = true;
    } else if (key == "hidden") {
      c->hidden = true;
    } else if (key == "date") {
      c->variant = kControlClockDateVariant;
    } else if (key == "items") {
      // Takes texts until the next word does not start with '<'. An unclosed "<abc" also ends the
      // list and is then reported as an unknown field.
      std::string t;
      while (lx.Text(&t)) c->items.push_back(t);
    } else {
      return (*why = "unknown control field '" + key + "'", false);
    }
    // One check serves all the fields above; `key` still names the one that failed.
    if (!ok) return (*why = "bad value for '" + key + "'", false);
  }
  // The maximum is 0 unless given, which would leave no room for the "on" value 1. A larger
  // maximum from the line is kept.
  if (c->kind == kControlKindCheckBox || c->kind == kControlKindRadioButton)
    c->maximum = std::max<SInt32>(c->maximum, 1);
  // Item numbers count from 1, so the range follows the list and overrides any "min" and "max" on
  // the line. Three items without a value give minimum 1, maximum 3 and value 1, the first item.
  if (!c->items.empty() && (c->kind == kControlKindPopupButton || c->kind == kControlKindTabs)) {
    c->minimum = 1;
    c->maximum = SInt32(c->items.size());
    c->value = std::max<SInt32>(c->value, 1);
  }
  return haveBounds || (*why = "a control needs bounds", false);
}

// The length comes from the handle, as resource data has no terminating zero. A missing or
// unloaded handle reads as empty text, which parses without error into no definitions.
std::string ResourceText(Handle h) {
  if (h == nullptr || *h == nullptr) return "";
  return std::string(*h, size_t(GetHandleSize(h)));
}

}  // namespace

// Goes line by line, with `open` pointing to the definition between its first line and "end". The
// first mistake stops the parse, and `*out` is replaced only after the entire text was accepted.
OSErr ParseToolkitDefinitions(const std::string& text, std::vector<WindowDefinition>* out,
                              std::string* message) {
  std::istringstream in(text);
  std::vector<WindowDefinition> defs;
  WindowDefinition* open = nullptr;
  Lexer lx;
  int lineNo = 0;
  std::string why;
  while (std::getline(in, lx.line)) {
    // Blank and comment lines count too, so the number in a message matches the text as written.
    ++lineNo;
    lx.at = 0;
    if (lx.Done()) continue;
    std::string head;
    lx.Word(&head);
    bool ok = true;
    if (head == "window" || head == "dialog") {
      if (open != nullptr) {
        ok = false;
        why = "'end' missing before a new window";
      } else {
        defs.emplace_back();
        // This points into `defs`, which would move its elements when it grows. It stays valid
        // because nothing is appended until "end" has cleared `open`.
        open = &defs.back();
        ok = ParseWindowLine(lx, head, open, &why);
      }
    } else if (head == "control") {
      ControlDefinition c;
      ok = open != nullptr && ParseControlLine(lx, &c, &why);
      if (open == nullptr) why = "a control outside a window";
      if (ok) open->controls.push_back(c);
    } else if (head == "end") {
      ok = open != nullptr;
      // Set in advance; `why` is read only when `ok` is false.
      why = "'end' without a window";
      open = nullptr;
    } else {
      ok = false;
      why = "unknown line '" + head + "'";
    }
    if (!ok) {
      if (message) *message = "line " + std::to_string(lineNo) + ": " + why;
      return paramErr;
    }
  }
  // The text ran out inside a definition; the message gives the last line read.
  if (open != nullptr) {
    if (message) *message = "line " + std::to_string(lineNo) + ": 'end' missing";
    return paramErr;
  }
  if (out) *out = std::move(defs);
  return noErr;
}

OSErr AddToolkitDefinitions(const std::string& nibName, const std::string& text,
                            std::string* message) {
  std::vector<WindowDefinition> defs;
  // Everything is parsed before anything is registered, so a mistake leaves the registry as it
  // was.
  OSErr e = ParseToolkitDefinitions(text, &defs, message);
  if (e != noErr) return e;
  for (auto& d : defs) {
    if (d.dialogID != 0) gDialogs[d.dialogID] = d;
    else gNibs[nibName].push_back(d);
  }
  return noErr;
}

void ClearToolkitDefinitions() {
  gNibs.clear();
  gDialogs.clear();
}

// Returns whether the window was found and reports separately whether the nib exists, so false
// with `*nibExists` true means that only the window is unknown. Windows registered under the nib's
// name hide its resources completely, even when the wanted window is not among them.
bool FindNibWindowDefinition(const std::string& nibName, const std::string& windowName,
                             WindowDefinition* out, bool* nibExists) {
  std::vector<WindowDefinition> defs;
  auto it = gNibs.find(nibName);
  if (it != gNibs.end()) {
    defs = it->second;
  } else {
    // A nib may be given in several 'tnib' resources of its name (one per
    // part of the program); their windows are taken together.
    Str255 pname;
    // Resource names are MacRoman Pascal strings, so the nib's name is converted once for
    // comparison.
    ToolboxUTF8ToP(nibName, pname);
    bool found = false;
    // Resource indexes count from 1.
    for (SInt16 i = 1, n = CountResources(FourCC("tnib")); i <= n; ++i) {
      Handle h = GetIndResource(FourCC("tnib"), i);
      if (h == nullptr) continue;
      ResID id;
      ResType type;
      Str255 name;
      GetResInfo(h, &id, &type, name);
      std::vector<WindowDefinition> part;
      // The compared bytes include the length byte, so a name that merely begins with the nib's
      // name does not match. A part that fails to parse is passed over and the others still count.
      if (std::memcmp(name, pname, size_t(pname[0]) + 1) != 0 ||
          ParseToolkitDefinitions(ResourceText(h), &part, nullptr) != noErr)
        continue;
      found = true;
      // A picture file named without a folder lies beside the resource file.
      std::string resourcePath;
      bool dataFork = false;
      if (GetResourceFilePath(HomeResFile(h), &resourcePath, &dataFork) == noErr) {
        // "/a/b.rsrc" gives "/a/". Without a slash, rfind returns npos, adding 1 wraps to 0, and
        // the folder is empty, which leaves the file names unchanged.
        const std::string folder = resourcePath.substr(0, resourcePath.rfind('/') + 1);
        for (auto& w : part)
          for (auto& c : w.controls)
            if (!c.imageFile.empty() && c.imageFile[0] != '/') c.imageFile = folder + c.imageFile;
      }
      defs.insert(defs.end(), part.begin(), part.end());
    }
    if (!found) {
      if (nibExists) *nibExists = false;
      return false;
    }
  }
  if (nibExists) *nibExists = true;
  // The first window of that name wins, in order of registration or of resource index.
  for (auto& d : defs) {
    if (d.name == windowName) {
      if (out) *out = d;
      return true;
    }
  }
  return false;
}

// A registered dialog comes before the resource. The resource's text may hold several definitions,
// and the one used must carry the requested ID itself; being stored under that ID is not enough.
bool FindDialogDefinition(SInt16 dialogID, WindowDefinition* out) {
  auto it = gDialogs.find(dialogID);
  if (it != gDialogs.end()) {
    if (out) *out = it->second;
    return true;
  }
  Handle h = GetResource(FourCC("DLOG"), dialogID);
  std::vector<WindowDefinition> defs;
  if (h == nullptr || ParseToolkitDefinitions(ResourceText(h), &defs, nullptr) != noErr) return false;
  for (auto& d : defs) {
    if (d.dialogID == dialogID) {
      if (out) *out = d;
      return true;
    }
  }
  return false;
}

// Creates the window first and then its controls in definition order, writing what the creation
// calls do not take straight into the records. `*outWindow` is set only on success.
OSStatus CreateWindowFromDefinition(const WindowDefinition& def, WindowRef* outWindow) {
  WindowRef w;
  OSStatus s = CreateNewWindow(def.windowClass, def.attributes, &def.bounds, &w);
  if (s != noErr) return s;
  w->title = def.title;
  w->nibName = def.name;
  for (const auto& c : def.controls) {
    ControlRef ref;
    // A control that cannot be made is left out and the window is still built.
    if (CreateControl(w, &c.bounds, c.kind, nullptr, c.value, c.minimum, c.maximum, &ref) != noErr) continue;
    ref->id = c.id;
    ref->title = c.title;
    ref->text = c.text;
    ref->command = c.command;
    ref->isDefault = c.isDefault;
    ref->isCancel = c.isCancel;
    // The definition notes the exceptions, "disabled" and "hidden", while the control record holds
    // the opposite flags.
    ref->enabled = !c.disabled;
    ref->visible = !c.hidden;
    ref->items = c.items;
    ref->radioGroup = c.radioGroup;
    ref->variant = c.variant;
    ref->imageFile = c.imageFile;
  }
  *outWindow = w;
  return noErr;
}

// ---- Nib references ----

struct OpaqueIBNibRef {
  std::string name;  // the nib's name
};

// The reference holds just the name, so each window made from it looks the nib up anew. The caller
// frees it with DisposeNibReference.
OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef) {
  if (nibName == nullptr || outNibRef == nullptr) return paramErr;
  std::string name = ToolboxCFToUTF8(nibName);
  bool exists = false;
  // The window name does not matter here; only the answer about the nib is used.
  FindNibWindowDefinition(name, "", nullptr, &exists);
  if (!exists) return fnfErr;
  *outNibRef = new OpaqueIBNibRef{name};
  return noErr;
}

// Works on its own copy of the definition, so the attribute added below does not reach the
// registered one.
OSStatus CreateWindowFromNib(IBNibRef nibRef, CFStringRef windowName, WindowRef* outWindow) {
  if (nibRef == nullptr || windowName == nullptr || outWindow == nullptr) return paramErr;
  WindowDefinition def;
  if (!FindNibWindowDefinition(nibRef->name, ToolboxCFToUTF8(windowName), &def, nullptr))
    return kIBCarbonRuntimeCantFindObject;
  // Interface Builder windows carry the standard handler, which draws them.
  def.attributes |= kWindowStandardHandlerAttribute;
  return CreateWindowFromDefinition(def, outWindow);
}

void DisposeNibReference(IBNibRef nibRef) { delete nibRef; }
