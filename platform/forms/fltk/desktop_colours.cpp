// The desktop's colours on X11. The four colours every control is drawn in (face,
// window, window text, selection) come from the X resources, read once at start under the
// same names as Fl::get_system_colors reads them (as FLTK and Xlib read them, once per
// display); a high-contrast theme named in XSETTINGS (Net/ThemeName) replaces them with
// black and white and draws every frame flat in the text colour. The daemon is followed
// (desktop_settings.cpp), so a change of theme repaints at once.
#include "desktop_colours.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdio>
#include <string>
#include <variant>

#include "desktop_settings.h"
#include "fltk_internals.h"
#include "x_resources.h"

namespace forms::backend {

namespace {

using xresources::Rgb;

struct Palette {
  Rgb face;       // the form, the label and the button (clBtnFace)
  Rgb window;     // the field (clWindow)
  Rgb text;       // every text, and the frames of a flat palette (clWindowText)
  Rgb selection;  // the field's selected text (clHighlight)
  bool flat;      // frames in the text colour instead of bevels in greys
  bool operator==(const Palette&) const = default;
};

// GTK's high-contrast themes of these names, as far as four colours go: pure black and
// white, the selection in the text colour so that selected text is reversed.
constexpr Palette kHighContrast{{255, 255, 255}, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}, true};
constexpr Palette kHighContrastInverse{
    {0, 0, 0}, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}, true};

Palette from_resources;  // Xlib reads the resources once per display, and so does this
// FLTK's own colours, which it starts with: the resources' defaults, so that a desktop
// without resources or theme costs the start nothing.
constexpr Palette kFltk{{0xc0, 0xc0, 0xc0}, {0xff, 0xff, 0xff}, {0, 0, 0}, {0, 0, 0x80}, false};
Palette shown = kFltk;
std::string resource_class;

// Flat frames in the text colour, one or two pixels wide, filled or not.
void DrawFlat(int x, int y, int w, int h, Fl_Color fill, int thickness, bool filled) {
  const bool active = Fl::draw_box_active();
  if (filled) {
    fl_color(active ? fill : fl_inactive(fill));
    fl_rectf(x, y, w, h);
  }
  fl_color(active ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
  for (int i = 0; i < thickness && 2 * i < w && 2 * i < h; ++i) {
    fl_rect(x + i, y + i, w - 2 * i, h - 2 * i);
  }
}
void FlatBox(int x, int y, int w, int h, Fl_Color c) { DrawFlat(x, y, w, h, c, 1, true); }
void HeavyBox(int x, int y, int w, int h, Fl_Color c) { DrawFlat(x, y, w, h, c, 2, true); }
void FlatFrame(int x, int y, int w, int h, Fl_Color c) { DrawFlat(x, y, w, h, c, 1, false); }
void HeavyFrame(int x, int y, int w, int h, Fl_Color c) { DrawFlat(x, y, w, h, c, 2, false); }

// The frames FLTK's base scheme bevels in greys, and their flat stand-ins: a sunken frame
// (the field, a pressed button) is the heavier one. The insets stay FLTK's, so that
// nothing inside a control moves when the theme changes.
struct Frame {
  Fl_Boxtype type;
  Fl_Box_Draw_F* flat;
  Fl_Box_Draw_F* bevelled = nullptr;
  unsigned char dx = 0, dy = 0, dw = 0, dh = 0;
};
Frame frames[] = {
    {FL_UP_BOX, FlatBox},          {FL_DOWN_BOX, HeavyBox},         {FL_THIN_UP_BOX, FlatBox},
    {FL_THIN_DOWN_BOX, FlatBox},   {FL_UP_FRAME, FlatFrame},        {FL_DOWN_FRAME, HeavyFrame},
    {FL_THIN_UP_FRAME, FlatFrame}, {FL_THIN_DOWN_FRAME, FlatFrame},
};

void SetFrames(bool flat) {
  for (Frame& frame : frames) {
    if (!frame.bevelled) {
      frame.bevelled = Fl::get_boxtype(frame.type);
      frame.dx = static_cast<unsigned char>(Fl::box_dx(frame.type));
      frame.dy = static_cast<unsigned char>(Fl::box_dy(frame.type));
      frame.dw = static_cast<unsigned char>(Fl::box_dw(frame.type));
      frame.dh = static_cast<unsigned char>(Fl::box_dh(frame.type));
    }
    Fl::set_boxtype(frame.type, flat ? frame.flat : frame.bevelled, frame.dx, frame.dy, frame.dw,
                    frame.dh);
  }
}

void Show(const Palette& palette) {
  if (shown == palette) return;
  shown = palette;
  const Palette& p = palette;
  // In FLTK's own order: the window colour also sets the text colour to one readable on it.
  Fl::background2(p.window.r, p.window.g, p.window.b);
  Fl::foreground(p.text.r, p.text.g, p.text.b);
  Fl::background(p.face.r, p.face.g, p.face.b);  // and the greys that bevels are made of
  // The grey ramp keeps clear of pure black and white; the face itself is exact.
  Fl::set_color(FL_BACKGROUND_COLOR, p.face.r, p.face.g, p.face.b);
  Fl::set_color(FL_SELECTION_COLOR, p.selection.r, p.selection.g, p.selection.b);
  SetFrames(p.flat);
  for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
    window->redraw();
  }
}

Rgb Resource(const char* name, const char* option, Rgb fallback) {
  const char* value = XGetDefault(fl_display, name, option);
  if (!value) return fallback;
  // Without the colour management XParseColor sets up on its first call.
  if (auto hex = xresources::ParseHexColour(value)) return *hex;
  XColor colour;
  if (!XParseColor(fl_display, fl_colormap, value, &colour)) {
    std::fprintf(stderr, "Unknown color: %s\n", value);
    return fallback;
  }
  return {static_cast<unsigned char>(colour.red >> 8),
          static_cast<unsigned char>(colour.green >> 8),
          static_cast<unsigned char>(colour.blue >> 8)};
}

// The names and defaults of Fl::get_system_colors, with the program's class where FLTK
// takes the first window's: `*background` and `Vendrolix*background` both count.
Palette ResourcePalette() {
  const char* program = resource_class.c_str();
  return {Resource(program, "background", kFltk.face), Resource("Text", "background", kFltk.window),
          Resource(program, "foreground", kFltk.text),
          Resource("Text", "selectBackground", kFltk.selection), false};
}

// The theme the daemon publishes; none while no daemon publishes one.
std::string ThemeName() {
  auto found = desktop::Settings().find("Net/ThemeName");
  if (found == desktop::Settings().end()) return {};
  auto* name = std::get_if<std::string>(&found->second);
  return name ? *name : std::string();
}

// Themes other than the two high-contrast ones (Adwaita, Adwaita-dark, …) keep the
// resources' colours: their colours live in their style sheets, which are GTK's own.
void ShowTheme(const std::string& theme) {
  if (theme == "HighContrast") {
    Show(kHighContrast);
  } else if (theme == "HighContrastInverse") {
    Show(kHighContrastInverse);
  } else {
    Show(from_resources);
  }
}

// A daemon that ends leaves its last theme in place until another starts: someone who
// needs high contrast keeps it while the desktop restarts its daemon.
void FollowTheme() {
  if (desktop::HasDaemon()) ShowTheme(ThemeName());
}

}  // namespace

void FollowDesktopColours(const std::string& xclass) {
  resource_class = xclass;
  from_resources = ResourcePalette();
  ShowTheme(ThemeName());
  desktop::OnChange(FollowTheme);
}

}  // namespace forms::backend
