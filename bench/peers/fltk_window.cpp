// Vendrolix's window drawn by a plain FLTK program, without the layout reader or the
// forms layer: the same fonts and sizes, geometry, title, class and icon, so that the
// bench can check it pixel for pixel and compare what each start costs. Like the
// program, it sizes the field and the label to their fonts, and goes by the form
// font's text height over the layout's 13 (96 dpi: the bench's display has no Xft.dpi).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mainicon_bytes.h"  // res/mainicon.ico, made by the build

namespace {

std::uint32_t Le(const unsigned char* p, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// The icon's one 32-bit bitmap, bottom-up BGRA, as RGBA rows top-down.
std::vector<unsigned char> IconPixels(int& width, int& height) {
  const unsigned char* bitmap = kMainIcon + Le(kMainIcon + 18, 4);
  width = static_cast<int>(Le(bitmap + 4, 4));
  height = static_cast<int>(Le(bitmap + 8, 4)) / 2;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4));
  for (int y = 0; y < height; ++y) {
    const unsigned char* source = bitmap + 40 + (height - 1 - y) * width * 4;
    unsigned char* target = pixels.data() + y * width * 4;
    for (int x = 0; x < width * 4; x += 4) {
      target[x] = source[x + 2];
      target[x + 1] = source[x + 1];
      target[x + 2] = source[x];
      target[x + 3] = source[x + 3];
    }
  }
  return pixels;
}

int Scaled(int value, int measured) {
  return static_cast<int>(std::lround(static_cast<double>(value) * measured / 13));
}

}  // namespace

int main() {
  Fl_Window::default_xclass("vendrolix");
  const Fl_Font tahoma = FL_FREE_FONT, verdana = FL_FREE_FONT + 1;
  Fl::set_font(tahoma, " Tahoma");
  Fl::set_font(verdana, " Verdana");
  fl_open_display();
  fl_font(tahoma, 11);
  const int h = fl_height();
  const int label_w = static_cast<int>(std::ceil(fl_width("Equipe Vendrolix"))),
            label_h = fl_height();
  fl_font(verdana, Scaled(16, h));
  const int field_h = fl_height() + 8;

  Fl_Double_Window window(Scaled(446, h), Scaled(90, h));
  window.label(".:: Vendrolix - By Equipe Vendrolix ::.", "vendrolix");
  window.xclass("vendrolix");
  Fl_Input field(Scaled(32, h), Scaled(34, h), Scaled(241, h), field_h);
  field.textfont(verdana);
  field.textsize(Scaled(16, h));
  field.readonly(1);
  Fl_Button button(Scaled(279, h), Scaled(32, h), Scaled(130, h), Scaled(28, h), "Vendrolix");
  button.labelfont(tahoma);
  button.labelsize(11);
  Fl_Box label(FL_FLAT_BOX, Scaled(340, h), Scaled(69, h), label_w, label_h, "Equipe Vendrolix");
  label.labelfont(tahoma);
  label.labelsize(11);
  label.align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  Fl_Box corner(window.w(), window.h(), 0, 0);
  window.resizable(&corner);
  window.end();
  window.size_range(1, 1);
  int icon_w = 0, icon_h = 0;
  std::vector<unsigned char> pixels = IconPixels(icon_w, icon_h);
  Fl_RGB_Image icon(pixels.data(), icon_w, icon_h, 4);
  window.icon(&icon);
  window.show();
  return Fl::run();
}
