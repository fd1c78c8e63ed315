// cairo and Pango drawing of a model window.
#include "DisplayRender.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"
#include "DataBrowser.h"
#include "DateTimeUtils.h"
#include "ImageView.h"
#include "Dialogs.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "Resources.h"
#include "SysCalls.h"

namespace {

// Channels run from 0 to 1, as cairo takes them; QuickDraw's 16-bit colours go through SetRGB
// instead.
struct Colour {
  double r, g, b;
};
constexpr Colour kDocumentBackground{1.0, 1.0, 1.0};
constexpr Colour kDialogBackground{0.925, 0.925, 0.925};
constexpr Colour kSelection{0.71, 0.835, 1.0};
constexpr Colour kButtonFace{0.98, 0.98, 0.98};
constexpr Colour kDefaultFace{0.60, 0.77, 0.95};
constexpr Colour kPressedFace{0.45, 0.62, 0.85};
constexpr Colour kBorder{0.55, 0.55, 0.55};
constexpr Colour kDisabledText{0.6, 0.6, 0.6};

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }
// QuickDraw channels run from 0 to 65535, so dividing by 65535.0 maps full intensity to exactly
// 1.0 and 32768 to about 0.5.
void SetRGB(cairo_t* cr, const RGBColor& c) {
  cairo_set_source_rgb(cr, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0);
}
// Zero or negative for an empty or inverted rectangle, which is why DrawImageView tests it and
// RenderWindowImage clamps it before use.
SInt16 Width(const Rect& r) { return SInt16(r.right - r.left); }
SInt16 Height(const Rect& r) { return SInt16(r.bottom - r.top); }

// The same font options for measuring and drawing, so a width measured is the width drawn.
cairo_font_options_t* FontOptions() {
  // Built on first use and shared from then on, so callers must not destroy it. With hinting off,
  // glyph widths are not rounded to whole pixels.
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  return options;
}

// The QuickDraw font number's family: the system and application fonts are
// the desktop's sans serif; Monaco and Courier its monospace; Times its serif.
const char* Family(SInt16 font) {
  switch (font) {
    case 4:
    case 22: return "Monospace";
    case 20: return "Serif";
    default: return "Sans";
  }
}

// The caller frees the description. Both MakeLayout and MeasureDisplayFont build theirs here, so
// font metrics describe the same font that texts are drawn in.
PangoFontDescription* Describe(SInt16 font, SInt16 size, Style face) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, Family(font));
  // An absolute size is in device units, not points, so it does not depend on the screen's
  // resolution. Pango counts in 1/PANGO_SCALE of a unit, and a size of zero or less falls back to
  // 12.
  pango_font_description_set_absolute_size(d, double(size > 0 ? size : 12) * PANGO_SCALE);
  if (face & bold) pango_font_description_set_weight(d, PANGO_WEIGHT_BOLD);
  if (face & italic) pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
  return d;
}

// The one place where layouts are made, for drawing and for measuring alike; a change here moves
// both together. The caller releases the layout with g_object_unref.
PangoLayout* MakeLayout(cairo_t* cr, SInt16 font, SInt16 size, Style face, const std::string& text) {
  cairo_set_font_options(cr, FontOptions());
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), FontOptions());
  // A layout does not notice changes made to its context by itself; this makes it drop anything
  // worked out with the earlier font options.
  pango_layout_context_changed(layout);
  PangoFontDescription* d = Describe(font, size, face);
  pango_layout_set_font_description(layout, d);
  pango_font_description_free(d);
  if (face & underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    // The layout holds its own reference to the list, so this one can go.
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.data(), int(text.size()));
  return layout;
}

// A context for measuring: the image surface the windows are drawn into.
cairo_t* MeasuringContext() {
  // One pixel is enough, since nothing is painted here: layouts only need a context of the same
  // surface type to take their measurements from.
  static cairo_t* cr = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* c = cairo_create(s);
    // The context keeps its own reference, so the surface lives as long as the context does.
    cairo_surface_destroy(s);
    return c;
  }();
  return cr;
}

// Draws text with its baseline at (h, v); with a `wrap` width, in lines of
// that width (the first line's baseline at v), else as one line.
void DrawTextAt(cairo_t* cr, double h, double v, SInt16 font, SInt16 size, Style face, const std::string& text,
                int wrap = 0) {
  PangoLayout* layout = MakeLayout(cr, font, size, face, text);
  if (wrap > 0) {
    // Pango takes the width in its own units, hence the multiplication. WORD_CHAR breaks between
    // words first, and inside a word only when that word alone is wider than the line.
    pango_layout_set_width(layout, wrap * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Showing a whole layout puts its top left corner at the current point, so the first line's
    // baseline offset is subtracted to land that baseline on v.
    cairo_move_to(cr, h, v - double(pango_layout_get_baseline(layout)) / PANGO_SCALE);
    pango_cairo_show_layout(cr, layout);
  } else {
    cairo_move_to(cr, h, v);
    pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
  }
  g_object_unref(layout);
}

// Only builds the path; the caller fills it, strokes it or both. The radius is cut to half the
// shorter side, so a narrow shape such as a nearly empty progress bar still closes properly.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
  radius = std::min({radius, w / 2, h / 2});
  // Starts without a current point; otherwise cairo would join the previous point to the first arc
  // with a line.
  cairo_new_sub_path(cr);
  // Angles grow clockwise because y points down: the arcs go top right, bottom right, bottom left,
  // top left, and cairo adds the straight sides between them.
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void FillRect(cairo_t* cr, const Rect& r, Colour c) {
  SetColour(cr, c);
  cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
  cairo_fill(cr);
}

// A line one pixel wide is sharp only when centred on a half pixel. With left 10 and right 20 the
// path runs from 10.5 to 19.5, so the stroke covers pixels 10 to 19 and stays inside the
// rectangle.
void StrokeRect(cairo_t* cr, const Rect& r) {
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1);
  cairo_stroke(cr);
}

// Both conditions count: an enabled control that is not active is drawn dimmed too.
bool Usable(ControlRef c) { return IsControlEnabled(c) && IsControlActive(c); }

// The browser's rows in `state` (the selected ones, or all), in row order.
std::vector<DataBrowserItemID> BrowserItems(ControlRef c, DataBrowserItemState state) {
  std::vector<DataBrowserItemID> out;
  Handle items = NewHandle(0);
  if (items == nullptr) return out;
  // On failure the result stays empty, so callers can't tell an error from a browser with no
  // matching rows.
  if (GetDataBrowserItems(c, 0, false, state, items) == noErr) {
    // The handle holds bare item IDs, so its size in bytes gives their number. They are copied out
    // before the handle is disposed of.
    out.resize(size_t(GetHandleSize(items)) / sizeof(DataBrowserItemID));
    if (!out.empty()) std::memcpy(out.data(), *items, out.size() * sizeof(DataBrowserItemID));
  }
  DisposeHandle(items);
  return out;
}

// The desktop icon theme's name for an icon the model drew from an icon
// reference (its text is "creator type", then " selected" when selected);
// null for an icon drawn by resource number.
const char* ThemeIconName(const DrawOp& op) {
  // The text must have four characters, a space and four more, as in "MACS fldr" or "MACS fldr
  // selected"; anything shorter or without that space is not an icon reference.
  if (op.text.size() < 9 || op.text[4] != ' ') return nullptr;
  const std::string type = op.text.substr(5, 4);
  static const std::pair<const char*, const char*> kNames[] = {
      {"fldr", "folder"},       {"hdsk", "drive-harddisk"}, {"srvr", "folder-remote"},
      {"trsh", "user-trash"},   {"APPL", "application-x-executable"}};
  for (const auto& [code, name] : kNames)
    if (type == code) return name;
  // A well-formed reference of a type outside the table still gets a picture, that of a plain
  // document.
  return "text-x-generic";
}

// The theme's picture of `name` at `size` pixels, or null where no theme
// is loaded or it has no bitmap of that icon. Kept for the process's life.
cairo_surface_t* ThemeIcon(const char* name, int size) {
  // Null results are kept as well, so an icon that could not be loaded is looked up only once for
  // each name and size. The cache owns the surfaces; callers must not destroy them.
  static std::map<std::pair<std::string, int>, cairo_surface_t*> cache;
  const auto key = std::make_pair(std::string(name), size);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  cairo_surface_t* image = nullptr;
  // Without GTK running there is no display to ask for a theme, so the result is null and the
  // callers fall back to their own drawing.
  GdkDisplay* display = gtk_is_initialized() ? gdk_display_get_default() : nullptr;
  GtkIconTheme* theme = display != nullptr ? gtk_icon_theme_get_for_display(display) : nullptr;
  if (theme != nullptr && gtk_icon_theme_has_icon(theme, name)) {  // not the theme's "missing" picture
    GtkIconPaintable* icon =
        gtk_icon_theme_lookup_icon(theme, name, nullptr, size, 1, GTK_TEXT_DIR_NONE, GtkIconLookupFlags(0));
    GFile* file = icon != nullptr ? gtk_icon_paintable_get_file(icon) : nullptr;
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    const size_t length = path != nullptr ? std::strlen(path) : 0;
    // cairo reads only PNG here, so an icon that the theme holds in another format, or not as a
    // local file, counts as having no picture.
    if (length > 4 && std::strcmp(path + length - 4, ".png") == 0) {
      image = cairo_image_surface_create_from_png(path);
      // cairo returns a surface in an error state rather than null, so the status has to be tested
      // and the failed surface destroyed.
      if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        image = nullptr;
      }
    }
    // g_free accepts null but g_object_unref does not, hence the tests on the two lines below.
    g_free(path);
    if (file != nullptr) g_object_unref(file);
    if (icon != nullptr) g_object_unref(icon);
  }
  cache[key] = image;
  return image;
}

// Draws the theme's icon `name` into `r`; false when the theme has none.
bool DrawThemeIconNamed(cairo_t* cr, const char* name, const Rect& r, bool selected) {
  // The longer side is asked for, so the theme can offer a picture with enough detail for the
  // whole rectangle.
  cairo_surface_t* image = name != nullptr ? ThemeIcon(name, std::max(Width(r), Height(r))) : nullptr;
  if (image == nullptr) return false;
  const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0) return false;
  cairo_save(cr);
  cairo_translate(cr, r.left, r.top);
  // The file's real size may differ from the one asked for, and each axis is scaled by itself: a
  // 48 by 48 picture in a 32 by 16 rectangle is scaled by 2/3 across and 1/3 down.
  cairo_scale(cr, double(Width(r)) / w, double(Height(r)) / h);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  if (selected) {
    // A selected icon is darkened where it is drawn.
    cairo_set_source_rgba(cr, 0, 0, 0.2, 0.35);
    // The picture's own alpha is the mask, so the tint falls on the icon's shape and leaves its
    // transparent surroundings alone.
    cairo_mask_surface(cr, image, 0, 0);
  }
  cairo_restore(cr);
  return true;
}

// Draws the theme's icon for an icon reference the model drew.
bool DrawThemeIcon(cairo_t* cr, const DrawOp& op) {
  return DrawThemeIconNamed(cr, ThemeIconName(op), op.rect, op.text.find("selected") != std::string::npos);
}

// A picture resource the model drew by number is shown as the theme's icon
// its resource name names, when there is one.
bool DrawNamedPicture(cairo_t* cr, const DrawOp& op) {
  if (op.resourceID == 0) return false;
  Handle picture = GetResource(FourCC("PICT"), SInt16(op.resourceID));
  if (picture == nullptr) return false;
  ResID id = 0;
  ResType type = 0;
  Str255 name{};
  GetResInfo(picture, &id, &type, name);
  if (name[0] == 0) return false;
  // The name is a Pascal string: its length is in byte 0, its text starts at byte 1, and no
  // terminating zero is relied on.
  const std::string themeName(reinterpret_cast<const char*>(name + 1), name[0]);
  return DrawThemeIconNamed(cr, themeName.c_str(), op.rect, false);
}

// The picture in the PNG file at `path`, or null when it can't be read. Kept
// for the process's life, one per path.
cairo_surface_t* PictureFile(const std::string& path) {
  // Keyed by path alone, with failures kept as null: once a path has been asked for, its file is
  // not read again.
  static std::map<std::string, cairo_surface_t*> cache;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(image) <= 0 ||
      cairo_image_surface_get_height(image) <= 0) {
    cairo_surface_destroy(image);
    image = nullptr;
  }
  cache[path] = image;
  return image;
}

// An image view's picture, scaled to fit its bounds with its proportions
// kept and centred there; nothing when its file can't be read.
void DrawImageView(cairo_t* cr, ControlRef c, const Rect& b) {
  const std::string path = GetImageViewFile(c);
  cairo_surface_t* image = path.empty() ? nullptr : PictureFile(path);
  if (image == nullptr || Width(b) <= 0 || Height(b) <= 0) return;
  const double w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
  // The smaller ratio makes both sides fit. A 200 by 100 picture in a 100 by 100 view gets
  // min(0.5, 1) = 0.5, is drawn 100 by 50, and starts 25 pixels down.
  const double scale = std::min(Width(b) / w, Height(b) / h);
  cairo_save(cr);
  cairo_rectangle(cr, b.left, b.top, Width(b), Height(b));
  cairo_clip(cr);
  cairo_translate(cr, b.left + (Width(b) - w * scale) / 2, b.top + (Height(b) - h * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, image, 0, 0);
  // The filter belongs to the source pattern, so it can be set only after cairo_set_source_surface
  // has installed that pattern.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// What a clock shows: "14:05" for a time clock, "2026-12-17" for a date
// clock; empty while it holds no date.
std::string ClockText(ControlRef c) {
  LongDateRec date{};
  Size got = 0;
  // A record that comes back shorter than the whole structure is treated like an error, so no
  // half-filled date is shown.
  if (GetControlData(c, 0, kControlClockLongDateTag, sizeof date, &date, &got) != noErr || got < Size(sizeof date))
    return "";
  char text[32];
  if (GetControlVariant(c) >= kControlClockDateVariant) {
    if (date.ld.year == 0) return "";
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.ld.year, date.ld.month, date.ld.day);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", date.ld.hour, date.ld.minute);
  }
  return text;
}

// A check box's or radio button's mark at (x, top), `box` pixels square:
// value 1 checked or chosen, 2 mixed.
void DrawMark(cairo_t* cr, bool radio, double x, double top, double box, SInt32 value, bool usable) {
  cairo_new_path(cr);  // no line from where the last text ended
  // The radius is half a pixel short so that the outline's outer edge stays within the box: for a
  // box of 12 the centre is x + 8 and the radius 5.5.
  if (radio) cairo_arc(cr, x + 2 + box / 2, top + box / 2, box / 2 - 0.5, 0, 2 * M_PI);
  else RoundedRect(cr, x + 2.5, top + 0.5, box - 1, box - 1, 2);
  SetColour(cr, kButtonFace);
  // Preserving the path lets the border stroke below reuse it.
  cairo_fill_preserve(cr);
  SetColour(cr, kBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (value == 0) return;
  SetColour(cr, usable ? Colour{0.1, 0.1, 0.1} : kDisabledText);
  if (radio) {
    cairo_arc(cr, x + 2 + box / 2, top + box / 2, 3, 0, 2 * M_PI);
    cairo_fill(cr);
  } else if (value == 2) {  // mixed
    // For a box of 12 this bar is 6 wide, from x + 5 to x + 11, and so centred on x + 8 like the
    // box itself.
    cairo_rectangle(cr, x + 5, top + box / 2 - 1, box - 6, 2);
    cairo_fill(cr);
  } else {
    cairo_set_line_width(cr, 2);
    // The tick's points are fixed offsets that fit a box of 12, the size both callers pass; they
    // do not scale with `box`.
    cairo_move_to(cr, x + 5, top + 6);
    cairo_line_to(cr, x + 7.5, top + 9);
    cairo_line_to(cr, x + 12, top + 3);
    cairo_stroke(cr);
  }
}

// The frame and state of a control: what the model's display list does not
// hold (its texts are there).
void DrawControlFrame(cairo_t* cr, ControlRef c) {
  Rect b;
  (void)GetControlBounds(c, &b);
  const double x = b.left, y = b.top, w = Width(b), h = Height(b);
  switch (GetControlModelKind(c)) {
    case kControlKindImageView:
      DrawImageView(cr, c, b);
      break;
    case kControlKindPushButton:
    case kControlKindBevelButton: {
      bool pressed = GetControlHilite(c) != kControlNoPart;
      // Pressed wins over default, and a default button that can't be used gets the plain face.
      Colour face = pressed ? kPressedFace : IsDefaultButton(c) && Usable(c) ? kDefaultFace : kButtonFace;
      RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 5);
      SetColour(cr, face);
      cairo_fill_preserve(cr);
      SetColour(cr, kBorder);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    }
    case kControlKindRadioGroup: {
      // Its items are drawn here: the model holds them as a list, not as
      // texts in its display list.
      std::vector<std::string> items = GetControlItemsUTF8(c);
      SInt32 value = GetControl32BitValue(c);
      // Items count from 1, as the control's value does, so a value of 0 marks none of them.
      for (SInt32 i = 1; size_t(i) <= items.size(); ++i) {
        Rect row;
        if (!RadioGroupItemBounds(c, i, &row)) break;
        // The mark is centred in the row's first 20 pixels, not in its full height: a row 30 high
        // puts it (20 - 12) / 2 = 4 down, a row 16 high 2 down.
        const double box = 12, top = row.top + (std::min<double>(Height(row), 20) - box) / 2;
        DrawMark(cr, true, x, top, box, i == value ? 1 : 0, Usable(c));
        SetColour(cr, Usable(c) ? Colour{0, 0, 0} : kDisabledText);
        DrawTextAt(cr, x + 18, top + box - 1, 0, 12, normal, items[size_t(i) - 1]);
      }
      break;
    }
    case kControlKindCheckBox:
    case kControlKindRadioButton: {
      // The same placing as for a radio group's items: in a tall control the mark stays near the
      // top, beside the title, which is also placed from the top.
      const double box = 12, top = y + (std::min<double>(h, 20) - box) / 2;
      DrawMark(cr, GetControlModelKind(c) == kControlKindRadioButton, x, top, box, GetControl32BitValue(c),
               Usable(c));
      break;
    }
    case kControlKindClock: {
      // A field showing its time (hours and minutes) or its date.
      FillRect(cr, b, kDocumentBackground);
      SetColour(cr, kBorder);
      StrokeRect(cr, b);
      const std::string text = ClockText(c);
      if (text.empty()) break;
      SetColour(cr, Usable(c) ? Colour{0, 0, 0} : kDisabledText);
      DrawTextAt(cr, x + 4, y + h / 2 + 4, 0, 12, normal, text);
      break;
    }
    case kControlKindEditText:
    case kControlKindListBox:
    case kControlKindDataBrowser:
      FillRect(cr, b, kDocumentBackground);
      SetColour(cr, kBorder);
      StrokeRect(cr, b);
      if (GetControlModelKind(c) == kControlKindDataBrowser) {
        // Only the highlight is painted here. Frames come before the display list, so the rows'
        // texts land on top of it.
        for (DataBrowserItemID item : BrowserItems(c, kDataBrowserItemIsSelected)) {
          Rect row;
          if (GetDataBrowserItemPartBounds(c, item, kDataBrowserItemNoProperty, kDataBrowserPropertyContentPart,
                                           &row) != noErr)
            continue;
          // The last row may be cut off by the browser's bottom edge. Stopping one pixel short
          // keeps the border visible, and the test below drops a row that starts beyond it.
          row.bottom = std::min(row.bottom, SInt16(b.bottom - 1));
          if (row.top < row.bottom) FillRect(cr, Rect{row.top, SInt16(row.left + 1), row.bottom, row.right}, kSelection);
        }
      }
      break;
    case kControlKindPopupButton: {
      RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 4);
      SetColour(cr, kButtonFace);
      cairo_fill_preserve(cr);
      SetColour(cr, kBorder);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      // The arrows, and the item chosen (the model keeps it as the value).
      SetColour(cr, Colour{0.2, 0.2, 0.2});
      // Two triangles about a point 12 pixels in from the right edge, one pointing up and one
      // down, are closed as separate subpaths and filled together.
      double ax = x + w - 12, ay = y + h / 2;
      cairo_move_to(cr, ax - 3, ay - 2);
      cairo_line_to(cr, ax + 3, ay - 2);
      cairo_line_to(cr, ax, ay - 6);
      cairo_close_path(cr);
      cairo_move_to(cr, ax - 3, ay + 2);
      cairo_line_to(cr, ax + 3, ay + 2);
      cairo_line_to(cr, ax, ay + 6);
      cairo_close_path(cr);
      cairo_fill(cr);
      std::vector<std::string> items = GetControlItemsUTF8(c);
      SInt32 value = GetControl32BitValue(c);
      // The value is a 1-based index; 0 or a value past the end leaves the button without text.
      if (value >= 1 && size_t(value) <= items.size()) {
        SetColour(cr, Usable(c) ? Colour{0, 0, 0} : kDisabledText);
        DrawTextAt(cr, x + 8, y + h / 2 + 4, 0, 12, normal, items[size_t(value) - 1]);
      }
      break;
    }
    case kControlKindProgressBar: {
      SInt32 lo = GetControl32BitMinimum(c), hi = GetControl32BitMaximum(c), v = GetControl32BitValue(c);
      RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
      SetColour(cr, Colour{0.88, 0.88, 0.88});
      cairo_fill_preserve(cr);
      SetColour(cr, kBorder);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      // An empty range would divide by zero, so only the trough is drawn for it.
      if (hi > lo) {
        // Values outside the range are held to its ends. With a range of 0 to 200, a value of 50
        // and a width of 102, the bar is (102 - 2) * 0.25 = 25 pixels wide.
        double part = std::clamp(double(v - lo) / double(hi - lo), 0.0, 1.0);
        RoundedRect(cr, x + 1, y + 1, (w - 2) * part, h - 2, 3);
        SetColour(cr, kDefaultFace);
        cairo_fill(cr);
      }
      break;
    }
    case kControlKindGroupBox:
    case kControlKindTabs:
      SetColour(cr, Colour{0.75, 0.75, 0.75});
      StrokeRect(cr, b);
      break;
    case kControlKindScrollBar:
      FillRect(cr, b, Colour{0.95, 0.95, 0.95});
      break;
    default:
      break;
  }
}

// The control whose title or text the model drew with its pen at this
// text's origin (Draw1Control starts texts 2 pixels in, baseline 14 down).
ControlRef TitleOwner(const std::vector<ControlRef>& controls, const DrawOp& op) {
  if (op.kind != DrawOp::kText) return nullptr;
  for (ControlRef c : controls) {
    Rect b;
    (void)GetControlBounds(c, &b);
    // A text's rectangle ends 4 pixels below its baseline, so a baseline 14 down means a bottom 18
    // down: for a control at left 20, top 50 the text has left 22, bottom 68. The first visible
    // match wins; without a match the text is drawn as it stands.
    if (op.rect.left == b.left + 2 && op.rect.bottom == b.top + 18 && IsControlVisible(c)) return c;
  }
  return nullptr;
}

// Draws one operation of the display list.
void DrawOperation(cairo_t* cr, const DrawOp& op, ControlRef owner, const Colour& background) {
  const Rect& r = op.rect;
  switch (op.kind) {
    case DrawOp::kText: {
      // Turns the rectangle's bottom back into the baseline; this 4 is part of the 18 that
      // TitleOwner matches, so the two must change together.
      double h = r.left, v = r.bottom - 4;
      bool dim = false;
      int wrap = 0;
      if (owner != nullptr) {
        ControlModelKind kind = GetControlModelKind(owner);
        Rect b;
        (void)GetControlBounds(owner, &b);
        // Static text keeps its own colour even when its control is disabled or inactive.
        dim = !Usable(owner) && kind != kControlKindStaticText;
        // Makes room for the mark. Together with the 2 pixels the text already starts in, this
        // gives x + 18, the same indent as a radio group's items.
        if (kind == kControlKindCheckBox || kind == kControlKindRadioButton) h += 16;
        if (kind == kControlKindPushButton || kind == kControlKindBevelButton) {
          // A button's title is centred in it.
          h = b.left + std::max(0, (Width(b) - Width(r)) / 2);
          // Places the baseline so the text looks centred: a button 20 high with size 12 text gets
          // 10 + 6 - 2 = 14 down. Across, a title wider than the button starts at its left edge.
          v = b.top + Height(b) / 2.0 + op.size / 2.0 - 2;
        }
        if (kind == kControlKindPopupButton) return;  // the frame shows the chosen item
        // A static text taller than a line runs on in lines of its width.
        if (kind == kControlKindStaticText && Height(b) > op.size + 10) wrap = std::max(1, Width(b) - 4);
      }
      if (dim) SetColour(cr, kDisabledText);
      else SetRGB(cr, op.fore);
      DrawTextAt(cr, h, v, op.font, op.size, op.face, op.text, wrap);
      break;
    }
    case DrawOp::kFrameRect:
      if (owner != nullptr) return;  // the control's frame is drawn already
      SetRGB(cr, op.fore);
      StrokeRect(cr, r);
      break;
    case DrawOp::kPaintRect:
      // Painting in black is how the list and the old drawing code
      // highlight a selection: shown in the selection colour.
      if (op.fore.red == 0 && op.fore.green == 0 && op.fore.blue == 0) SetColour(cr, kSelection);
      else SetRGB(cr, op.fore);
      cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
      cairo_fill(cr);
      break;
    case DrawOp::kEraseRect:
      if (op.back.red == 65535 && op.back.green == 65535 && op.back.blue == 65535) SetColour(cr, kDocumentBackground);
      else SetRGB(cr, op.back);
      cairo_rectangle(cr, r.left, r.top, Width(r), Height(r));
      cairo_fill(cr);
      break;
    case DrawOp::kLine:
      SetRGB(cr, op.fore);
      cairo_set_line_width(cr, 1);
      // Half a pixel is added to both ends so that horizontal and vertical lines fill whole pixels
      // instead of blurring over two.
      cairo_move_to(cr, r.left + 0.5, r.top + 0.5);
      cairo_line_to(cr, r.right + 0.5, r.bottom + 0.5);
      cairo_stroke(cr);
      break;
    case DrawOp::kIcon:
    case DrawOp::kPicture:
    case DrawOp::kCopyBits: {
      // When no theme picture is found, control goes on to the tile below; a kCopyBits operation
      // goes straight there.
      if (op.kind == DrawOp::kIcon && DrawThemeIcon(cr, op)) break;
      if (op.kind == DrawOp::kPicture && DrawNamedPicture(cr, op)) break;
      // Other icons and pictures are shown as their place: a tinted tile.
      RoundedRect(cr, r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1, 3);
      SetColour(cr, op.kind == DrawOp::kIcon ? Colour{0.80, 0.86, 0.95} : Colour{0.9, 0.9, 0.9});
      cairo_fill_preserve(cr);
      SetColour(cr, kBorder);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    }
    case DrawOp::kThemeButton:
      RoundedRect(cr, r.left + 0.5, r.top + 0.5, Width(r) - 1, Height(r) - 1, 5);
      SetColour(cr, kButtonFace);
      cairo_fill_preserve(cr);
      SetColour(cr, kBorder);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    case DrawOp::kBackground:
      SetColour(cr, background);
      // Fills the whole clip, not op.rect, so it also covers what was drawn earlier in the same
      // pass.
      cairo_paint(cr);
      break;
  }
}

// Windows of these classes get the white background, the others the grey one.
bool IsDocumentLike(WindowRef window) {
  WindowClass c = GetWindowClassOf(window);
  return c == kDocumentWindowClass || c == kUtilityWindowClass || c == kFloatingWindowClass ||
         c == kPlainWindowClass;
}

// The running value enters shifted as well as whole, so the result depends on the order in which
// values are mixed in, not just on which they are.
size_t Mix(size_t seed, size_t v) { return seed ^ (v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

}  // namespace

bool RadioGroupItemBounds(ControlRef group, SInt32 item, Rect* row) {
  if (GetControlModelKind(group) != kControlKindRadioGroup) return false;
  const SInt32 count = SInt32(GetControlItemsUTF8(group).size());
  // Also covers a group with no items, so the divisions below never have a count of 0. `row` is
  // left untouched whenever the result is false.
  if (item < 1 || item > count) return false;
  Rect b;
  (void)GetControlBounds(group, &b);
  *row = b;
  // Multiplying before dividing makes each row end where the next begins, and the last at the
  // group's bottom. With height 50 and 3 items the edges are 0, 16, 33 and 50.
  row->top = SInt16(b.top + Height(b) * (item - 1) / count);
  row->bottom = SInt16(b.top + Height(b) * item / count);
  return true;
}

SInt32 RadioGroupItemAt(ControlRef group, Point where) {
  Rect row;
  // The loop ends when RadioGroupItemBounds refuses an index, at once for a control of another
  // kind. Top and left edges belong to a row, bottom and right do not, so a point on a shared edge
  // hits only the lower row.
  for (SInt32 i = 1; RadioGroupItemBounds(group, i, &row); ++i)
    if (where.v >= row.top && where.v < row.bottom && where.h >= row.left && where.h < row.right) return i;
  return 0;
}

void RenderWindowContent(WindowRef window, cairo_t* cr) {
  const Colour background = IsDocumentLike(window) ? kDocumentBackground : kDialogBackground;
  cairo_save(cr);
  SetColour(cr, background);
  cairo_paint(cr);
  std::vector<ControlRef> controls = GetWindowControls(window);
  // Frames go first because the display list holds the titles, which must end up on top of them.
  for (ControlRef c : controls)
    if (IsControlVisible(c)) DrawControlFrame(cr, c);
  const std::vector<DrawOp>& ops = GetWindowDisplayList(window);
  // A text drawn again at the same place later (a control redrawn, a field
  // typed into) replaces the earlier one.
  std::vector<bool> replaced(ops.size(), false);
  std::set<std::pair<SInt16, SInt16>> later;
  // Going backwards, a failed insert means a later text has the same left and bottom. If
  // operations 2 and 7 share a place, 7 is entered first and 2 is marked. The width plays no part,
  // so a shorter text replaces a longer one too.
  for (size_t i = ops.size(); i-- > 0;) {
    if (ops[i].kind != DrawOp::kText) continue;
    replaced[i] = !later.insert({ops[i].rect.left, ops[i].rect.bottom}).second;
  }
  for (size_t i = 0; i < ops.size(); ++i) {
    const DrawOp& op = ops[i];
    if (replaced[i]) continue;
    ControlRef owner = TitleOwner(controls, op);
    // TitleOwner handles only texts. A frame that matches a visible control's bounds exactly is
    // given that control as owner, which makes DrawOperation skip it.
    if (op.kind == DrawOp::kFrameRect) {
      for (ControlRef c : controls) {
        Rect b;
        (void)GetControlBounds(c, &b);
        if (b.top == op.rect.top && b.left == op.rect.left && b.bottom == op.rect.bottom &&
            b.right == op.rect.right && IsControlVisible(c))
          owner = c;
      }
    }
    DrawOperation(cr, op, owner, background);
  }
  cairo_restore(cr);
}

cairo_surface_t* RenderWindowImage(WindowRef window) {
  Rect content{};
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  // At least one pixel each way, so a window with empty content still gives an image.
  int w = std::max(1, int(Width(content))), h = std::max(1, int(Height(content)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RenderWindowContent(window, cr);
  cairo_destroy(cr);
  // Finishes any pending drawing, so that the caller can read the pixels directly.
  cairo_surface_flush(surface);
  return surface;
}

SInt16 MeasureDisplayText(SInt16 font, SInt16 size, Style face, const std::string& text) {
  if (text.empty()) return 0;
  PangoLayout* layout = MakeLayout(MeasuringContext(), font, size, face, text);
  PangoRectangle logical;
  // The logical extents include the space that the text advances over, such as trailing blanks,
  // which the ink extents would leave out. Only the first line is measured, matching how
  // DrawTextAt shows unwrapped text.
  pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout, 0), nullptr, &logical);
  g_object_unref(layout);
  // Held to what SInt16 can carry, so a very long text gives 32767 rather than a negative width.
  return SInt16(std::clamp(logical.x + logical.width, 0, 32767));
}

FontInfo MeasureDisplayFont(SInt16 font, SInt16 size, Style face) {
  // The text hardly matters here: the layout is made for its context, which carries the shared
  // font options.
  PangoLayout* layout = MakeLayout(MeasuringContext(), font, size, face, "M");
  PangoContext* context = pango_layout_get_context(layout);
  PangoFontDescription* d = Describe(font, size, face);
  PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
  // Pango's units are rounded to the nearest pixel. The third field starts as the average
  // character width, and the leading is fixed at 1.
  FontInfo info{SInt16(std::lround(double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE)),
                SInt16(std::lround(double(pango_font_metrics_get_descent(m)) / PANGO_SCALE)),
                SInt16(std::lround(double(pango_font_metrics_get_approximate_char_width(m)) / PANGO_SCALE)), 1};
  // An average is too small for a maximum, so the width of a "W" takes its place when that is
  // larger.
  info.widMax = std::max<SInt16>(info.widMax, MeasureDisplayText(font, size, face, "W"));
  pango_font_metrics_unref(m);
  pango_font_description_free(d);
  g_object_unref(layout);
  return info;
}

size_t WindowDrawingFingerprint(WindowRef window) {
  // std::hash promises equal results only within one run of the program, so fingerprints are for
  // comparing in memory, not for storing. The shifts by up to 48 below need a 64-bit size_t.
  std::hash<std::string> text;
  size_t h = 0;
  Rect content{};
  (void)GetWindowBounds(window, kWindowContentRgn, &content);
  h = Mix(h, size_t(Width(content)) << 16 | size_t(UInt16(Height(content))));
  h = Mix(h, GetWindowClassOf(window));
  for (const DrawOp& op : GetWindowDisplayList(window)) {
    // Each 16-bit field gets its own span of bits. The casts to UInt16 matter: a coordinate of -1
    // widened directly would set all the higher bits and disturb its neighbours.
    h = Mix(h, size_t(op.kind) << 48 ^ size_t(UInt16(op.rect.top)) << 32 ^ size_t(UInt16(op.rect.left)) << 16 ^
                   size_t(UInt16(op.rect.bottom)));
    h = Mix(h, size_t(UInt16(op.rect.right)) ^ size_t(op.fore.red) << 16 ^ size_t(op.back.red) << 32);
    h = Mix(h, text(op.text));
  }
  for (ControlRef c : GetWindowControls(window)) {
    Rect b;
    (void)GetControlBounds(c, &b);
    h = Mix(h, size_t(UInt16(b.top)) << 48 ^ size_t(UInt16(b.left)) << 32 ^ size_t(UInt16(b.bottom)) << 16 ^
                   size_t(UInt16(b.right)));
    // The value fills the low 32 bits; the highlight and the three state flags sit above it, since
    // a change in one of them can change the frame without touching the display list.
    h = Mix(h, size_t(UInt32(GetControl32BitValue(c))) ^ size_t(GetControlHilite(c)) << 32 ^
                   size_t(IsControlVisible(c)) << 40 ^ size_t(IsControlEnabled(c)) << 41 ^
                   size_t(IsControlActive(c)) << 42);
    h = Mix(h, text(GetControlTextUTF8(c)));
    h = Mix(h, text(GetImageViewFile(c)));
    if (GetControlModelKind(c) == kControlKindDataBrowser) {
      ItemCount rows = 0;
      (void)GetDataBrowserItemCount(c, 0, false, kDataBrowserItemAnyState, &rows);
      h = Mix(h, rows);
      // DrawControlFrame paints the selected rows from the browser's own state, so the selection
      // has to be mixed in here as well as the row count.
      for (DataBrowserItemID item : BrowserItems(c, kDataBrowserItemIsSelected)) h = Mix(h, item);
    }
  }
  return h;
}

namespace {

// cairo hands over the encoded PNG in pieces, calling this as often as it needs; `closure` is the
// string that collects them.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

OSStatus WriteSurfacePNG(cairo_surface_t* surface, const std::string& path) {
  std::string bytes;
  // The picture is encoded in memory before a file is opened, so a failure here leaves nothing on
  // disk. Every cairo failure is reported as memFullErr.
  if (cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS) return memFullErr;
  // Written beside the file and renamed over it: a reader never sees half a picture.
  std::string temporary = path + ".part";
  // O_TRUNC empties a ".part" file left by an earlier attempt, and O_NOFOLLOW makes the open fail
  // if that name is a symbolic link.
  int fd = gSysCalls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return MacErrorFromErrno(errno);
  size_t done = 0;
  // One write may take only part of the data: if 4096 of 10000 bytes go out, the next round starts
  // at offset 4096.
  while (done < bytes.size()) {
    ssize_t n = gSysCalls.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and would repeat for ever, so it ends the loop as ioErr.
    if (n <= 0) {
      // The error is taken before the clean-up, because close and unlinkat may change errno.
      OSStatus err = n < 0 ? MacErrorFromErrno(errno) : OSStatus(ioErr);
      (void)gSysCalls.close(fd);
      (void)gSysCalls.unlinkat(AT_FDCWD, temporary.c_str(), 0);
      return err;
    }
    done += size_t(n);
  }
  // Closing can report a write error that was held back until now, so it is checked before the
  // rename puts the file in place.
  if (gSysCalls.close(fd) != 0) {
    OSStatus err = MacErrorFromErrno(errno);
    (void)gSysCalls.unlinkat(AT_FDCWD, temporary.c_str(), 0);
    return err;
  }
  // Both names are in the same directory, so the rename swaps the file in one step. If it fails,
  // the file already at `path` stays as it was and only the temporary one is removed.
  if (gSysCalls.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
    OSStatus err = MacErrorFromErrno(errno);
    (void)gSysCalls.unlinkat(AT_FDCWD, temporary.c_str(), 0);
    return err;
  }
  return noErr;
}
