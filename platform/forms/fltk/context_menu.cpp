// The field's context menu on FLTK's own pop-up menu, with the texts and keys the program
// gives it.
#include "context_menu.h"

#include "drawn_text.h"
#include "fltk_drawing.h"
#include "fltk_internals.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace forms::backend::context_menu {
namespace {

// The menu from Start to Stop: the widget whose looks it takes, and while it is open what
// it shows.
struct Part {
  std::unique_ptr<Fl_Menu_Button> style;  // made when the menu first opens
  Fl_Labeltype item_label = FL_NORMAL_LABEL;
  std::optional<Shown> shown;       // while it is open
  std::vector<const char*> labels;  // the items' texts, as FLTK hands them back as drawn
};

std::unique_ptr<Part> part;

void WakeLoop(void*) {}  // the loop's next turn tells the accessibility layer

// FLTK keeps which item is highlighted to itself: it says so as it draws each
// (fltk_drawing.h).
void ItemDrawn(const char* text, bool highlighted) {
  if (!part || !part->shown) return;
  Shown& shown = *part->shown;
  shown.window = Fl_Window::current();
  for (std::size_t i = 0; i < part->labels.size(); ++i) {
    if (text != part->labels[i]) continue;
    const int item = static_cast<int>(i);
    int now = shown.highlighted;
    if (highlighted)
      now = item;
    else if (now == item)
      now = -1;
    if (now != shown.highlighted) {
      shown.highlighted = now;
      Fl::add_timeout(0.0, WakeLoop);
    }
  }
}

// The widget whose looks the pop-up takes: the field's font, FLTK's menu colours.
Fl_Menu_Button& Style(const Fl_Input* field) {
  if (!part->style) {
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);  // it belongs to no window
    part->style = std::make_unique<Fl_Menu_Button>(0, 0, 0, 0);
    Fl_Group::current(current);
    part->item_label = fltk_drawing::WatchMenuItems(*part->style, ItemDrawn);
  }
  part->style->textfont(field->textfont());
  part->style->textsize(field->textsize());
  return *part->style;
}

// Below the caret, inside the field (a text wider than the field is scrolled to keep the
// caret in view), relative to the window.
void CaretPoint(const Fl_Input* field, int& x, int& y) {
  const fltk_drawing::Box caret = fltk_drawing::CaretBox(*field);
  const int left = field->x() + Fl::box_dx(field->box());
  const int right = field->x() + field->w() - Fl::box_dx(field->box());
  x = std::clamp(caret.x + caret.w - 1, left, right);
  y = field->y() + field->h() - Fl::box_dy(field->box());
}

bool AsksForMenu(int event) {
  if (event == FL_PUSH) return Fl::event_button() == FL_RIGHT_MOUSE;
  if (event != FL_KEYBOARD) return false;
  const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
  return (Fl::event_key() == FL_Menu && modifiers == 0) ||
         (Fl::event_key() == FL_F + 10 && modifiers == FL_SHIFT);
}

}  // namespace

void Start() { part = std::make_unique<Part>(); }

void Stop() { part.reset(); }

void SelectAll(Fl_Input* field, bool caret_at_start) {
  if (caret_at_start)
    field->position(0, field->size());
  else
    field->position(field->size(), 0);
  if (field->size() > 0) Fl::copy(field->value(), field->size(), 0);
}

bool Open(Fl_Input* field, int event, const Items& texts) {
  if (!part || part->shown || !AsksForMenu(event)) return false;
  int x = Fl::event_x(), y = Fl::event_y();
  if (event == FL_PUSH)
    field->take_focus();  // as a click gives it, without selecting
  else
    CaretPoint(field, x, y);
  const bool selected = field->position() != field->mark();
  Fl_Menu_Button& style = Style(field);
  // Label font and size 0: the style's text font and size.
  auto item = [](const char* text, int flags) {
    return Fl_Menu_Item{text, 0, nullptr, nullptr, flags, static_cast<uchar>(part->item_label),
                        0,    0, 0};
  };
  const Fl_Menu_Item items[] = {item(texts.copy, selected ? 0 : FL_MENU_INACTIVE),
                                item(texts.select_all, 0), item(nullptr, 0)};
  Shown& shown = part->shown.emplace();
  part->labels.clear();
  for (const Fl_Menu_Item* i = items; i->text; ++i) {
    part->labels.push_back(i->text);
    shown.names.push_back(drawn_text::WithoutMnemonic(i->text));
    shown.enabled.push_back(i->active());
  }
  const Fl_Menu_Item* picked = items->popup(x, y, nullptr, nullptr, &style);
  if (!part) return true;  // stopped meanwhile
  part->shown.reset();
  part->labels.clear();
  if (picked == &items[0])
    field->copy(1);  // what Ctrl+C does
  else if (picked == &items[1])
    SelectAll(field);
  return true;
}

const Shown* Current() { return part && part->shown ? &*part->shown : nullptr; }

}  // namespace forms::backend::context_menu
