// The forms layer over a recording backend: the stored layout at a DPI, what an edit box is
// made with, a text given to it, which of those a screen reader is told, and an escaped
// exception.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_backend.h"
#include "forms.h"

namespace {

using fake_backend::Call;
using forms::Rect;
using forms::backend::FormControl;
using forms::backend::FormWindow;

// The main window's stored layout, under a form of the test's own.
class TestForm : public TForm {
 public:
  TEdit* Edit1 = nullptr;
  TButton* Button2 = nullptr;
  TLabel* Label1 = nullptr;
  bool typing = false;  // Edit1 takes typing, against its stored ReadOnly
  std::function<void()> on_press;

  TestForm() : TForm("TForm3") {
    Publish("Edit1", Edit1);
    Publish("Button2", Button2);
    Publish("Label1", Label1);
    PublishHandler("Button2Click", [this](TObject*) { on_press(); });
  }

 protected:
  void Loaded() override {
    Edit1->AccessibleName = "campo";
    Edit1->AnnouncementId = "Teste.Resultado";
    const bool portuguese = Application->MessagesLanguage() == "pt";
    Edit1->CopyCaption = portuguese ? "&Copiar" : "&Copy";
    Edit1->SelectAllCaption = portuguese ? "&Selecionar tudo" : "Select &All";
    if (typing) Edit1->ReadOnly = false;
  }
};

class Forms : public ::testing::Test {
 protected:
  void SetUp() override { fake_backend::Reset(); }
  void TearDown() override {
    Application->OnException = nullptr;
    Application->ErrorBoxButton.clear();
    fake_backend::Reset();
  }
  FormWindow* Window() { return fake_backend::LastWindow(); }
  FormControl* Control(FormControl::Kind kind) {
    for (auto& control : Window()->controls)
      if (control->kind == kind) return control.get();
    ADD_FAILURE() << "no such control";
    return nullptr;
  }
};

// What the stored layout becomes: the client area and each control's place and font height.
struct Placed {
  int client_width, client_height;
  Rect edit, button, label;
  int edit_font, button_font;
};

void ExpectPlaced(FormWindow* window, const Placed& want, int dpi) {
  SCOPED_TRACE("at " + std::to_string(dpi) + " dpi");
  EXPECT_EQ(window->client_width, want.client_width);
  EXPECT_EQ(window->client_height, want.client_height);
  ASSERT_EQ(window->controls.size(), 3u);
  // Tab order: the field, the button, then the label, which has none.
  const FormControl& edit = *window->controls[0];
  const FormControl& button = *window->controls[1];
  const FormControl& label = *window->controls[2];
  EXPECT_EQ(edit.bounds, want.edit);
  EXPECT_EQ(button.bounds, want.button);
  EXPECT_EQ(label.bounds, want.label);
  EXPECT_EQ(edit.font.height, want.edit_font);
  EXPECT_EQ(button.font.height, want.button_font);
  EXPECT_EQ(edit.font.name, "Verdana");
  EXPECT_EQ(button.font.name, "Tahoma");
}

// Worked by hand from res/Form3.dfm and the fake's metrics (a text is its font's pixels and
// 2 high, 6 pixels a character wide): at 144 dpi the form's font is -11 * 1.5 = -17 (away
// from zero), 19 pixels of text against the stored 13, so every place goes by 19/13.
const std::pair<int, Placed> kLayouts[] = {
    {96, {446, 90, {32, 34, 241, 26}, {279, 32, 130, 28}, {340, 69, 96, 13}, -16, -11}},
    {144, {652, 132, {47, 50, 352, 33}, {408, 47, 190, 41}, {497, 101, 96, 19}, -23, -17}},
    {192, {823, 166, {59, 63, 445, 40}, {515, 59, 240, 52}, {628, 127, 96, 24}, -30, -22}},
};

TEST_F(Forms, TheStoredLayoutAtEachDpiAtStartAndAfterAChange) {
  for (const auto& [dpi, placed] : kLayouts) {
    fake_backend::Reset();
    fake_backend::next_dpi = dpi;
    TestForm form;
    form.Load();
    EXPECT_TRUE(Window()->finished);
    ExpectPlaced(Window(), placed, dpi);
  }
  // A window open at 96 taken through every DPI and back is placed as a fresh start is.
  fake_backend::Reset();
  TestForm form;
  form.Load();
  for (int dpi : {192, 144, 96, 144}) {
    Window()->spec.dpi_changed(dpi);
    for (const auto& [at, placed] : kLayouts)
      if (at == dpi) ExpectPlaced(Window(), placed, dpi);
    EXPECT_EQ(Window()->controls.size(), 3u);  // placed again, not made again
  }
  const Rect area = Window()->spec.client_area_at(192);
  EXPECT_EQ(area, (Rect{0, 0, 823, 166}));
}

TEST_F(Forms, TheTextBeforeTheWindowIsItsFirstTextUnsaid) {
  TestForm form;
  form.Load();
  EXPECT_EQ(fake_backend::calls, (std::vector<Call>{{"SetText", ""}}));
  EXPECT_EQ(Control(FormControl::Kind::kEdit)->accessible_name, "campo");
  EXPECT_TRUE(Control(FormControl::Kind::kEdit)->read_only);
}

// What an edit box is made with: whether it is the one that announces (which Windows must
// know before its first text, to make it a live region) follows the rule its texts are
// announced by, and its menu speaks the language the backend reports.
struct Made {
  const char* row;
  bool typing;
  const char* language;
  bool read_only, announces;
  const char* copy;
  const char* select_all;
};

const Made kEditBoxes[] = {
    {"read-only: announces", false, "C", true, true, "&Copy", "Select &All"},
    {"read-only, in Portuguese", false, "pt", true, true, "&Copiar", "&Selecionar tudo"},
    {"takes typing: never announces", true, "C", false, false, "&Copy", "Select &All"},
};

TEST_F(Forms, WhatAnEditBoxIsMadeWith) {
  for (const Made& made : kEditBoxes) {
    SCOPED_TRACE(made.row);
    fake_backend::Reset();
    fake_backend::messages_language = made.language;
    TestForm form;
    form.typing = made.typing;
    form.Load();
    const FormControl& edit = *Control(FormControl::Kind::kEdit);
    EXPECT_EQ(edit.read_only, made.read_only);
    EXPECT_EQ(edit.announces, made.announces);
    EXPECT_EQ(edit.accessible_name, "campo");
    EXPECT_EQ(edit.copy_caption, made.copy);
    EXPECT_EQ(edit.select_all_caption, made.select_all);
  }
}

// Which text given to an edit box a screen reader is told, and whether the box's text is set.
struct Given {
  const char* row;
  bool typing;       // the box takes typing
  const char* held;  // what it holds
  const char* text;  // what it is given
  std::vector<Call> calls;
};

const Given kAnnouncements[] = {
    {"a new outcome is set and said",
     false,
     "",
     "203.0.113.7",
     {{"SetText", "203.0.113.7"}, {"Announce", "Teste.Resultado: 203.0.113.7"}}},
    {"another outcome replaces it and is said",
     false,
     "203.0.113.7",
     "Internet Desconectada",
     {{"SetText", "Internet Desconectada"},
      {"Announce", "Teste.Resultado: Internet Desconectada"}}},
    {"the same outcome again is said again, not set",
     false,
     "203.0.113.7",
     "203.0.113.7",
     {{"Announce", "Teste.Resultado: 203.0.113.7"}}},
    {"emptied: set, nothing to say", false, "203.0.113.7", "", {{"SetText", ""}}},
    {"empty again: nothing at all", false, "", "", {}},
    {"a box that takes typing is set, unsaid",
     true,
     "abc",
     "203.0.113.7",
     {{"SetText", "203.0.113.7"}}},
    {"a box that takes typing given its own text: nothing", true, "abc", "abc", {}},
};

TEST_F(Forms, WhatAnEditBoxGivenATextSetsAndSays) {
  for (const Given& given : kAnnouncements) {
    SCOPED_TRACE(given.row);
    fake_backend::Reset();
    TestForm form;
    form.typing = given.typing;
    form.Load();
    Control(FormControl::Kind::kEdit)->text = given.held;
    fake_backend::calls.clear();
    form.Edit1->SetText(given.text);
    EXPECT_EQ(fake_backend::calls, given.calls);
    EXPECT_EQ(Control(FormControl::Kind::kEdit)->text, given.text);
  }
}

TEST_F(Forms, EachPressWithTheSameOutcomeIsSaidOnce) {
  TestForm form;
  form.on_press = [&form] { form.Edit1->SetText("203.0.113.7"); };
  form.Load();
  fake_backend::calls.clear();
  for (int press = 0; press < 3; ++press) Control(FormControl::Kind::kButton)->on_click();
  EXPECT_EQ(fake_backend::calls, (std::vector<Call>{{"SetText", "203.0.113.7"},
                                                    {"Announce", "Teste.Resultado: 203.0.113.7"},
                                                    {"Announce", "Teste.Resultado: 203.0.113.7"},
                                                    {"Announce", "Teste.Resultado: 203.0.113.7"}}));
}

// An exception out of a handler: the program's handler words it; without one a standard
// exception's message is shown with its full stop. The box's button says the program's word.
TEST_F(Forms, AnExceptionOutOfAHandler) {
  Application->ErrorBoxButton = "Fechar";
  TestForm form;
  form.Load();
  FormControl* button = Control(FormControl::Kind::kButton);
  fake_backend::calls.clear();
  form.on_press = [] { throw std::runtime_error("falhou"); };
  button->on_click();
  EXPECT_EQ(fake_backend::calls, (std::vector<Call>{{"ErrorBox", "falhou. [Fechar]"}}));

  fake_backend::calls.clear();
  TObject* seen_sender = nullptr;
  Application->OnException = [&](TObject* sender, std::exception_ptr error) {
    seen_sender = sender;
    try {
      std::rethrow_exception(error);
    } catch (int code) {
      Application->ShowException(std::runtime_error("código " + std::to_string(code)));
    }
  };
  form.on_press = [] { throw 7; };
  button->on_click();
  EXPECT_EQ(seen_sender, form.Button2);
  EXPECT_EQ(fake_backend::calls, (std::vector<Call>{{"ErrorBox", "código 7. [Fechar]"}}));
}

}  // namespace
