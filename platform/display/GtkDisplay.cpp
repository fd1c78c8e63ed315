// The GTK 4 back end: windows, input, menu bar, file chooser, clipboard.
#include "GtkDisplay.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "Appearance.h"
#include "CFString.h"
#include "DisplayRender.h"
#include "Menus.h"
#include "Navigation.h"
#include "ProcessClock.h"
#include "Scrap.h"

namespace {

// What the screen shows of one model window.
struct Shown {
  GtkWidget* window = nullptr;          // the GTK window (null: a chooser)
  GtkWidget* area = nullptr;            // its drawing area
  GtkNativeDialog* chooser = nullptr;   // the file chooser shown for a Navigation chooser
  size_t drawn = 0;                     // fingerprint of the model when last asked to draw
  // Stays 0 until AfterDraw writes an image, and then limits the writing to paints whose
  // fingerprint differs from the last one written.
  size_t snapshotted = 0;               // fingerprint of the last snapshot written
  size_t painted = 0;                   // fingerprint of the model when last painted (0: never)
  // Starts as the zero rectangle, so the first Update sizes the window unless its content
  // rectangle is zero too.
  Rect placed{};                        // content rectangle it was placed at
  std::string title;                    // title shown
  std::string snapshotName;             // file name of its snapshots
};

// State bits outside these four, such as the mouse buttons, are dropped. Control with Shift gives
// cmdKey | shiftKey.
UInt32 Modifiers(GdkModifierType state) {
  UInt32 m = 0;
  if (state & GDK_CONTROL_MASK) m |= cmdKey;  // the desktop's Control is the Command key
  if (state & GDK_SHIFT_MASK) m |= shiftKey;
  if (state & GDK_ALT_MASK) m |= optionKey;
  if (state & GDK_LOCK_MASK) m |= alphaLock;
  return m;
}

// Create asks this once, so the decoration is settled for as long as the GTK window lives.
bool HasTitleBar(WindowRef w) {
  WindowClass c = GetWindowClassOf(w);
  return c != kPlainWindowClass && c != kAlertWindowClass && c != kModalWindowClass;
}

// Makes a file name from the nib name or, failing that, the title. Spaces become single hyphens,
// none at the start, and other punctuation is dropped: "Disk  Copy: 2" gives "Disk-Copy-2". If
// nothing is left, the name is "window". Two windows can get the same name here; Create tells them
// apart.
std::string FileNameFor(WindowRef w) {
  std::string name = GetWindowNibName(w);
  if (name.empty()) name = GetWindowTitleUTF8(w);
  std::string out;
  // The bytes are taken as unsigned because std::isalnum is undefined for negative values, which
  // plain char could give for UTF-8 bytes above 0x7F.
  for (unsigned char ch : name) {
    if (std::isalnum(ch) || ch == '-' || ch == '_') out += char(ch);
    else if (ch == ' ' && !out.empty() && out.back() != '-') out += '-';
  }
  return out.empty() ? "window" : out;
}

// X11: moves the top-level window so its content lands at (x, y) on the screen.
void PlaceOnScreen(GtkWidget* window, int x, int y) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // There is no surface before the window is realized, and on other window systems, such as
  // Wayland, the window stays where the compositor puts it.
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  // GTK 4 has no call that positions a top-level window, so the request goes straight to the X
  // server. XFlush sends it now instead of leaving it in Xlib's buffer.
  XMoveWindow(display, gdk_x11_surface_get_xid(surface), x, y);
  XFlush(display);
}

class GtkBackEnd;
// The one back end, set by StartGtkDisplay. Callbacks whose user data is the model window, such as
// Draw and OnPressed, reach the object through this pointer.
GtkBackEnd* gBackEnd = nullptr;

// Mirrors the model's windows and menus in GTK. Sync pulls state from the model and compares it
// with what shown_ and menuSignature_ remember, so GTK is touched where something differs. Input
// goes the other way: the GTK callbacks pass it on through the PostDisplay functions, and what the
// model makes of it shows at a later Sync.
class GtkBackEnd final : public ToolkitDisplay {
 public:
  // GTK must be initialized first, since the clipboard comes from the default display.
  // StartGtkDisplay sees to that order.
  explicit GtkBackEnd(GtkDisplayOptions options) : options_(std::move(options)) {
    clipboard_ = gdk_display_get_clipboard(gdk_display_get_default());
    g_signal_connect(clipboard_, "changed", G_CALLBACK(&GtkBackEnd::OnClipboardChanged), this);
  }

  // The screen catches up with the model each time the model's loop waits (Sync).
  void WindowChanged(WindowRef) override {}

  // The GTK callbacks hold the WindowRef as plain user data, so the GTK side is taken down here,
  // before a later callback could use a disposed window. A window that was not on the screen has
  // no entry, and nothing happens.
  void WindowDisposed(WindowRef window) override {
    auto it = shown_.find(window);
    if (it == shown_.end()) return;
    Forget(it->second);
    shown_.erase(it);
  }

  void MenusChanged() override {}

  // Copies the scrap's text to the desktop's clipboard, taking the "utf8" flavor first and
  // otherwise converting "TEXT" from Mac Roman. While importing_ is set the change comes from
  // OnClipboardText, and sending it back would make this program the owner of text it has just
  // read from another one.
  void ScrapChanged() override {
    if (importing_) return;
    ScrapRef scrap;
    Size size = 0;
    if (GetCurrentScrap(&scrap) != noErr) return;
    std::string text;
    if (GetScrapFlavorSize(scrap, FourCC("utf8"), &size) == noErr) {
      text.resize(size_t(size));
      (void)GetScrapFlavorData(scrap, FourCC("utf8"), &size, text.data());
    } else if (GetScrapFlavorSize(scrap, FourCC("TEXT"), &size) == noErr) {
      std::string roman(size_t(size), '\0');
      (void)GetScrapFlavorData(scrap, FourCC("TEXT"), &size, roman.data());
      CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(roman.data()),
                                              CFIndex(roman.size()), kCFStringEncodingMacRoman, false);
      if (s != nullptr) {
        // The extra byte is for the terminating NUL that CFStringGetCString writes. The buffer is
        // sized for the worst case, so the text is taken through c_str(), which leaves the unused
        // tail behind.
        CFIndex n = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
        std::string buf(size_t(n), '\0');
        if (CFStringGetCString(s, buf.data(), n, kCFStringEncodingUTF8)) text = buf.c_str();
        CFRelease(s);
      }
    } else {
      return;  // no text: the desktop's clipboard keeps what it has
    }
    // This makes the clipboard local to the program, which is how OnClipboardChanged knows not to
    // read the same text back.
    gdk_clipboard_set_text(clipboard_, text.c_str());
  }

  SInt16 MeasureText(SInt16 font, SInt16 size, Style face, const std::string& text) override {
    return MeasureDisplayText(font, size, face, text);
  }
  FontInfo MeasureFont(SInt16 font, SInt16 size, Style face) override {
    return MeasureDisplayFont(font, size, face);
  }

  // Brings the screen up to date with the model.
  void Sync() {
    std::vector<WindowRef> windows = GetWindowList();
    // Windows that are gone or hidden are dropped first. A hidden window loses its GTK window
    // altogether, and Create builds a new one when it is visible again. erase returns the next
    // entry, so the loop advances by itself in that branch.
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (std::find(windows.begin(), windows.end(), it->first) == windows.end() || !IsWindowVisible(it->first)) {
        Forget(it->second);
        it = shown_.erase(it);
      } else {
        ++it;
      }
    }
    // Back to front, so the front window is presented last and ends on top.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      WindowRef w = *it;
      if (!IsWindowVisible(w)) continue;
      NavChooserKind kind;
      std::string location;
      // A Navigation chooser gets GTK's own file dialog in place of a drawn window. It is opened
      // once: the check of shown_ keeps later Syncs from opening another, and Update is not called
      // for it.
      if (GetNavChooserOfWindow(w, &kind, &location)) {
        if (shown_.count(w) == 0) OpenChooser(w, kind, location);
        continue;
      }
      auto found = shown_.find(w);
      // Create runs before the entry is inserted, so its search for a free snapshot name does not
      // meet the window itself.
      if (found == shown_.end()) found = shown_.emplace(w, Create(w)).first;
      Update(w, found->second);
    }
    WindowRef front = FrontWindow();
    // Presenting happens only when the front window changes. Doing it at every Sync would keep
    // raising the window and asking for the focus. For a chooser there is no GTK window to
    // present, but front_ is still updated.
    if (front != front_) {
      front_ = front;
      auto it = shown_.find(front);
      if (it != shown_.end() && it->second.window != nullptr) gtk_window_present(GTK_WINDOW(it->second.window));
    }
    SyncMenuBar();
  }

  // A chooser counts as displayed once it has an entry. A window must be mapped and must have been
  // painted with the model's present fingerprint, so a change not yet painted makes this false
  // again.
  bool Displayed(WindowRef w) {
    auto it = shown_.find(w);
    if (it == shown_.end()) return false;
    if (it->second.chooser != nullptr) return true;
    return gtk_widget_get_mapped(it->second.window) && it->second.painted == WindowDrawingFingerprint(w);
  }

  // Gives the screen position of the drawing area's top left corner, which is where the model's
  // content begins. A chooser has no drawing area, so it gives false.
  bool ContentOrigin(WindowRef w, int* x, int* y) {
    auto it = shown_.find(w);
    if (it == shown_.end() || it->second.window == nullptr) return false;
    return WidgetOrigin(it->second.area, x, y);
  }

  // Gives the middle of the title, a point to click on: a title starting at 40 and 60 wide gives x
  // = 70. The index counts from 0.
  bool MenuTitlePlace(size_t index, int* x, int* y) {
    if (menuBar_ == nullptr) return false;
    // The bar's items are its children, left to right.
    size_t i = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(menuBar_); child; child = gtk_widget_get_next_sibling(child)) {
      if (i++ != index) continue;
      int left, top;
      if (!WidgetOrigin(child, &left, &top)) return false;
      *x = left + gtk_widget_get_width(child) / 2;
      *y = top + gtk_widget_get_height(child) / 2;
      return true;
    }
    return false;
  }

  // The item's button in the open menu of the title at `index`.
  bool MenuItemPlace(size_t index, MenuItemIndex item, int* x, int* y) {
    std::vector<MenuRef> menus = GetMenuBarMenus();
    // Menus count from 0 and items from 1, as in the model.
    if (menuBar_ == nullptr || index >= menus.size() || item < 1 || item > CountMenuItems(menus[index])) return false;
    if (GetMenuItemTextUTF8(menus[index], item) == "-") return false;
    // With the items New, Open, "-" and Quit, asking for item 4 counts New and Open, so wanted is
    // 2 and buttons[2] is Quit.
    size_t wanted = 0;  // buttons before it: the items that are not separators
    for (MenuItemIndex i = 1; i < item; ++i) wanted += GetMenuItemTextUTF8(menus[index], i) != "-";
    size_t i = 0;
    GtkWidget* title = nullptr;
    for (GtkWidget* child = gtk_widget_get_first_child(menuBar_); child; child = gtk_widget_get_next_sibling(child))
      if (i++ == index) title = child;
    if (title == nullptr) return false;
    std::vector<GtkWidget*> buttons;
    CollectButtons(title, &buttons);
    // The buttons of a closed menu are not mapped, so a place is given only while the menu is
    // open.
    if (wanted >= buttons.size() || !gtk_widget_get_mapped(buttons[wanted])) return false;
    int left, top;
    if (!WidgetOrigin(buttons[wanted], &left, &top)) return false;
    *x = left + gtk_widget_get_width(buttons[wanted]) / 2;
    *y = top + gtk_widget_get_height(buttons[wanted]) / 2;
    return true;
  }

  // ShowPopUp makes one entry for each item of the control, without separators, so item n is
  // button n - 1. The pop-up has to be open, as its buttons are not mapped otherwise.
  bool PopUpItemPlace(SInt32 item, int* x, int* y) {
    if (popUp_ == nullptr || item < 1) return false;
    std::vector<GtkWidget*> buttons;
    CollectButtons(popUp_, &buttons);
    if (size_t(item) > buttons.size() || !gtk_widget_get_mapped(buttons[size_t(item) - 1])) return false;
    GtkWidget* button = buttons[size_t(item) - 1];
    int left, top;
    if (!WidgetOrigin(button, &left, &top)) return false;
    *x = left + gtk_widget_get_width(button) / 2;
    *y = top + gtk_widget_get_height(button) / 2;
    return true;
  }

  const GtkDisplayOptions& Options() const { return options_; }

 private:
  // The menu's item buttons under `widget`, in order.
  static void CollectButtons(GtkWidget* widget, std::vector<GtkWidget*>* out) {
    // GtkModelButton is private to GTK and has no public type macro, so it is recognized by its
    // type name. The search does not go inside a button once it has found one.
    if (std::string(G_OBJECT_TYPE_NAME(widget)) == "GtkModelButton") {
      out->push_back(widget);
      return;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
      CollectButtons(child, out);
  }

  // Finds the widget's top left corner on the screen in three steps: its place in the native
  // widget, the offset of that widget within its surface, and the surface's place in the root
  // window. A surface at 100 with an offset of 14 and a widget at 6 gives x = 120. On failure x
  // and y are left alone.
  static bool WidgetOrigin(GtkWidget* widget, int* x, int* y) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr) return false;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) return false;
    graphene_point_t inside;
    graphene_point_t zero = GRAPHENE_POINT_INIT(0, 0);
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &zero, &inside)) return false;
    // The native widget need not start at its surface's corner: client-side decorations leave room
    // for a shadow around it.
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    int rx = 0, ry = 0;
    ::Window child;
    if (!XTranslateCoordinates(display, gdk_x11_surface_get_xid(surface), DefaultRootWindow(display), 0, 0, &rx, &ry,
                               &child))
      return false;
    *x = rx + int(sx + inside.x);
    *y = ry + int(sy + inside.y);
    return true;
  }

  // Takes down the GTK side of one entry and clears its pointers. The caller removes the entry
  // from shown_ afterwards.
  void Forget(Shown& s) {
    if (s.chooser != nullptr) {
      // Matches the handler by its user data, which OpenChooser set to this object. With it
      // disconnected, destroying the dialog cannot post an answer for a window that is going away.
      // The unref below gives back the reference held since gtk_file_chooser_native_new.
      g_signal_handlers_disconnect_by_data(s.chooser, this);
      gtk_native_dialog_destroy(s.chooser);
      g_object_unref(s.chooser);
      s.chooser = nullptr;
    }
    if (s.window != nullptr) {
      // ShowPopUp attached the pop-up to the drawing area by hand, so it has to be detached by
      // hand before the area goes, and popUp_ must not keep pointing to it.
      if (popUp_ != nullptr && gtk_widget_get_parent(popUp_) == s.area) {
        gtk_widget_unparent(popUp_);
        popUp_ = nullptr;
      }
      // Draw compares this tag with its own window, so a draw that still reaches the area after
      // this does nothing.
      g_object_set_data(G_OBJECT(s.area), "talvane-window", nullptr);
      gtk_window_destroy(GTK_WINDOW(s.window));
      s.window = nullptr;
    }
  }

  // Builds the GTK window for a model window, connects its input and presents it. The handlers get
  // the WindowRef as user data. Adding a controller to a widget hands over its reference, so none
  // of them is released here.
  Shown Create(WindowRef w) {
    Shown s;
    s.window = gtk_window_new();
    s.area = gtk_drawing_area_new();
    g_object_set_data(G_OBJECT(s.area), "talvane-window", w);
    gtk_window_set_child(GTK_WINDOW(s.window), s.area);
    // The size follows the model through Update, so the user cannot change it from the desktop.
    gtk_window_set_resizable(GTK_WINDOW(s.window), false);
    gtk_window_set_decorated(GTK_WINDOW(s.window), HasTitleBar(w));
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(s.area), &GtkBackEnd::Draw, w, nullptr);
    g_signal_connect(s.window, "close-request", G_CALLBACK(&GtkBackEnd::OnCloseRequest), w);
    g_signal_connect(s.window, "map", G_CALLBACK(&GtkBackEnd::OnMap), w);

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    g_signal_connect(click, "pressed", G_CALLBACK(&GtkBackEnd::OnPressed), w);
    gtk_widget_add_controller(s.area, GTK_EVENT_CONTROLLER(click));
    // Files dragged here from the desktop.
    GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    g_signal_connect(drop, "drop", G_CALLBACK(&GtkBackEnd::OnDrop), w);
    gtk_widget_add_controller(s.area, GTK_EVENT_CONTROLLER(drop));
    // The pointer moving over the window moves the model's mouse; the
    // control under it shows its help tag as the tool tip.
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(&GtkBackEnd::OnMotion), w);
    gtk_widget_add_controller(s.area, motion);
    gtk_widget_set_has_tooltip(s.area, true);
    g_signal_connect(s.area, "query-tooltip", G_CALLBACK(&GtkBackEnd::OnQueryTooltip), w);
    // The keys are caught at the window, which key events pass on their way to the focused widget.
    // A drawing area does not take the focus by default.
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(&GtkBackEnd::OnKey), w);
    gtk_widget_add_controller(s.window, keys);

    std::string name = FileNameFor(w);
    // Three windows named "Untitled" get "Untitled", "Untitled-2" and "Untitled-3", so their
    // snapshots do not overwrite each other.
    int n = 1;
    std::string unique = name;
    while (std::any_of(shown_.begin(), shown_.end(), [&](auto& e) { return e.second.snapshotName == unique; }))
      unique = name + "-" + std::to_string(++n);
    s.snapshotName = unique;
    // Title and size are set before the window is presented. It is not mapped yet, so Update
    // leaves the move to OnMap.
    Update(w, s);
    gtk_window_present(GTK_WINDOW(s.window));
    return s;
  }

  void Update(WindowRef w, Shown& s) {
    if (s.window == nullptr) return;
    std::string title = GetWindowTitleUTF8(w);
    // s.title starts out empty, so an empty title would look unchanged on the first pass. Asking
    // GTK whether it has a title at all makes sure one is set.
    if (title != s.title || !gtk_window_get_title(GTK_WINDOW(s.window))) {
      gtk_window_set_title(GTK_WINDOW(s.window), title.c_str());
      s.title = title;
    }
    Rect c{};
    (void)GetWindowBounds(w, kWindowContentRgn, &c);
    if (c.top != s.placed.top || c.left != s.placed.left || c.bottom != s.placed.bottom ||
        c.right != s.placed.right) {
      gtk_widget_set_size_request(s.area, c.right - c.left, c.bottom - c.top);
      gtk_window_set_default_size(GTK_WINDOW(s.window), c.right - c.left, c.bottom - c.top);
      s.placed = c;
      // An unmapped window is placed by OnMap instead, when there is a surface to move.
      if (gtk_widget_get_mapped(s.window)) PlaceOnScreen(s.window, c.left, c.top);
    }
    size_t print = WindowDrawingFingerprint(w);
    if (print != s.drawn) {
      // Recorded when the draw is queued, so repeated Syncs do not queue it again. The painting
      // comes later, and AfterDraw records it in painted.
      s.drawn = print;
      gtk_widget_queue_draw(s.area);
    }
  }

  void OpenChooser(WindowRef w, NavChooserKind kind, const std::string& location) {
    Shown s;
    GtkFileChooserAction action =
        kind == kNavChooseFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(GetWindowTitleUTF8(w).c_str(), nullptr, action,
                                                               "_Choose", "_Cancel");
    s.chooser = GTK_NATIVE_DIALOG(native);
    gtk_native_dialog_set_modal(s.chooser, true);
    // The dialog is tied to the front non-floating window, so the desktop keeps it above that one.
    // If that window is not on the screen, the dialog has no parent.
    for (auto& [other, shown] : shown_)
      if (shown.window != nullptr && other == FrontNonFloatingWindow())
        gtk_native_dialog_set_transient_for(s.chooser, GTK_WINDOW(shown.window));
    if (!location.empty()) {
      GFile* folder = g_file_new_for_path(location.c_str());
      (void)gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(native), folder, nullptr);
      g_object_unref(folder);
    }
    // The handler's user data is this object, which Forget needs to disconnect it, so the model
    // window travels as data on the dialog.
    g_object_set_data(G_OBJECT(native), "talvane-window", w);
    g_signal_connect(native, "response", G_CALLBACK(&GtkBackEnd::OnChooserResponse), this);
    s.snapshotName = FileNameFor(w);
    // The entry is a copy of s that holds the same dialog pointer, and with it the duty to release
    // the dialog in Forget.
    shown_.emplace(w, s);
    gtk_native_dialog_show(s.chooser);
  }

  // The path stays empty when the user cancels, and also when the chosen file has no local path;
  // both are answered as not chosen. The entry stays in shown_ until the model hides or disposes
  // of the window.
  static void OnChooserResponse(GtkNativeDialog* dialog, int response, gpointer self) {
    auto* w = static_cast<WindowRef>(g_object_get_data(G_OBJECT(dialog), "talvane-window"));
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      if (file != nullptr) {
        if (char* p = g_file_get_path(file)) {
          path = p;
          g_free(p);
        }
        g_object_unref(file);
      }
    }
    (void)self;
    PostDisplayChooserAnswer(w, !path.empty(), path);
  }

  // The menu bar: a window along the top of the screen, as tall as the model's.
  void SyncMenuBar() {
    // Everything the bar shows is written into one string, and the bar is rebuilt only when that
    // string changes. An enabled menu File with ID 129 and an enabled, unmarked item Open with key
    // O gives "File129+[Open+0:79|]". Anything new that the bar is to show must be added here too,
    // or changes to it go unnoticed.
    std::ostringstream sig;
    std::vector<MenuRef> menus = GetMenuBarMenus();
    for (MenuRef m : menus) {
      sig << GetMenuTitleUTF8(m) << GetMenuID(m) << (IsMenuItemEnabled(m, 0) ? "+" : "-") << "[";
      for (MenuItemIndex i = 1; i <= CountMenuItems(m); ++i) {
        UInt16 mark = 0;
        GetItemMark(m, i, &mark);
        UInt16 key = 0;
        GetItemCmd(m, i, &key);
        sig << GetMenuItemTextUTF8(m, i) << (IsMenuItemEnabled(m, i) ? "+" : "-") << mark << ":" << key << "|";
      }
      sig << "]";
    }
    if (sig.str() == menuSignature_) return;
    menuSignature_ = sig.str();
    // No bar is made before there is a menu. Once the bar exists, an empty list goes through and
    // leaves it without titles.
    if (menus.empty() && menuWindow_ == nullptr) return;

    GMenu* bar = g_menu_new();
    GSimpleActionGroup* actions = g_simple_action_group_new();
    for (MenuRef m : menus) {
      GMenu* menu = g_menu_new();
      GMenu* section = g_menu_new();
      for (MenuItemIndex i = 1; i <= CountMenuItems(m); ++i) {
        std::string text = GetMenuItemTextUTF8(m, i);
        // GTK has no separator items; it draws a line between sections. A separator therefore
        // closes the current section and starts another, and the last section is added after the
        // loop. The menu holds its own reference to each section, so ours is released.
        if (text == "-" || text.empty()) {
          g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
          g_object_unref(section);
          section = g_menu_new();
          continue;
        }
        UInt16 mark = 0;
        GetItemMark(m, i, &mark);
        if (mark == checkMark) text = "\u2713 " + text;
        // The ID is taken as unsigned, so a negative one puts no second minus sign in the name: ID
        // 129, item 3 is "m129-3", and ID -1, item 3 is "m65535-3".
        std::string name = "m" + std::to_string(UInt16(GetMenuID(m))) + "-" + std::to_string(i);
        GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
        g_simple_action_set_enabled(action, IsMenuItemEnabled(m, i));
        // Menu and item share one number, the ID in the upper 16 bits. Menu 129, item 3 is 129 *
        // 65536 + 3 = 8454147, which OnMenuAction takes apart again.
        g_object_set_data(G_OBJECT(action), "talvane-choice",
                          GUINT_TO_POINTER(guint(UInt16(GetMenuID(m))) << 16 | i));
        g_signal_connect(action, "activate", G_CALLBACK(&GtkBackEnd::OnMenuAction), nullptr);
        g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
        g_object_unref(action);
        // The prefix "menu." is the name under which the action group is attached to the menu
        // window below. The two must agree, or the entries find no action.
        GMenuItem* entry = g_menu_item_new(text.c_str(), ("menu." + name).c_str());
        UInt16 key = 0;
        GetItemCmd(m, i, &key);
        // Only printable ASCII above the space becomes an accelerator: 'S' gives "<Control>s".
        // Other values leave the entry without one.
        if (key > 0x20 && key < 0x7F) {
          // The key equivalent, shown with the desktop's Control as the Command key.
          std::string accel = std::string("<Control>") + char(std::tolower(key));
          g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
        }
        g_menu_append_item(section, entry);
        g_object_unref(entry);
      }
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      std::string title = GetMenuTitleUTF8(m);
      g_menu_append_submenu(bar, title.c_str(), G_MENU_MODEL(menu));
      g_object_unref(menu);
    }
    // The window and the bar are made once. Later changes replace the action group of the same
    // name and the model, so the bar keeps its place on the screen.
    if (menuWindow_ == nullptr) {
      menuWindow_ = gtk_window_new();
      gtk_window_set_decorated(GTK_WINDOW(menuWindow_), false);
      gtk_window_set_resizable(GTK_WINDOW(menuWindow_), false);
      gtk_window_set_title(GTK_WINDOW(menuWindow_), "Menu Bar");
      menuBar_ = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(bar));
      Rect screen = GetMainScreenRect();
      gtk_widget_set_size_request(menuBar_, screen.right - screen.left, GetMBarHeight());
      gtk_window_set_child(GTK_WINDOW(menuWindow_), menuBar_);
      // The move waits for the map signal because the window has no surface before that. The close
      // handler below returns true, which keeps the desktop from closing the bar.
      g_signal_connect(menuWindow_, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) { PlaceOnScreen(w, 0, 0); }),
                       nullptr);
      g_signal_connect(menuWindow_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer) -> gboolean { return true; }),
                       nullptr);
      gtk_widget_insert_action_group(menuWindow_, "menu", G_ACTION_GROUP(actions));
      gtk_window_present(GTK_WINDOW(menuWindow_));
    } else {
      gtk_widget_insert_action_group(menuWindow_, "menu", G_ACTION_GROUP(actions));
      gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(menuBar_), G_MENU_MODEL(bar));
    }
    g_object_unref(actions);
    g_object_unref(bar);
  }

  static void OnMenuAction(GSimpleAction* action, GVariant*, gpointer) {
    // Undoes the packing in SyncMenuBar: 8454147 gives menu 129 and item 3. The step through
    // SInt16 brings negative IDs back, 65535 becoming -1.
    guint choice = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(action), "talvane-choice"));
    PostDisplayMenuChoice(MenuID(SInt16(UInt16(choice >> 16))), MenuItemIndex(choice & 0xFFFF));
  }

  static void Draw(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer data) {
    auto* w = static_cast<WindowRef>(data);
    // Checks that the area still belongs to this window and that the window still exists before
    // the model is asked to render it.
    if (g_object_get_data(G_OBJECT(area), "talvane-window") != w || !IsValidWindowPtr(w) || gBackEnd == nullptr) return;
    cairo_surface_t* image = RenderWindowImage(w);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    // The image is still needed here for the snapshot, so it is destroyed only after this call.
    gBackEnd->AfterDraw(w, image);
    cairo_surface_destroy(image);
  }

  // Records what has been painted, which Displayed waits for, and writes a snapshot if a folder is
  // set and the fingerprint is new. The snapshot is the very image that was painted, and a
  // window's later snapshots go to the same file name.
  void AfterDraw(WindowRef w, cairo_surface_t* image) {
    auto it = shown_.find(w);
    if (it == shown_.end()) return;
    Shown& s = it->second;
    size_t print = WindowDrawingFingerprint(w);
    s.painted = print;
    if (options_.snapshotFolder.empty() || print == s.snapshotted) return;
    s.snapshotted = print;
    (void)WriteSurfacePNG(image, options_.snapshotFolder + "/" + s.snapshotName + ".png");
  }

  // Update does not move a window that is not mapped yet, so its first placement happens here,
  // from the model's current content rectangle.
  static void OnMap(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<WindowRef>(data);
    if (!IsValidWindowPtr(w)) return;
    Rect c{};
    (void)GetWindowBounds(w, kWindowContentRgn, &c);
    PlaceOnScreen(widget, c.left, c.top);
  }

  static gboolean OnCloseRequest(GtkWindow*, gpointer data) {
    PostDisplayClose(static_cast<WindowRef>(data));
    return true;  // the model decides whether it goes
  }

  static void OnPressed(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* w = static_cast<WindowRef>(data);
    GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
    // A Point takes the vertical coordinate first. The gesture gives positions relative to the
    // drawing area, that is, to the window's content, and the fractions are cut off.
    Point where{SInt16(y), SInt16(x)};
    ControlRef control = nullptr;
    // A pop-up button opens a GTK menu, so no mouse down is posted for it. The choice reaches the
    // model later, from the menu's action.
    if (IsValidWindowPtr(w) && FindControl(where, w, &control) != kControlNoPart && control != nullptr &&
        GetControlModelKind(control) == kControlKindPopupButton && gBackEnd != nullptr) {
      gBackEnd->ShowPopUp(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)), control);
      return;
    }
    // A click on a radio group's row chooses that item.
    if (control != nullptr && GetControlModelKind(control) == kControlKindRadioGroup) {
      // A click in the group that is on no row falls through and is posted as an ordinary mouse
      // down.
      if (SInt32 item = RadioGroupItemAt(control, where); item > 0) {
        PostDisplayPopUpChoice(control, item);
        return;
      }
    }
    PostDisplayMouseDown(w, where, Modifiers(state));
  }

  static void OnMotion(GtkEventControllerMotion*, double x, double y, gpointer data) {
    auto* w = static_cast<WindowRef>(data);
    if (IsValidWindowPtr(w)) PostDisplayMouseMoved(w, Point{SInt16(y), SInt16(x)});
  }

  // The model's help tag, when the mouse it follows is over this window.
  static gboolean OnQueryTooltip(GtkWidget*, int, int, gboolean, GtkTooltip* tooltip, gpointer data) {
    auto* w = static_cast<WindowRef>(data);
    std::string text;
    Rect hot{};
    if (!IsValidWindowPtr(w) || !GetCurrentHelpTag(&text, &hot) || text.empty()) return false;
    Rect content{};
    (void)GetWindowBounds(w, kWindowContentRgn, &content);
    // Help tags and content rectangles are both in screen coordinates. The tag belongs to this
    // window if its top left corner lies inside the content, the right and bottom edges excluded.
    if (hot.top < content.top || hot.left < content.left || hot.top >= content.bottom || hot.left >= content.right)
      return false;  // another window's tag
    // GTK wants the area relative to the widget: with the content at 100 and the tag's rectangle
    // at 130, x is 30. While the pointer stays in it, the tip need not be asked for again.
    GdkRectangle area{hot.left - content.left, hot.top - content.top, hot.right - hot.left, hot.bottom - hot.top};
    gtk_tooltip_set_text(tooltip, text.c_str());
    gtk_tooltip_set_tip_area(tooltip, &area);
    return true;
  }

  // A pop-up button's menu, under the button; the item chosen goes to the model.
  void ShowPopUp(GtkWidget* area, ControlRef control) {
    // The previous pop-up stays attached after it closes, so it is detached here before another
    // takes its place.
    if (popUp_ != nullptr) {
      gtk_widget_unparent(popUp_);
      popUp_ = nullptr;
    }
    GMenu* menu = g_menu_new();
    GSimpleActionGroup* actions = g_simple_action_group_new();
    std::vector<std::string> items = GetControlItemsUTF8(control);
    SInt32 value = GetControl32BitValue(control);
    for (size_t i = 0; i < items.size(); ++i) {
      // Items are numbered from 1, like the control's value: a value of 2 puts the check mark
      // before items[1].
      std::string name = "i" + std::to_string(i + 1);
      GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
      g_object_set_data(G_OBJECT(action), "talvane-control", control);
      g_object_set_data(G_OBJECT(action), "talvane-item", GINT_TO_POINTER(int(i + 1)));
      g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer) {
                         PostDisplayPopUpChoice(static_cast<ControlRef>(g_object_get_data(G_OBJECT(a), "talvane-control")),
                                                GPOINTER_TO_INT(g_object_get_data(G_OBJECT(a), "talvane-item")));
                       }),
                       nullptr);
      g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(action));
      g_object_unref(action);
      std::string label = (SInt32(i + 1) == value ? "\u2713 " : "") + items[i];
      g_menu_append(menu, label.c_str(), ("popup." + name).c_str());
    }
    // The pop-up looks up its "popup." actions through its parent, so the group goes on the
    // drawing area. It replaces the group of the pop-up shown before.
    gtk_widget_insert_action_group(area, "popup", G_ACTION_GROUP(actions));
    popUp_ = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
    gtk_widget_set_parent(popUp_, area);
    Rect b;
    (void)GetControlBounds(control, &b);
    GdkRectangle place{b.left, b.top, b.right - b.left, b.bottom - b.top};
    // The rectangle is in the coordinates of the pop-up's parent, the drawing area, so the
    // control's bounds in the window serve as they are.
    gtk_popover_set_pointing_to(GTK_POPOVER(popUp_), &place);
    gtk_popover_set_has_arrow(GTK_POPOVER(popUp_), false);
    gtk_popover_popup(GTK_POPOVER(popUp_));
    g_object_unref(actions);
    g_object_unref(menu);
  }

  static gboolean OnDrop(GtkDropTarget*, const GValue* value, double x, double y, gpointer data) {
    if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return false;
    std::vector<std::string> paths;
    // The list belongs to the GValue and is not freed here. Files without a local path are left
    // out, and if none remains the drop is refused.
    for (GSList* l = static_cast<GSList*>(g_value_get_boxed(value)); l != nullptr; l = l->next) {
      if (char* p = g_file_get_path(G_FILE(l->data))) {
        paths.push_back(p);
        g_free(p);
      }
    }
    if (paths.empty()) return false;
    PostDisplayDrop(static_cast<WindowRef>(data), Point{SInt16(y), SInt16(x)}, paths);
    return true;
  }

  // Turns a key into the character codes the model expects: the keys without a printable character
  // have fixed codes, such as 3 for Enter on the keypad and 28 to 31 for the arrows. The rest is
  // posted as UTF-8.
  static gboolean OnKey(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* w = static_cast<WindowRef>(data);
    UInt32 mods = Modifiers(state);
    char key = 0;
    switch (keyval) {
      case GDK_KEY_Return: key = '\r'; break;
      case GDK_KEY_KP_Enter: key = 3; break;
      case GDK_KEY_Escape: key = 27; break;
      case GDK_KEY_BackSpace: key = 8; break;
      case GDK_KEY_Delete: key = 127; break;
      case GDK_KEY_Tab: key = 9; break;
      case GDK_KEY_Left: key = 28; break;
      case GDK_KEY_Right: key = 29; break;
      case GDK_KEY_Up: key = 30; break;
      case GDK_KEY_Down: key = 31; break;
      default: {
        gunichar ch = gdk_keyval_to_unicode(keyval);
        // Keys that stand for no character, such as Shift alone, are left to GTK.
        if (ch == 0) return false;
        char utf8[8] = {};
        int n = g_unichar_to_utf8(ch, utf8);
        // One post for each UTF-8 byte, in order: é is posted as 0xC3 and then 0xA9, both with the
        // same modifiers.
        for (int i = 0; i < n; ++i) PostDisplayKey(w, utf8[i], mods);
        return true;
      }
    }
    PostDisplayKey(w, key, mods);
    return true;
  }

  static void OnClipboardChanged(GdkClipboard* clipboard, gpointer self) {
    // A local clipboard holds what ScrapChanged put there, so the scrap already has it. Otherwise
    // the text is read without blocking and arrives in OnClipboardText.
    if (gdk_clipboard_is_local(clipboard)) return;
    gdk_clipboard_read_text_async(clipboard, nullptr, &GtkBackEnd::OnClipboardText, self);
  }

  static void OnClipboardText(GObject* source, GAsyncResult* result, gpointer self) {
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
    // Without text, or if the read failed, the scrap keeps its contents.
    if (text == nullptr) return;
    auto* back = static_cast<GtkBackEnd*>(self);
    // Stays set through the clearing and both puts below, so that ScrapChanged does not send them
    // back to the desktop.
    back->importing_ = true;
    ScrapRef scrap;
    std::string utf8 = text;
    g_free(text);
    if (ClearCurrentScrap() == noErr && GetCurrentScrap(&scrap) == noErr) {
      (void)PutScrapFlavor(scrap, FourCC("utf8"), 0, Size(utf8.size()), utf8.data());
      CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(utf8.data()), CFIndex(utf8.size()),
                                              kCFStringEncodingUTF8, false);
      if (s != nullptr) {
        // The conversion runs twice: first without a buffer to learn the length, then into a
        // string of that length. A character that Mac Roman lacks becomes '?', so a Chinese
        // character between a and b gives "a?b" and a length of 3.
        CFIndex used = 0;
        CFIndex length = CFStringGetLength(s);
        (void)CFStringGetBytes(s, CFRange{0, length}, kCFStringEncodingMacRoman, '?', false, nullptr, 0, &used);
        std::string roman(size_t(used), '\0');
        (void)CFStringGetBytes(s, CFRange{0, length}, kCFStringEncodingMacRoman, '?', false,
                               reinterpret_cast<UInt8*>(roman.data()), used, nullptr);
        (void)PutScrapFlavor(scrap, FourCC("TEXT"), 0, Size(roman.size()), roman.data());
        CFRelease(s);
      }
    }
    back->importing_ = false;
  }

  GtkDisplayOptions options_;
  // Keyed by model window. Forget must run before an entry is erased, since Shown does not release
  // its GTK objects itself.
  std::map<WindowRef, Shown> shown_;
  GtkWidget* menuWindow_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  // What the bar was last built from; see SyncMenuBar.
  std::string menuSignature_;
  GdkClipboard* clipboard_ = nullptr;
  bool importing_ = false;
  GtkWidget* popUp_ = nullptr;  // the pop-up menu shown last
  WindowRef front_ = nullptr;  // the front window when last brought up
};

// The event loop's wait: GTK runs here while the model waits.
void WaitOnGLib(double seconds, void*) {
  // A loop's turn without waiting comes on every pass: the screen follows the
  // model at most every 15 ms then, and at every wait.
  static double lastSync = -1;
  const double now = double(ProcessMonotonicNanos()) / 1e9;
  // A negative time means waiting without a limit, so it counts as a wait and syncs too.
  if (gBackEnd != nullptr && (seconds != 0 || now - lastSync >= 0.015)) {
    gBackEnd->Sync();
    lastSync = now;
  }
  GMainContext* context = g_main_context_default();
  if (seconds == 0) {
    (void)g_main_context_iteration(context, false);
    return;
  }
  GSource* timeout = nullptr;
  if (seconds > 0) {
    // The extra millisecond makes up for the cut to whole ones: 0.0205 s becomes 21.5 and then 21
    // ms, where 20 would end too soon. The limit of one hour keeps the value within a guint. The
    // wait can also end earlier, as a single iteration returns once it has handled something.
    timeout = g_timeout_source_new(guint(std::min(seconds * 1000.0 + 1, 3600000.0)));
    g_source_set_callback(timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timeout, context);
  }
  (void)g_main_context_iteration(context, true);
  if (timeout != nullptr) {
    // If another event ended the wait, the timer is still attached and would cut a later wait
    // short. The unref gives up the reference from its creation.
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
}

// Ends a blocking iteration in WaitOnGLib. GLib allows this call from other threads.
void WakeGLib(void*) { g_main_context_wakeup(g_main_context_default()); }

// Reads the command line from the system, so main need not pass it on. Each argument ends in a
// NUL: "app\0--headless\0" gives two words, and an empty argument stays an empty word. If the file
// cannot be read, the list is empty.
std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      words.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < all.size()) words.push_back(all.substr(start));
  return words;
}

}  // namespace

// Skips the first word, the program's name. A "--snapshot" with nothing after it is ignored, the
// last one given wins, and snapshotFolder may be null if the caller does not want it.
bool DisplayWantedByArguments(const std::vector<std::string>& arguments, std::string* snapshotFolder) {
  bool wanted = true;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--headless") wanted = false;
    if (arguments[i] == "--snapshot" && i + 1 < arguments.size() && snapshotFolder != nullptr)
      *snapshotFolder = arguments[i + 1];
  }
  return wanted;
}

ToolkitDisplay* StartGtkDisplay(const GtkDisplayOptions& options) {
  // There is one back end for the whole process: a second call returns the first one, and its
  // options are not used.
  if (gBackEnd != nullptr) return gBackEnd;
  if (g_get_prgname() == nullptr) {
    std::vector<std::string> words = ProcessArguments();
    // "/usr/bin/app" gives "app". Without a slash find_last_of returns npos, and npos + 1 is 0, so
    // the whole word is kept.
    std::string program = words.empty() ? "talvane" : words[0].substr(words[0].find_last_of('/') + 1);
    g_set_prgname(program.c_str());
  }
  g_set_application_name("Talvane");
  // Fails when no display can be opened. Nothing has been registered by then, so the model carries
  // on without a screen.
  if (!gtk_init_check()) return nullptr;
  gBackEnd = new GtkBackEnd(options);
  SetToolkitDisplay(gBackEnd);
  // Static because the event loop is given its address and uses it after this function has
  // returned.
  static const EventLoopWaitSource source{&WaitOnGLib, &WakeGLib, nullptr};
  SetEventLoopWaitSource(&source);
  return gBackEnd;
}

ToolkitDisplay* StartGtkDisplayFromCommandLine() {
  GtkDisplayOptions options;
  if (!DisplayWantedByArguments(ProcessArguments(), &options.snapshotFolder)) return nullptr;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as absent. With neither display named, GTK is not
  // started at all.
  if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0)) return nullptr;
  return StartGtkDisplay(options);
}

// Syncs and checks at least once, even with a time of 0. Between checks it waits up to 20 ms in
// GLib, which lets the map and draw signals that Displayed depends on come through.
bool WaitUntilDisplayed(WindowRef window, double seconds) {
  if (gBackEnd == nullptr) return false;
  const double deadline = double(ProcessMonotonicNanos()) / 1e9 + seconds;
  for (;;) {
    gBackEnd->Sync();
    if (gBackEnd->Displayed(window)) {
      // Let the X server finish the move and the paint.
      while (g_main_context_pending(nullptr)) (void)g_main_context_iteration(nullptr, false);
      return true;
    }
    if (double(ProcessMonotonicNanos()) / 1e9 > deadline) return false;
    WaitOnGLib(0.02, nullptr);
  }
}

// Like the three functions after it, gives screen coordinates and leaves x and y unchanged when it
// returns false.
bool GetDisplayContentOrigin(WindowRef window, int* x, int* y) {
  return gBackEnd != nullptr && x != nullptr && y != nullptr && gBackEnd->ContentOrigin(window, x, y);
}

bool GetDisplayMenuTitlePlace(size_t index, int* x, int* y) {
  return gBackEnd != nullptr && x != nullptr && y != nullptr && gBackEnd->MenuTitlePlace(index, x, y);
}

bool GetDisplayMenuItemPlace(size_t index, MenuItemIndex item, int* x, int* y) {
  return gBackEnd != nullptr && x != nullptr && y != nullptr && gBackEnd->MenuItemPlace(index, item, x, y);
}

bool GetDisplayPopUpItemPlace(SInt32 item, int* x, int* y) {
  return gBackEnd != nullptr && x != nullptr && y != nullptr && gBackEnd->PopUpItemPlace(item, x, y);
}

// Renders from the model and needs no GTK window, so it does not depend on the window being on the
// screen.
OSStatus WriteWindowSnapshot(WindowRef window, const std::string& path) {
  if (!IsValidWindowPtr(window)) return paramErr;
  cairo_surface_t* image = RenderWindowImage(window);
  OSStatus s = WriteSurfacePNG(image, path);
  cairo_surface_destroy(image);
  return s;
}

// Takes the pixels from the screen itself, so whatever covers the window is in the picture. The
// position is the one X reports, as the window manager may have put the window elsewhere than the
// model asked. The caller destroys the surface.
cairo_surface_t* CaptureDisplayWindow(WindowRef window) {
  int x, y;
  if (!IsValidWindowPtr(window) || !GetDisplayContentOrigin(window, &x, &y)) return nullptr;
  Rect c{};
  (void)GetWindowBounds(window, kWindowContentRgn, &c);
  return CaptureScreenArea(x, y, std::max(1, c.right - c.left), std::max(1, c.bottom - c.top));
}

// Works on X11 only and gives null elsewhere. The area has to lie within the root window, since
// XGetImage reports an error otherwise. The caller owns the surface returned.
cairo_surface_t* CaptureScreenArea(int x, int y, int width, int height) {
  GdkDisplay* gdk = gdk_display_get_default();
  if (gdk == nullptr || !GDK_IS_X11_DISPLAY(gdk)) return nullptr;
  Display* display = gdk_x11_display_get_xdisplay(gdk);
  XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes,
                           ZPixmap);
  if (shot == nullptr) return nullptr;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* data = cairo_image_surface_get_data(out);
  const int stride = cairo_image_surface_get_stride(out);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(shot, col, row);
      // Scales one color channel to 0..255 whatever its width in the screen's format. With the
      // mask 0xF800 the shift is 11 and max is 31, so 31 gives 255 and 16 gives 16 * 255 / 31 =
      // 131.
      auto part = [&](unsigned long mask) {
        if (mask == 0) return 0u;
        unsigned shift = unsigned(__builtin_ctzl(mask));
        unsigned long v = (p & mask) >> shift, max = mask >> shift;
        return unsigned(v * 255 / max);
      };
      // CAIRO_FORMAT_ARGB32 holds premultiplied color in native byte order. With full alpha the
      // premultiplied values equal the plain ones, and writing a whole 32-bit word gets the byte
      // order right.
      UInt32 argb = 0xFF000000u | part(shot->red_mask) << 16 | part(shot->green_mask) << 8 | part(shot->blue_mask);
      std::memcpy(data + row * stride + col * 4, &argb, 4);
    }
  }
  XDestroyImage(shot);
  // Cairo has to be told that the pixels were written directly, or it may go on using what it had
  // cached.
  cairo_surface_mark_dirty(out);
  return out;
}
