// How FLTK 1.3 draws what the backend shows, in one place: where a one-line field puts each
// character and its caret, where a label's line stands, the push button's frame, and which
// item of a pop-up menu is highlighted and where. Whoever reads the window back (the
// accessibility layer, the context menu) asks here; fltk_drawing_tests hold each answer
// against what FLTK itself draws, and fltk_internals.h lists them for an upgrade.
#pragma once

#include <FL/Enumerations.H>
#include <FL/Fl_Button.H>

#include <cstddef>
#include <string>
#include <string_view>

class Fl_Input;
class Fl_Menu_;
class Fl_Widget;
class Fl_Window;

namespace forms::backend::fltk_drawing {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// The one line of text a widget draws: an Fl_Input's text, else the widget's label, as FLTK
// lays it out. Coordinates are those of the widget's window.
class Line {
 public:
  explicit Line(const Fl_Widget& widget);

  std::string_view text() const;             // the bytes drawn
  double origin() const { return origin_; }  // the left edge of the first character
  int top() const { return top_; }
  int height() const { return height_; }

  // Where character `index` (a character, not a byte) is drawn; past the last one, a box of
  // no width at the line's end.
  Box CharacterBox(std::size_t index) const;
  // The character drawn at (x, y), or -1.
  int CharacterAt(int x, int y) const;

 private:
  void SetFont() const;

  const Fl_Widget* widget_;
  const Fl_Input* input_;
  std::string label_;  // a label's bytes as drawn
  double origin_ = 0;
  int top_ = 0, height_ = 0;
};

// The box FLTK draws an Fl_Input's caret in (a read-only field's is a small mark below the
// line), in its window's coordinates, as of the field's last drawing (its scroll).
Box CaretBox(const Fl_Input& input);

// The push button: FLTK's own button, and while it has the focus that button drawn one pixel
// in, inside a frame of the foreground colour, the heavy frame of a default button.
class FramedButton : public Fl_Button {
 public:
  using Fl_Button::Fl_Button;

 protected:
  void draw() override;
};

// Makes pop-up menus whose looks `style` gives tell, as FLTK draws each of their items,
// whether it is drawn highlighted: `drawn` gets the item's text pointer as the item holds it.
// Returns the label type the items must have. One watcher at a time.
using ItemDrawn = void (*)(const char* text, bool highlighted);
Fl_Labeltype WatchMenuItems(Fl_Menu_& style, ItemDrawn drawn);

// Where FLTK highlights item `item` of the `count` a pop-up menu window shows, in that
// window's coordinates: its items are all of one height.
Box MenuItemBox(const Fl_Window& menu, int item, int count);

}  // namespace forms::backend::fltk_drawing
