// What the backend assumes of FLTK's drawing (fltk_drawing.h), each assumption a table held
// against what FLTK itself draws: the real widgets drawn in a window on a display of the
// test's own, their pixels read back. A row fails when FLTK draws otherwise.
// GoogleTest first: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "fltk_drawing.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <FL/x.H>
#include "drawn_text.h"

namespace fd = forms::backend::fltk_drawing;
namespace dt = forms::backend::drawn_text;
using namespace std::string_view_literals;

namespace forms::backend::fltk_drawing {
void PrintTo(const Box& box, std::ostream* os) {
  *os << "{x " << box.x << ", y " << box.y << ", w " << box.w << ", h " << box.h << "}";
}
}  // namespace forms::backend::fltk_drawing

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

struct Rgb {
  unsigned char r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb ColourOf(Fl_Color colour) {
  unsigned char r, g, b;
  Fl::get_color(colour, r, g, b);
  return {r, g, b};
}

// A window's pixels in `area`, as the X server holds them.
struct Pixels {
  fd::Box area;
  std::vector<unsigned char> rgb;
  Rgb At(int x, int y) const {
    const std::size_t i = 3 * static_cast<std::size_t>((y - area.y) * area.w + (x - area.x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  bool operator==(const Pixels&) const = default;
};

Pixels Read(Fl_Window& window, const fd::Box& area) {
  window.make_current();
  unsigned char* data = fl_read_image(nullptr, area.x, area.y, area.w, area.h);
  Pixels pixels{area, {}};
  if (data) pixels.rgb.assign(data, data + 3 * area.w * area.h);
  delete[] data;
  return pixels;
}

// The smallest box holding every pixel of `colour`; none: a box of no size.
fd::Box BoundsOf(const Pixels& pixels, Rgb colour) {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (int y = pixels.area.y; y < pixels.area.y + pixels.area.h; ++y)
    for (int x = pixels.area.x; x < pixels.area.x + pixels.area.w; ++x)
      if (pixels.At(x, y) == colour) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (left > right) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

bool WaitFor(const std::function<bool()>& done, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return false;
    }
    Fl::wait(0.05);
  }
  return true;
}

class CountedWindow : public Fl_Double_Window {
 public:
  using Fl_Double_Window::Fl_Double_Window;
  int draws = 0;
  void draw() override {
    Fl_Double_Window::draw();
    ++draws;
  }
};

// One window on the test's display for the widgets of a test, drawn before it returns.
class Drawing : public testing::Test {
 protected:
  void SetUp() override {
    fl_open_display();   // the test's own display (DISPLAY)
    Fl::scheme("base");  // as the backend fixes it
    window_ = std::make_unique<CountedWindow>(0, 0, 480, 200);
    window_->color(FL_BACKGROUND_COLOR);
    window_->end();
    window_->show();
    ASSERT_TRUE(WaitFor([&] { return window_->draws > 0; }, "the window's first frame"));
  }
  void TearDown() override {
    Fl::focus(nullptr);
    window_->hide();
    window_.reset();
    Fl::flush();
  }

  template <typename W, typename... A>
  W* Add(A... arguments) {
    auto* widget = new W(arguments...);
    window_->add(widget);
    return widget;
  }

  // Draws what changed, now, and waits for the server to have it.
  void Draw() {
    window_->redraw();
    Fl::flush();
    XSync(fl_display, False);
  }

  Pixels ReadBack(const fd::Box& area) { return Read(*window_, area); }

  std::unique_ptr<CountedWindow> window_;
};

fd::Box InnerBox(const Fl_Widget& widget) {
  return {widget.x() + Fl::box_dx(widget.box()), widget.y() + Fl::box_dy(widget.box()),
          widget.w() - Fl::box_dw(widget.box()), widget.h() - Fl::box_dh(widget.box())};
}

bool Inside(const fd::Box& inner, const fd::Box& box) {
  return box.x >= inner.x && box.x + box.w <= inner.x + inner.w && box.y >= inner.y &&
         box.y + box.h <= inner.y + inner.h;
}

std::string Name(const char* name) { return name; }

// ---- The field's characters: where Fl_Input_ draws each one, read off its selection -------

struct FieldRow {
  const char* name;
  std::string_view text;
  int width;
  Fl_Font font;
  int size;
  bool scrolled;  // the caret at the end of a text wider than the field
};
void PrintTo(const FieldRow& row, std::ostream* os) { *os << row.name; }

const FieldRow kFieldRows[] = {
    {"address", "203.0.113.7"sv, 200, FL_HELVETICA, 13, false},
    {"failure", "Internet Desconectada"sv, 200, FL_HELVETICA, 13, false},
    {"accents",
     "Endere\xC3\xA7o p\xC3\xBA"
     "blico"sv,
     220, FL_HELVETICA, 16, false},
    {"cp1252_bytes", "caf\xE9 \x80 10"sv, 200, FL_HELVETICA, 13, false},
    {"control_characters",
     "a\x01"
     "b\tc\x7F"sv,
     200, FL_HELVETICA, 13, false},
    {"fixed_width", "198.51.100.23"sv, 200, FL_COURIER, 14, false},
    {"large", "203.0.113.7"sv, 300, FL_HELVETICA, 26, false},
    {"scrolled", "0123456789 0123456789 0123456789 0123456789 0123456789"sv, 120, FL_HELVETICA, 13,
     true},
};

class FieldCharacters : public Drawing, public testing::WithParamInterface<FieldRow> {};

// Each character selected on its own: FLTK fills its box with the selection colour. FLTK
// moves a selection's ends off a byte that looks like the inside of a UTF-8 sequence, so
// such a character is selected with the one before it: the box is then theirs together.
TEST_P(FieldCharacters, WhereFltkDrawsThem) {
  const FieldRow& row = GetParam();
  auto* field = Add<Fl_Input>(20, 20, row.width, std::max(25, row.size + 12));
  field->box(FL_DOWN_BOX);
  field->color(FL_BACKGROUND2_COLOR);
  field->textfont(row.font);
  field->textsize(row.size);
  field->readonly(1);
  field->value(row.text.data(), static_cast<int>(row.text.size()));
  Fl::focus(field);
  const Rgb selection = ColourOf(field->selection_color());
  const fd::Box inner = InnerBox(*field);
  const std::size_t count = dt::Characters(row.text).size();
  int checked = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int at = static_cast<int>(dt::ByteIndex(row.text, i));
    const int next = static_cast<int>(dt::ByteIndex(row.text, i + 1));
    if (row.scrolled) field->position(field->size(), field->size());
    field->position(row.scrolled ? next : at, row.scrolled ? at : next);
    Draw();
    const fd::Line line(*field);
    const auto start = static_cast<std::size_t>(std::min(field->position(), field->mark()));
    const auto end = static_cast<std::size_t>(std::max(field->position(), field->mark()));
    const fd::Box first = line.CharacterBox(dt::CharacterIndex(row.text, start));
    const fd::Box after = line.CharacterBox(dt::CharacterIndex(row.text, end));
    const fd::Box expected{first.x, first.y, after.x - first.x, first.h};
    if (expected.w == 0 || !Inside(inner, expected)) continue;  // scrolled out of view
    ++checked;
    EXPECT_EQ(BoundsOf(ReadBack(inner), selection), expected) << "character " << i;
    if (start != static_cast<std::size_t>(at) || end != static_cast<std::size_t>(next)) continue;
    EXPECT_EQ(line.CharacterBox(i), expected) << "character " << i;
    EXPECT_EQ(line.CharacterAt(expected.x + expected.w / 2, expected.y + expected.h / 2),
              static_cast<int>(i))
        << "character " << i;
  }
  EXPECT_GT(checked, 3);
  // A point left of the text or off its line holds no character.
  const fd::Line line(*field);
  EXPECT_EQ(line.CharacterAt(static_cast<int>(line.origin()) - 1, line.top()), -1);
  EXPECT_EQ(line.CharacterAt(inner.x + inner.w / 2, line.top() + line.height()), -1);
}

INSTANTIATE_TEST_SUITE_P(Rows, FieldCharacters, testing::ValuesIn(kFieldRows),
                         [](const auto& test) { return Name(test.param.name); });

// ---- The caret: where Fl_Input_ draws it ---------------------------------------------------

struct CaretRow {
  const char* name;
  std::string_view text;
  int width;
  int size;
  bool read_only;
  int position;  // -1: the end
};
void PrintTo(const CaretRow& row, std::ostream* os) { *os << row.name; }

const CaretRow kCaretRows[] = {
    {"read_only_start", "203.0.113.7"sv, 200, 13, true, 0},
    {"read_only_middle", "203.0.113.7"sv, 200, 13, true, 4},
    {"read_only_end", "203.0.113.7"sv, 200, 13, true, -1},
    {"read_only_accents", "Endere\xC3\xA7o"sv, 200, 16, true, 9},
    {"read_only_control",
     "a\x01\x02"
     "b"sv,
     200, 13, true, 3},
    {"read_only_scrolled", "0123456789 0123456789 0123456789 0123456789"sv, 120, 13, true, -1},
    {"editable_start", "203.0.113.7"sv, 200, 13, false, 0},
    {"editable_middle", "203.0.113.7"sv, 200, 20, false, 5},
    {"editable_scrolled", "0123456789 0123456789 0123456789 0123456789"sv, 120, 13, false, -1},
};

class Caret : public Drawing, public testing::WithParamInterface<CaretRow> {};

TEST_P(Caret, WhereFltkDrawsIt) {
  const CaretRow& row = GetParam();
  auto* field = Add<Fl_Input>(20, 20, row.width, 25);
  field->box(FL_DOWN_BOX);
  field->color(FL_BACKGROUND2_COLOR);
  field->textsize(row.size);
  field->cursor_color(FL_RED);  // no glyph has that colour
  field->readonly(row.read_only ? 1 : 0);
  field->value(row.text.data(), static_cast<int>(row.text.size()));
  Fl::focus(field);
  const int position = row.position < 0 ? field->size() : row.position;
  field->position(position, position);
  Draw();
  const fd::Box expected = fd::CaretBox(*field);
  EXPECT_EQ(BoundsOf(ReadBack(InnerBox(*field)), ColourOf(FL_RED)), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, Caret, testing::ValuesIn(kCaretRows),
                         [](const auto& test) { return Name(test.param.name); });

// ---- A label's line: where fl_draw puts a centred label ------------------------------------

struct LabelRow {
  const char* name;
  std::string_view caption;  // the text meant, before FLTK's '@' is escaped
  int width, height;
  Fl_Font font;
  int size;
};
void PrintTo(const LabelRow& row, std::ostream* os) { *os << row.name; }

const LabelRow kLabelRows[] = {
    {"credit", "por Equipe Vendrolix"sv, 240, 20, FL_HELVETICA, 12},
    {"odd_width", "Obter IP"sv, 101, 23, FL_HELVETICA, 13},
    {"tall_box", "IP"sv, 60, 61, FL_HELVETICA, 14},
    {"large", "Endere\xC3\xA7o IP"sv, 300, 40, FL_HELVETICA, 24},
    {"at_inside", "mail@example"sv, 240, 20, FL_HELVETICA, 13},
    {"at_start", "@home"sv, 120, 20, FL_HELVETICA, 13},
    {"at_end", "user@"sv, 120, 20, FL_HELVETICA, 13},
    {"cp1252_byte", "caf\xE9"sv, 120, 20, FL_HELVETICA, 13},
    {"fixed_width", "198.51.100.23"sv, 200, 20, FL_COURIER, 14},
};

// Draws a text as the assumption has it: each character at its own box's left edge, on the
// line's baseline, over the label's background.
class Reference : public Fl_Widget {
 public:
  Reference(const fd::Line& line, const fd::Box& area, Fl_Font font, int size)
      : Fl_Widget(area.x, area.y, area.w, area.h), line_(line), font_(font), size_(size) {}
  void draw() override {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    fl_font(font_, size_);
    fl_color(FL_FOREGROUND_COLOR);
    const std::string_view text = line_.text();
    const int baseline = line_.top() + fl_height() - fl_descent();
    for (std::size_t at = 0, i = 0; at < text.size(); ++i) {
      const std::size_t length = dt::At(text, at).length;
      const auto c = static_cast<unsigned char>(text[at]);
      const char control[2] = {'^', static_cast<char>(c ^ 0x40)};
      const bool is_control = c < ' ' || c == 127;
      fl_draw(is_control ? control : text.data() + at, is_control ? 2 : static_cast<int>(length),
              line_.CharacterBox(i).x, baseline);
      at += length;
    }
  }

 private:
  fd::Line line_;
  Fl_Font font_;
  int size_;
};

class LabelLine : public Drawing, public testing::WithParamInterface<LabelRow> {};

TEST_P(LabelLine, WhereFltkDrawsIt) {
  const LabelRow& row = GetParam();
  const fd::Box area{20, 20, row.width, row.height};
  // As the backend makes its labels.
  auto* label = Add<Fl_Box>(FL_FLAT_BOX, area.x, area.y, area.w, area.h, nullptr);
  label->copy_label(dt::EscapeLabel(row.caption).c_str());
  label->labelfont(row.font);
  label->labelsize(row.size);
  label->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  label->color(FL_BACKGROUND_COLOR);
  Draw();
  const Pixels drawn = ReadBack(area);
  const fd::Line line(*label);
  EXPECT_EQ(line.text(), row.caption);
  // FLTK measures the line as its characters one after the other.
  fl_font(row.font, row.size);
  const std::size_t count = dt::Characters(row.caption).size();
  EXPECT_EQ(line.CharacterBox(count).x,
            static_cast<int>(line.origin() +
                             fl_width(row.caption.data(), static_cast<int>(row.caption.size()))));
  label->hide();
  Add<Reference>(line, area, row.font, row.size);
  Draw();
  EXPECT_TRUE(ReadBack(area) == drawn) << "the label is drawn elsewhere than the line says";
}

INSTANTIATE_TEST_SUITE_P(Rows, LabelLine, testing::ValuesIn(kLabelRows),
                         [](const auto& test) { return Name(test.param.name); });

// ---- The push button: FLTK's own, framed while it has the focus ----------------------------

struct ButtonRow {
  const char* name;
  bool focused;
  bool pressed;
  int size;
};
void PrintTo(const ButtonRow& row, std::ostream* os) { *os << row.name; }

const ButtonRow kButtonRows[] = {
    {"plain", false, false, 13},        {"pressed", false, true, 13},
    {"focused", true, false, 13},       {"focused_pressed", true, true, 13},
    {"focused_large", true, false, 24},
};

class FramedButton : public Drawing, public testing::WithParamInterface<ButtonRow> {};

// Focused, the button is FLTK's own button one pixel in, inside a frame of the foreground
// colour; else FLTK's own button.
TEST_P(FramedButton, IsFltksButtonFramed) {
  const ButtonRow& row = GetParam();
  const fd::Box area{30, 30, 120, 40};
  auto make = [&](Fl_Button* button) {
    button->copy_label("Obter IP");
    button->labelsize(row.size);
    button->value(row.pressed ? 1 : 0);
    if (row.focused) Fl::focus(button);
    return button;
  };
  Fl_Button* framed = make(Add<fd::FramedButton>(area.x, area.y, area.w, area.h));
  Draw();
  const Pixels drawn = ReadBack(area);
  framed->hide();
  const int d = row.focused ? 1 : 0;
  make(Add<Fl_Button>(area.x + d, area.y + d, area.w - 2 * d, area.h - 2 * d));
  Draw();
  const Pixels plain = ReadBack(area);
  const Rgb frame = ColourOf(FL_FOREGROUND_COLOR);
  int differing = 0;
  for (int y = area.y; y < area.y + area.h; ++y)
    for (int x = area.x; x < area.x + area.w; ++x) {
      const bool ring = row.focused && (x == area.x || y == area.y || x == area.x + area.w - 1 ||
                                        y == area.y + area.h - 1);
      if (!(drawn.At(x, y) == (ring ? frame : plain.At(x, y)))) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FramedButton, testing::ValuesIn(kButtonRows),
                         [](const auto& test) { return Name(test.param.name); });

// ---- The pop-up menu: which item FLTK highlights, and where --------------------------------

struct MenuStep {
  int key;          // 0: none yet, the menu as it opens
  int highlighted;  // the item FLTK then highlights, -1 none
};

struct MenuRow {
  const char* name;
  std::vector<const char*> items;
  std::vector<bool> active;
  int size;
  std::vector<MenuStep> steps;
};
void PrintTo(const MenuRow& row, std::ostream* os) { *os << row.name; }

const MenuRow kMenuRows[] = {
    {"two",
     {"&Copy", "Select &All"},
     {true, true},
     13,
     {{0, -1}, {FL_Down, 0}, {FL_Down, 1}, {FL_Down, 1}, {FL_Up, 0}}},
    {"first_inactive",
     {"&Copiar", "&Selecionar tudo"},
     {false, true},
     13,
     {{0, -1}, {FL_Down, 1}, {FL_Up, 1}}},
    {"three_large",
     {"&Copy", "Select &All", "&Other"},
     {true, true, true},
     24,
     {{0, -1}, {FL_Down, 0}, {FL_Down, 1}, {FL_Down, 2}, {FL_Up, 1}}},
};

// What the watched items said as they were drawn.
struct Said {
  std::vector<const char*> texts;
  int highlighted = -1;
  int items_drawn = 0;
} said;

void ItemDrawn(const char* text, bool highlighted) {
  ++said.items_drawn;
  for (std::size_t i = 0; i < said.texts.size(); ++i) {
    if (said.texts[i] != text) continue;
    if (highlighted)
      said.highlighted = static_cast<int>(i);
    else if (said.highlighted == static_cast<int>(i))
      said.highlighted = -1;
  }
}

// Walks a row's steps while the menu is open, from the loop the pop-up runs.
struct Walk {
  const MenuRow* row;
  std::size_t step = 0;
  std::chrono::steady_clock::time_point deadline;
  bool sent = false;  // the key of `step` has been sent
  bool done = false;
  bool timed_out = false;
};

void SendKey(Fl_Window* menu, int key) {
  Fl::e_keysym = key;
  Fl::e_state = 0;
  Fl::e_text = const_cast<char*>("");
  Fl::e_length = 0;
  Fl::handle(FL_KEYBOARD, menu);
}

void Check(const MenuRow& row, const MenuStep& step, Fl_Window* menu) {
  const int count = static_cast<int>(row.items.size());
  EXPECT_EQ(said.highlighted, step.highlighted) << "the item said to be highlighted";
  const Pixels pixels = Read(*menu, {0, 0, menu->w(), menu->h()});
  const Rgb selection = ColourOf(FL_SELECTION_COLOR);
  EXPECT_EQ(BoundsOf(pixels, selection), fd::MenuItemBox(*menu, step.highlighted, count))
      << "where FLTK highlights";
  // The items' boxes stand one below the other inside the menu's frame, none overlapping.
  for (int i = 0; i + 1 < count; ++i) {
    const fd::Box box = fd::MenuItemBox(*menu, i, count);
    EXPECT_LE(box.y + box.h, fd::MenuItemBox(*menu, i + 1, count).y) << "item " << i;
  }
  const fd::Box last = fd::MenuItemBox(*menu, count - 1, count);
  EXPECT_LE(last.y + last.h, menu->h() - Fl::box_dy(menu->box()));
}

// FLTK's pop-up loop moves the highlight after the key's event returns, between two of its
// waits: each step's key is sent in one wait, and what it did is read in the next. A check
// runs once in each wait (a timeout added from a timeout that ran late can run in the same
// one); a tick keeps the waits coming.
constexpr double kTick = 0.01;

void Tick(void*) { Fl::repeat_timeout(kTick, Tick); }

void Step(void* data) {
  auto& walk = *static_cast<Walk*>(data);
  if (walk.done) return;
  Fl_Window* menu = Fl::grab();
  if (!menu || !menu->shown() || said.items_drawn == 0) {
    if (std::chrono::steady_clock::now() > walk.deadline) {
      walk.timed_out = walk.done = true;
      if (menu) SendKey(menu, FL_Escape);
    }
    return;
  }
  Fl::flush();
  XSync(fl_display, False);
  const std::vector<MenuStep>& steps = walk.row->steps;
  for (bool sent = walk.sent; walk.step < steps.size() && (sent || steps[walk.step].key == 0);
       sent = false, ++walk.step) {
    SCOPED_TRACE("step " + std::to_string(walk.step));
    Check(*walk.row, steps[walk.step], menu);
  }
  walk.sent = walk.step < steps.size();
  if (!walk.sent) {
    walk.done = true;
    SendKey(menu, FL_Escape);
    return;
  }
  SendKey(menu, steps[walk.step].key);
}

class MenuItems : public Drawing, public testing::WithParamInterface<MenuRow> {};

TEST_P(MenuItems, HighlightedAsFltkDrawsIt) {
  const MenuRow& row = GetParam();
  Fl_Group::current(nullptr);
  Fl_Menu_Button style(0, 0, 0, 0);
  style.textsize(row.size);
  const Fl_Labeltype label = fd::WatchMenuItems(style, ItemDrawn);
  std::vector<Fl_Menu_Item> items;
  for (std::size_t i = 0; i < row.items.size(); ++i)
    items.push_back(Fl_Menu_Item{row.items[i], 0, nullptr, nullptr,
                                 row.active[i] ? 0 : FL_MENU_INACTIVE, static_cast<uchar>(label), 0,
                                 0, 0});
  items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
  said = {};
  said.texts = row.items;
  Walk walk{&row, 0, std::chrono::steady_clock::now() + kPatience};
  walk.sent = false;
  Fl::add_check(Step, &walk);
  Fl::add_timeout(kTick, Tick);
  const Fl_Menu_Item* picked = items.front().popup(60, 40, nullptr, nullptr, &style);
  Fl::remove_timeout(Tick);
  Fl::remove_check(Step, &walk);
  EXPECT_FALSE(walk.timed_out) << "timed out waiting for the menu's first frame";
  EXPECT_EQ(walk.step, row.steps.size());
  EXPECT_EQ(picked, nullptr);  // closed by Escape
}

INSTANTIATE_TEST_SUITE_P(Rows, MenuItems, testing::ValuesIn(kMenuRows),
                         [](const auto& test) { return Name(test.param.name); });

}  // namespace
