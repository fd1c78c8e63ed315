// Draws one of the installer's pictures: a line of text in a clear style on
// a transparent ground, written as a PNG file.
//
//   make_installer_picture <out.png> <width> <height> <point size> <bold|italic> <text>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: make_installer_picture <out.png> <width> <height> <size> <bold|italic> <text>\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), size = std::atoi(argv[4]);
  if (width <= 0 || height <= 0 || size <= 0) {
    std::fprintf(stderr, "make_installer_picture: bad size\n");
    return 2;
  }
  const bool bold = std::string(argv[5]) == "bold";
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Sans");
  pango_font_description_set_absolute_size(font, double(size) * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(font, bold ? PANGO_STYLE_NORMAL : PANGO_STYLE_ITALIC);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, argv[6], -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  // Centred; the name in deep blue, the tagline in dark grey.
  if (bold) cairo_set_source_rgb(cr, 0.08, 0.22, 0.48);
  else cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
  cairo_move_to(cr, (width - w) / 2.0, (height - h) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  const cairo_status_t written = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "make_installer_picture: can't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
