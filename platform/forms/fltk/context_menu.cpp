// The field's context menu on FLTK's own pop-up menu. Its texts and mnemonics are those of
// GTK 3's entry menu (gtk30's messages: "_Copy", "Select _All"; in Brazilian Portuguese
// "_Copiar", "_Selecionar tudo"), chosen by the locale as gettext chooses GTK's.
#include "context_menu.h"
#include "fltk_internals.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>

namespace forms::backend::context_menu {
namespace {

// The language messages are shown in: LANGUAGE's first entry unless the messages'
// locale is C or POSIX (where gettext ignores it), else that locale's own name, read
// through setlocale so that a locale the system lacks counts as C, as it does for GTK.
std::string MessagesLanguage() {
  std::string previous = std::setlocale(LC_MESSAGES, nullptr);
  const char* chosen = std::setlocale(LC_MESSAGES, "");
  std::string locale = chosen ? chosen : "C";
  std::setlocale(LC_MESSAGES, previous.c_str());
  if (locale == "C" || locale == "POSIX") return "C";
  if (const char* language = std::getenv("LANGUAGE"); language && *language)
    locale = std::string(language).substr(0, std::string(language).find(':'));
  return locale.substr(0, locale.find_first_of("_.@"));
}

struct Texts {
  const char* copy;
  const char* select_all;
};

Texts texts{"&Copy", "Select &All"};

// FLTK keeps which item is highlighted to itself; it draws that one, and only that one,
// on the style's down box, right before its label. The box and the label are drawn as
// FLTK's flat box and normal label are, and tell which item is highlighted as they go.
Shown shown;
std::vector<const char*> labels;  // the items' texts, as FLTK hands them to DrawItem
bool open = false;
bool box_drawn = false;
const Fl_Boxtype kHighlight = FL_FREE_BOXTYPE;
const Fl_Labeltype kItemLabel = FL_FREE_LABELTYPE;

void WakeLoop(void*) {}  // the loop's next turn tells the accessibility layer

void DrawHighlight(int x, int y, int w, int h, Fl_Color color) {
  fl_rectf(x, y, w, h, color);
  box_drawn = true;
}

void DrawItem(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(static_cast<Fl_Color>(label->color));
  fl_draw(label->value, x, y, w, h, align, label->image);
  const bool highlighted = box_drawn;
  box_drawn = false;
  if (!open) return;
  shown.window = Fl_Window::current();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (label->value != labels[i]) continue;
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

void MeasureItem(const Fl_Label* label, int& w, int& h) {
  fl_font(label->font, label->size);
  w = h = 0;
  fl_measure(label->value, w, h);
}

// The widget whose looks the pop-up takes: the field's font, FLTK's menu colours.
Fl_Menu_Button& Style(const Fl_Input* field) {
  static Fl_Menu_Button* style = [] {
    Fl::set_boxtype(kHighlight, DrawHighlight, 0, 0, 0, 0);
    Fl::set_labeltype(kItemLabel, DrawItem, MeasureItem);
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);  // it belongs to no window
    auto* button = new Fl_Menu_Button(0, 0, 0, 0);
    Fl_Group::current(current);
    button->down_box(kHighlight);
    return button;
  }();
  style->textfont(field->textfont());
  style->textsize(field->textsize());
  return *style;
}

// Where the caret's line ends, relative to the window; a text wider than the field is
// scrolled to keep the caret in view, so the point is kept inside the field.
void CaretPoint(const Fl_Input* field, int& x, int& y) {
  fl_font(field->textfont(), field->textsize());
  const int left = field->x() + Fl::box_dx(field->box()) + 3;
  const int right = field->x() + field->w() - Fl::box_dx(field->box());
  x = std::clamp(left + static_cast<int>(fl_width(field->value(), field->position())), left, right);
  y = field->y() + field->h() - Fl::box_dy(field->box());
}

// "&&" draws one '&'; a single one underlines the next letter, the item's key.
std::string WithoutMnemonic(const char* text) {
  std::string plain;
  for (const char* p = text; *p; ++p) {
    if (*p == '&' && *++p == '\0') break;
    plain += *p;
  }
  return plain;
}

bool AsksForMenu(int event) {
  if (event == FL_PUSH) return Fl::event_button() == FL_RIGHT_MOUSE;
  if (event != FL_KEYBOARD) return false;
  const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
  return (Fl::event_key() == FL_Menu && modifiers == 0) ||
         (Fl::event_key() == FL_F + 10 && modifiers == FL_SHIFT);
}

}  // namespace

void ReadLocale() {
  if (MessagesLanguage() == "pt") texts = {"&Copiar", "&Selecionar tudo"};
}

void SelectAll(Fl_Input* field, bool caret_at_start) {
  if (caret_at_start)
    field->position(0, field->size());
  else
    field->position(field->size(), 0);
  if (field->size() > 0) Fl::copy(field->value(), field->size(), 0);
}

bool Open(Fl_Input* field, int event) {
  if (!AsksForMenu(event)) return false;
  int x = Fl::event_x(), y = Fl::event_y();
  if (event == FL_PUSH)
    field->take_focus();  // as a click gives it, without selecting
  else
    CaretPoint(field, x, y);
  const bool selected = field->position() != field->mark();
  // Label font and size 0: the style's text font and size.
  auto item = [](const char* text, int flags) {
    return Fl_Menu_Item{text, 0, nullptr, nullptr, flags, kItemLabel, 0, 0, 0};
  };
  const Fl_Menu_Item items[] = {item(texts.copy, selected ? 0 : FL_MENU_INACTIVE),
                                item(texts.select_all, 0), item(nullptr, 0)};
  Fl_Menu_Button& style = Style(field);
  shown = {};
  labels.clear();
  for (const Fl_Menu_Item* i = items; i->text; ++i) {
    labels.push_back(i->text);
    shown.names.push_back(WithoutMnemonic(i->text));
    shown.enabled.push_back(i->active());
  }
  open = true;
  const Fl_Menu_Item* picked = items->popup(x, y, nullptr, nullptr, &style);
  open = false;
  shown = {};
  if (picked == &items[0])
    field->copy(1);  // what Ctrl+C does
  else if (picked == &items[1])
    SelectAll(field);
  return true;
}

const Shown* Current() { return open ? &shown : nullptr; }

}  // namespace forms::backend::context_menu
