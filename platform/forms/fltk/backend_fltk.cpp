// The forms backend on FLTK 1.3 for X11: a double-buffered window, Fl_Input as the
// edit box, Fl_Button as the push button, Fl_Box as the label.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "a11y/loader.h"
#include "backend.h"
#include "clipboard_manager.h"
#include "context_menu.h"
#include "desktop_colours.h"
#include "desktop_settings.h"
#include "drawn_text.h"
#include "fast_start.h"
#include "fltk_drawing.h"
#include "fltk_internals.h"
#include "form_window.h"
#include "icon.h"

namespace forms::backend {

void FormWindow::draw() {
  Fl_Double_Window::draw();
  if (!drawn) a11y::FirstFrameDrawn();
  drawn = true;
}

namespace {

std::string application_title;
std::string messages_language;  // read at the start
FormWindow* form = nullptr;     // the program's one form

// The language messages are shown in, as gettext chooses GTK's: LANGUAGE's first entry
// unless the messages' locale is C or POSIX (where gettext ignores it), else that locale's
// own name, read through setlocale so that a locale the system lacks counts as C, as it
// does for GTK. setlocale is not safe beside a thread that reads the locale: this runs
// before the program starts any.
std::string ReadMessagesLanguage() {
  std::string previous = std::setlocale(LC_MESSAGES, nullptr);
  const char* chosen = std::setlocale(LC_MESSAGES, "");
  std::string locale = chosen ? chosen : "C";
  std::setlocale(LC_MESSAGES, previous.c_str());
  if (locale == "C" || locale == "POSIX") return "C";
  if (const char* language = std::getenv("LANGUAGE"); language && *language)
    locale = std::string(language).substr(0, std::string(language).find(':'));
  return locale.substr(0, locale.find_first_of("_.@"));
}

// The desktop's scale changed, or something else it publishes: a form laid out for another
// DPI is laid out again, once for each new DPI.
void FollowDpi() {
  if (!form || !form->dpi_changed) return;
  const int dpi = desktop::Dpi();
  if (dpi == form->dpi) return;
  form->dpi = dpi;
  form->dpi_changed(dpi);
  a11y::LaidOutAgain();
}

Fl_Font FontFor(const FontSpec& font) {
  static std::map<std::string, Fl_Font> known;
  // FLTK keeps the very pointer it is given and reads it again for every new size: the
  // names live in a deque, which never moves an element once it is in.
  static std::deque<std::string> names;
  auto found = known.find(font.name);
  if (found != known.end()) return found->second;
  // A leading space asks Xft for the regular face of that family; fontconfig supplies
  // the nearest font where the family is not installed.
  auto id = static_cast<Fl_Font>(FL_FREE_FONT + known.size());
  names.push_back(" " + font.name);
  Fl::set_font(id, names.back().c_str());
  known.emplace(font.name, id);
  return id;
}

Fl_Fontsize SizeFor(const FontSpec& font) {
  return static_cast<Fl_Fontsize>(std::abs(font.height));
}

class XftMetrics : public FontMetrics {
 public:
  int TextHeight(const FontSpec& font) const override {
    fl_font(FontFor(font), SizeFor(font));
    return fl_height();
  }
  int TextWidth(const FontSpec& font, std::string_view text) const override {
    fl_font(FontFor(font), SizeFor(font));
    return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(text.size()))));
  }
};

// The form's widgets. Every event its controls take passes through the handle()
// overrides of Field and PushButton below, the one place to watch focus and keys.

// Moves the focus to the next (or previous) control that takes it, in a cycle.
void MoveFocus(Fl_Widget* from, bool forward) {
  Fl_Group* group = from->parent();
  int n = group->children(), at = group->find(from);
  for (int step = 1; step < n; ++step) {
    Fl_Widget* candidate = group->child(((at + (forward ? step : -step)) % n + n) % n);
    if (candidate->visible_focus() && candidate->take_focus()) return;
  }
}

// Every edit box. Entering it from the keyboard selects all of its text, the caret at its
// start (as in a GTK entry), so that a screen reader reading on from the caret reads the
// whole text; Enter does nothing. A read-only one takes no paste or drop: its text can be
// selected and copied, never changed.
class Field : public Fl_Input {
 public:
  Field(const Rect& r, const EditSpec& spec)
      : Fl_Input(r.left, r.top, r.width, r.height),
        copy_caption_(spec.copy_caption),
        select_all_caption_(spec.select_all_caption) {}

  int handle(int event) override {
    if (!copy_caption_.empty() &&
        context_menu::Open(this, event, {copy_caption_.c_str(), select_all_caption_.c_str()}))
      return 1;
    switch (event) {
      case FL_FOCUS: {
        int handled = Fl_Input::handle(event);
        // The caret at the start, as GTK leaves it, so that a screen reader's say-all reads
        // the whole text.
        if (Fl::event() == FL_KEYBOARD) context_menu::SelectAll(this, true);
        return handled;
      }
      case FL_KEYBOARD:
        if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) return 0;
        break;
      case FL_PASTE:
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_RELEASE:
        if (readonly()) return 0;
        break;
      default:
        break;
    }
    return Fl_Input::handle(event);
  }

 private:
  const std::string copy_caption_, select_all_caption_;
};

// A push button that Enter presses too, that hands the focus on with an arrow key, and
// that wears the heavy frame of a default button while it has the focus.
class PushButton : public fltk_drawing::FramedButton {
 public:
  using FramedButton::FramedButton;

  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this) {
      switch (Fl::event_key()) {
        case FL_Enter:
        case FL_KP_Enter:
          do_callback();
          return 1;
        case FL_Left:
        case FL_Up:
          MoveFocus(this, false);
          return 1;
        case FL_Right:
        case FL_Down:
          MoveFocus(this, true);
          return 1;
        default:
          break;
      }
    }
    return FramedButton::handle(event);
  }
};

// The stop sign of an error box.
class StopIcon : public Fl_Widget {
 public:
  StopIcon(int x, int y, int size) : Fl_Widget(x, y, size, size) {}
  void draw() override {
    fl_color(FL_RED);
    fl_pie(x(), y(), w(), h(), 0, 360);
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, 3);
    int m = w() / 3;
    fl_line(x() + m, y() + m, x() + w() - m, y() + h() - m);
    fl_line(x() + w() - m, y() + m, x() + m, y() + h() - m);
    fl_line_style(0);
  }
};

void ClickThenRepaint(Fl_Widget*, void* data) {
  static_cast<FormControl*>(data)->on_click();
  // The window shows the outcome before it handles whatever input came meanwhile.
  Fl::flush();
}

void CloseUnlessEscape(Fl_Widget* window, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  window->hide();
}

FormControl* Adopt(FormWindow* window, FormControl::Kind kind, Fl_Widget* widget, std::string name,
                   Fl_Input* input = nullptr) {
  window->controls.push_back(
      std::make_unique<FormControl>(FormControl{kind, widget, input, std::move(name), {}}));
  return window->controls.back().get();
}

}  // namespace

void Start(const std::string& title) {
  application_title = title;
  messages_language = ReadMessagesLanguage();
  // Fixed choices, so that no user preference or X resource of the toolkit applies.
  Fl::scheme("base");
  fast_start::PinOptions();  // without FLTK's preference files, which it would rewrite
  Fl_Window::default_xclass(application_title.c_str());
  context_menu::Start();
  // The desktop's colours are read beside fontconfig's set-up too.
  fast_start::OpenDisplay([] {
    desktop::Follow();
    FollowDesktopColours(application_title);
  });
}

std::string ExecutablePath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "vendrolix";
}

std::string MessagesLanguage() { return messages_language; }

int FormDpi(FormWindow*) { return desktop::Dpi(); }

const FontMetrics& Metrics() {
  static XftMetrics metrics;
  return metrics;
}

// The window is the current group from here to FinishFormWindow: the controls made in
// between add themselves to it, as widgets built in an FLTK constructor do.
FormWindow* CreateFormWindow(const WindowSpec& spec) {
  auto* window = new FormWindow;
  window->caption = spec.caption;
  window->label(window->caption.c_str(), application_title.c_str());
  window->xclass(application_title.c_str());
  window->color(FL_BACKGROUND_COLOR);
  window->callback(CloseUnlessEscape);
  window->dpi_changed = spec.dpi_changed;
  window->dpi = desktop::Dpi();
  form = window;
  desktop::OnChange(FollowDpi);
  // FLTK 1.3 reads no .ico: the program's icon is decoded here. FLTK copies the pixels,
  // so the image may go when this returns.
  RgbaImage icon = DecodeIco32(spec.icon_file);
  if (!icon.pixels.empty()) {
    Fl_RGB_Image image(icon.pixels.data(), icon.width, icon.height, 4);
    window->icon(&image);
  }
  return window;
}

// On a shown window the window manager is asked for the new size; the frame keeps its
// top-left corner (the window's gravity is NorthWest). FLTK moves the resizable box at the
// far corner with it and leaves the controls, all of them nearer the top-left, to be placed.
void SetClientSize(FormWindow* window, int width, int height) { window->size(width, height); }

void FinishFormWindow(FormWindow* window) {
  // Controls keep their place when the window is resized: the resizable part is an
  // empty box at the far corner, and any size down to nothing is allowed.
  window->resizable(new Fl_Box(window->w(), window->h(), 0, 0));
  window->end();
  window->size_range(1, 1);
}

FormControl* CreateLabel(FormWindow* window, const Rect& r, const FontSpec& font,
                         const std::string& caption) {
  auto* box = new Fl_Box(FL_FLAT_BOX, r.left, r.top, r.width, r.height, nullptr);
  box->copy_label(drawn_text::EscapeLabel(caption).c_str());
  box->labelfont(FontFor(font));
  box->labelsize(SizeFor(font));
  box->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  box->color(FL_BACKGROUND_COLOR);
  return Adopt(window, FormControl::Kind::kLabel, box, caption);
}

// AT-SPI's announcement needs nothing prepared: any text node may make one.
FormControl* CreateEdit(FormWindow* window, const Rect& r, const FontSpec& font,
                        const EditSpec& spec) {
  auto* field = new Field(r, spec);
  field->textfont(FontFor(font));
  field->textsize(SizeFor(font));
  field->box(FL_DOWN_BOX);
  field->color(FL_BACKGROUND2_COLOR);
  field->readonly(spec.read_only ? 1 : 0);
  return Adopt(window, FormControl::Kind::kText, field, spec.accessible_name, field);
}

FormControl* CreateButton(FormWindow* window, const Rect& r, const FontSpec& font,
                          const std::string& caption, std::function<void()> on_click) {
  auto* button = new PushButton(r.left, r.top, r.width, r.height);
  button->copy_label(drawn_text::EscapeLabel(caption).c_str());
  button->labelfont(FontFor(font));
  button->labelsize(SizeFor(font));
  FormControl* control = Adopt(window, FormControl::Kind::kButton, button, caption);
  control->on_click = std::move(on_click);
  button->callback(ClickThenRepaint, control);
  return control;
}

void Place(FormControl* control, const Rect& r, const FontSpec& font) {
  Fl_Widget* widget = control->widget;
  widget->resize(r.left, r.top, r.width, r.height);
  if (control->input) {
    control->input->textfont(FontFor(font));
    control->input->textsize(SizeFor(font));
  } else {
    widget->labelfont(FontFor(font));
    widget->labelsize(SizeFor(font));
  }
  // FLTK resizes a group's children from the places it took down when it was last resized:
  // taken afresh, they are this layout's, not the first one's.
  widget->parent()->init_sizes();
  widget->redraw();
}

std::string GetText(FormControl* control) {
  if (!control->input) return {};
  return std::string(control->input->value(), static_cast<std::size_t>(control->input->size()));
}

void SetText(FormControl* control, std::string_view text) {
  if (!control->input) return;
  std::string before(control->input->value(), static_cast<std::size_t>(control->input->size()));
  control->input->value(text.data(), static_cast<int>(text.size()));
  a11y::TextChanged(control, before);
}

void Announce(FormControl* control, const std::string& /*activity: AT-SPI has no kinds*/) {
  a11y::Announce(control);
}

void Run(FormWindow* main_window) {
  clipboard::ServeSelections();
  main_window->show();
  a11y::Attach(main_window, application_title);
  Fl::run();
  clipboard::HandOver();
  a11y::Detach();
  context_menu::Stop();
}

// On Linux the lookup throws nothing of its own: a handler gets here only when memory runs
// out.
void ShowErrorBox(const std::string& title, const std::string& text, const std::string& button) {
  const FontSpec font;  // the system's message font
  fl_font(FontFor(font), SizeFor(font));
  int text_w = 0, text_h = 0;
  std::string label = drawn_text::EscapeLabel(text);
  fl_measure(label.c_str(), text_w, text_h, 0);
  const int icon = 32, margin = 12, button_w = 75, button_h = 23;
  int w = std::max(margin + icon + margin + text_w + margin, 2 * margin + button_w);
  int body_h = std::max(icon, text_h);
  int h = margin + body_h + margin + button_h + margin;

  Fl_Double_Window box(w, h);
  box.copy_label(title.c_str());
  box.set_modal();
  new StopIcon(margin, margin, icon);
  auto* message = new Fl_Box(2 * margin + icon, margin, text_w, body_h);
  message->copy_label(label.c_str());
  message->labelfont(FontFor(font));
  message->labelsize(SizeFor(font));
  message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  auto* ok = new PushButton((w - button_w) / 2, h - margin - button_h, button_w, button_h);
  ok->copy_label(drawn_text::EscapeLabel(button).c_str());
  ok->labelfont(FontFor(font));
  ok->labelsize(SizeFor(font));
  ok->callback([](Fl_Widget* b, void*) { b->window()->hide(); });
  box.end();
  box.show();
  ok->take_focus();
  while (box.shown()) Fl::wait();
}

}  // namespace forms::backend
