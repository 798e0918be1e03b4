// The field's context menu on FLTK's own pop-up menu. Its texts and mnemonics are those of
// GTK 3's entry menu (gtk30's messages: "_Copy", "Select _All"; in Brazilian Portuguese
// "_Copiar", "_Selecionar tudo"), chosen by the locale as gettext chooses GTK's.
#include "context_menu.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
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

const Texts& MenuTexts() {
  static const Texts texts = MessagesLanguage() == "pt" ? Texts{"&Copiar", "&Selecionar tudo"}
                                                        : Texts{"&Copy", "Select &All"};
  return texts;
}

// The widget whose looks the pop-up takes: the field's font, FLTK's menu colours.
Fl_Menu_Button& Style(const Fl_Input* field) {
  static Fl_Menu_Button* style = [] {
    Fl_Group* current = Fl_Group::current();
    Fl_Group::current(nullptr);  // it belongs to no window
    auto* button = new Fl_Menu_Button(0, 0, 0, 0);
    Fl_Group::current(current);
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

bool AsksForMenu(int event) {
  if (event == FL_PUSH) return Fl::event_button() == FL_RIGHT_MOUSE;
  if (event != FL_KEYBOARD) return false;
  const int modifiers = Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META);
  return (Fl::event_key() == FL_Menu && modifiers == 0) ||
         (Fl::event_key() == FL_F + 10 && modifiers == FL_SHIFT);
}

}  // namespace

void SelectAll(Fl_Input* field) {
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
  const Texts& texts = MenuTexts();
  const bool selected = field->position() != field->mark();
  // Label font and size 0: the style's text font and size.
  auto item = [](const char* text, int flags) {
    return Fl_Menu_Item{text, 0, nullptr, nullptr, flags, FL_NORMAL_LABEL, 0, 0, 0};
  };
  const Fl_Menu_Item items[] = {item(texts.copy, selected ? 0 : FL_MENU_INACTIVE),
                                item(texts.select_all, 0), item(nullptr, 0)};
  const Fl_Menu_Item* picked = items->popup(x, y, nullptr, nullptr, &Style(field));
  if (picked == &items[0])
    field->copy(1);  // what Ctrl+C does
  else if (picked == &items[1])
    SelectAll(field);
  return true;
}

}  // namespace forms::backend::context_menu
