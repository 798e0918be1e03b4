// How FLTK 1.3 draws the backend's widgets, read in FLTK's sources (named at each item in
// fltk_internals.h) and held by fltk_drawing_tests against FLTK's own pixels.
#include "fltk_drawing.h"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "drawn_text.h"
#include "fltk_internals.h"

namespace forms::backend::fltk_drawing {
namespace {

// Fl_Input_'s horizontal scroll, which it keeps to itself.
struct InputScroll : Fl_Input {
  static int Of(const Fl_Input& input) { return (input.*&InputScroll::xscroll)(); }
};

// The width of the character at bytes[at], as Fl_Input_ and fl_draw draw it (a control
// character as ^X), in the current font.
double Advance(std::string_view bytes, std::size_t at, std::size_t* length) {
  *length = drawn_text::At(bytes, at).length;
  auto c = static_cast<unsigned char>(bytes[at]);
  if (c < ' ' || c == 127) {
    const char shown[2] = {'^', static_cast<char>(c ^ 0x40)};
    return fl_width(shown, 2);
  }
  return fl_width(bytes.data() + at, static_cast<int>(*length));
}

// Each character after the one before: Xft does not kern.
double Width(std::string_view bytes, std::size_t end) {
  double width = 0;
  for (std::size_t at = 0, length = 1; at < end && at < bytes.size(); at += length)
    width += Advance(bytes, at, &length);
  return width;
}

Box Inner(const Fl_Widget& widget) {
  const Fl_Boxtype box = widget.box();
  return {widget.x() + Fl::box_dx(box), widget.y() + Fl::box_dy(box), widget.w() - Fl::box_dw(box),
          widget.h() - Fl::box_dh(box)};
}

// Fl_Input_::drawtext's line: from the box's inner left edge, one pixel in, less the scroll;
// vertically centred.
float InputOrigin(const Fl_Input& input) {
  return static_cast<float>(Inner(input).x - InputScroll::Of(input) + 1);
}

int CentredTop(const Box& inner, int height) { return inner.y + (inner.h - height) / 2; }

// The menu's highlighted item: FLTK draws it, and only it, on the style's down box right
// before its label.
constexpr Fl_Boxtype kHighlight = FL_FREE_BOXTYPE;
constexpr Fl_Labeltype kItemLabel = FL_FREE_LABELTYPE;
ItemDrawn item_drawn = nullptr;
bool highlight_drawn = false;

// As FLTK's flat box.
void DrawHighlight(int x, int y, int w, int h, Fl_Color color) {
  fl_rectf(x, y, w, h, color);
  highlight_drawn = true;
}

// As FLTK's normal label.
void DrawItem(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(static_cast<Fl_Color>(label->color));
  fl_draw(label->value, x, y, w, h, align, label->image);
  const bool highlighted = highlight_drawn;
  highlight_drawn = false;
  if (item_drawn) item_drawn(label->value, highlighted);
}

void MeasureItem(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  w = h = 0;
  fl_measure(label->value, w, h);
}

constexpr int kMenuLeading = 4;  // src/Fl_Menu.cxx's LEADING

}  // namespace

Line::Line(const Fl_Widget& widget)
    : widget_(&widget), input_(dynamic_cast<const Fl_Input*>(&widget)) {
  const Box inner = Inner(widget);
  if (input_) {
    SetFont();
    origin_ = InputOrigin(*input_);
  } else {
    // fl_draw() for Fl_Widget::draw_label(): centred in the box, as the backend aligns its
    // labels, the line's width rounded.
    label_ = drawn_text::UnescapeLabel(widget.label() ? widget.label() : "");
    SetFont();
    const int width = static_cast<int>(Width(label_, label_.size()) + .5);
    origin_ = inner.x + (inner.w - width) / 2;
  }
  height_ = fl_height();
  top_ = CentredTop(inner, height_);
}

void Line::SetFont() const {
  if (input_)
    fl_font(input_->textfont(), input_->textsize());
  else
    fl_font(widget_->labelfont(), widget_->labelsize());
}

std::string_view Line::text() const {
  if (input_) return {input_->value(), static_cast<std::size_t>(input_->size())};
  return label_;
}

Box Line::CharacterBox(std::size_t index) const {
  SetFont();
  const std::string_view bytes = text();
  double left = origin_, advance = 0;
  for (std::size_t at = 0, i = 0, length = 1; at < bytes.size(); at += length, ++i) {
    advance = Advance(bytes, at, &length);
    if (i == index) break;
    left += advance;
    advance = 0;  // the end of the text: a box of no width
  }
  const int x = static_cast<int>(left);
  return {x, top_, static_cast<int>(left + advance) - x, height_};
}

int Line::CharacterAt(int x, int y) const {
  if (y < top_ || y >= top_ + height_ || x < origin_) return -1;
  SetFont();
  const std::string_view bytes = text();
  double left = origin_;
  for (std::size_t at = 0, i = 0, length = 1; at < bytes.size(); at += length, ++i) {
    left += Advance(bytes, at, &length);
    if (x < left) return static_cast<int>(i);
  }
  return -1;
}

Box CaretBox(const Fl_Input& input) {
  fl_font(input.textfont(), input.textsize());
  const Box inner = Inner(input);
  const int height = fl_height();
  const int top = CentredTop(inner, height);
  const std::string_view bytes(input.value(), static_cast<std::size_t>(input.size()));
  const float xpos = InputOrigin(input);
  const int curx = static_cast<int>(Width(bytes, static_cast<std::size_t>(input.position())) + .5);
  Box caret;
  if (input.readonly()) {
    // A caret mark: a line up from the left foot to the tip and down to the right foot.
    const int left = static_cast<int>(xpos + curx - 2.5f);
    const int right = static_cast<int>(xpos + curx + 3.5f);
    const int bottom = top + height - 1;
    caret = {left, bottom - 3, right - left + 1, 4};
  } else {
    caret = {static_cast<int>(xpos + curx + 0.5f), top, 2, height};
  }
  // Drawn inside the box's inner area only.
  const int left = std::max(caret.x, inner.x),
            right = std::min(caret.x + caret.w, inner.x + inner.w);
  const int upper = std::max(caret.y, inner.y),
            lower = std::min(caret.y + caret.h, inner.y + inner.h);
  if (right <= left || lower <= upper) return {};
  return {left, upper, right - left, lower - upper};
}

void FramedButton::draw() {
  if (Fl::focus() != this) {
    Fl_Button::draw();
    return;
  }
  // Fl_Button::draw(), one pixel in.
  const int X = x() + 1, Y = y() + 1, W = w() - 2, H = h() - 2;
  const Fl_Color colour = value() ? selection_color() : color();
  draw_box(value() ? (down_box() ? down_box() : fl_down(box())) : box(), X, Y, W, H, colour);
  if (labeltype() == FL_NORMAL_LABEL && value()) {
    const Fl_Color label = labelcolor();
    labelcolor(fl_contrast(label, colour));
    draw_label(X, Y, W, H);
    labelcolor(label);
  } else {
    draw_label(X, Y, W, H);
  }
  fl_color(FL_FOREGROUND_COLOR);
  fl_rect(x(), y(), w(), h());
  draw_focus(box(), X, Y, W, H);
}

Fl_Labeltype WatchMenuItems(Fl_Menu_& style, ItemDrawn drawn) {
  static const bool types_set = [] {
    Fl::set_boxtype(kHighlight, DrawHighlight, 0, 0, 0, 0);
    Fl::set_labeltype(kItemLabel, DrawItem, MeasureItem);
    return true;
  }();
  (void)types_set;
  item_drawn = drawn;
  style.down_box(kHighlight);
  return kItemLabel;
}

// menuwindow: the window's height is every item's height less the leading, inside its frame
// and 3 pixels more; item n is drawn at the frame plus one, n item heights down, and its
// highlight one pixel in from each side and LEADING / 2 - 1 above and below it.
Box MenuItemBox(const Fl_Window& menu, int item, int count) {
  if (count < 1 || item < 0 || item >= count) return {};
  const int frame = Fl::box_dx(menu.box());
  const int each = (menu.h() - 2 * frame - 3 + kMenuLeading) / count;
  const int y = frame + 1 + item * each, h = each - kMenuLeading;
  const int w = menu.w() - 2 * frame - 1;
  const int half = (kMenuLeading - 2) / 2;
  return {frame + 1, y - half, w - 2, h + kMenuLeading - 2};
}

}  // namespace forms::backend::fltk_drawing
