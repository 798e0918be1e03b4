// The stored-layout reader: the real layout, and the errors that fail the build.
#include "layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using forms::Identifier;
using forms::LayoutError;
using forms::ParseLayout;

// The tests hand layout text to ParseLayout and check either the tree of objects it returns or the
// LayoutError it throws. The real layout comes from the source tree through this reader, which
// gives an empty string when the file cannot be opened; the other tests write small layouts in
// place. Property values are variants, so std::get also checks the stored type: a value of another
// kind throws and fails the test.
std::string ReadLayoutFile() {
  std::ifstream in(std::string(VENDROLIX_SOURCE_DIR) + "/res/Form3.dfm");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Layout, TheMainWindowReadsWithEveryStoredProperty) {
  forms::LayoutObject form = ParseLayout(ReadLayoutFile());
  EXPECT_EQ(form.name, "Form3");
  EXPECT_EQ(form.class_name, "TForm3");
  EXPECT_EQ(std::get<std::string>(form.Find("Caption")->value),
            ".:: Vendrolix - By Equipe Vendrolix ::.");
  // Numbers are held as long long, and asking the variant for another alternative throws, however
  // well the value would fit.
  EXPECT_EQ(std::get<long long>(form.Find("ClientWidth")->value), 446);
  EXPECT_EQ(std::get<long long>(form.Find("Font.Height")->value), -11);
  // Asserted, because the checks below index the children up to 2, in the order the file stores
  // them.
  ASSERT_EQ(form.children.size(), 3u);
  const auto& edit = form.children[0];
  EXPECT_EQ(edit.name + ":" + edit.class_name, "Edit1:TEdit");
  // A boolean is kept as the word in the file, not turned into a bool.
  EXPECT_EQ(std::get<Identifier>(edit.Find("ReadOnly")->value).name, "True");
  EXPECT_EQ(std::get<std::string>(edit.Find("Font.Name")->value), "Verdana");
  const auto& button = form.children[1];
  // The same name the form's constructor passes to PublishHandler; the two must stay equal for the
  // button to find its handler.
  EXPECT_EQ(std::get<Identifier>(button.Find("OnClick")->value).name, "Button2Click");
  EXPECT_EQ(std::get<std::string>(form.children[2].Find("Caption")->value), "Equipe Vendrolix");
}

// A doubled quote inside quotes is one quote, and quoted runs and codes join without a gap, so
// 'it''s'#32'ok'#10 reads as it's ok and a line feed. The codes sit on both sides of the steps in
// UTF-8 length: 127 and 128, 2047 and 2048, 65535 and 65536, then 1114111, the last code point.
// For 233, which is 3 * 64 + 41, the bytes are C3 and A9.
TEST(Layout, StringsWithQuotesAndCharacterCodes) {
  // A character code is a Unicode code point, written as UTF-8 like the rest of the text.
  struct Row {
    const char* stored;
    // A std::string, because the row for #0 holds a NUL that would end a C string early.
    std::string read;
  } rows[] = {
      {"'it''s'#32'ok'#10", "it's ok\n"},
      {"''", ""},
      {"#0", std::string(1, '\0')},
      {"#127", "\x7F"},
      {"#128", "\xC2\x80"},
      {"'caf'#233", "caf\xC3\xA9"},
      {"#2047#2048", "\xDF\xBF\xE0\xA0\x80"},
      {"#8364' 5'", "\xE2\x82\xAC 5"},
      {"#65535#65536", "\xEF\xBF\xBF\xF0\x90\x80\x80"},
      {"#128512", "\xF0\x9F\x98\x80"},
      {"#1114111", "\xF4\x8F\xBF\xBF"},
      {"#00065", "A"},
  };
  for (const Row& row : rows) {
    auto form = ParseLayout(std::string("object F: TF\n  Caption = ") + row.stored + "\nend\n");
    EXPECT_EQ(std::get<std::string>(form.Find("Caption")->value), row.read) << row.stored;
  }
}

TEST(Layout, ErrorsNameTheLine) {
  struct Row {
    const char* what;
    const char* text;
    int line;
    const char* message;
  } rows[] = {
      {"unknown class", "object F: TF\n  object X: TMemo\n  end\nend\n", 2,
       "unknown class 'TMemo'"},
      {"unknown property", "object F: TF\n  object L: TLabel\n    Colour = 1\n  end\nend\n", 3,
       "unknown property 'Colour' of TLabel"},
      {"missing end", "object F: TF\n  object L: TLabel\n    Left = 1\n  end\n", 5,
       "missing 'end'"},
      {"bad value", "object F: TF\n  ClientWidth = 'wide'\nend\n", 2, "expected a number"},
      {"bad identifier", "object F: TF\n  Color = clRed\nend\n", 2, "bad value for 'Color'"},
      {"bad boolean", "object F: TF\n  object E: TEdit\n    ReadOnly = Yes\n  end\nend\n", 3,
       "bad value for 'ReadOnly'"},
      {"unterminated string", "object F: TF\n  Caption = 'open\nend\n", 2, "unterminated string"},
      {"given twice", "object F: TF\n  Left = 1\n  Left = 2\nend\n", 3, "given twice"},
      {"text after end", "object F: TF\nend\nend\n", 3, "text after the last 'end'"},
      {"junk on the line", "object F: TF\n  Left = 1 2\nend\n", 2, "unexpected text"},
      {"property on a form-less root", "thing F: TF\nend\n", 1, "expected 'object'"},
      {"object inside a control",
       "object F: TF\n  object B: TButton\n    object L: TLabel\n    end\n  end\nend\n", 3,
       "object inside TButton 'B'"},
      {"object inside a label", "object F: TF\n  object L: TLabel\n    object E: TEdit\n", 3,
       "object inside TLabel 'L'"},
      {"code point beyond Unicode", "object F: TF\n  Caption = #1114112\nend\n", 2,
       "bad character code"},
      {"surrogate", "object F: TF\n  Caption = 'a'#55357#56832\nend\n", 2, "bad character code"},
      {"endless code", "object F: TF\n  Caption = #99999999999999999999\nend\n", 2,
       "bad character code"},
      {"code without digits", "object F: TF\n  Caption = 'a'#\nend\n", 2, "bad character code"},
      {"font style", "object F: TF\n  Font.Style = [fsBold]\nend\n", 2,
       "bad value for 'Font.Style': fsBold"},
      {"font on a button",
       "object F: TF\n  object B: TButton\n    Font.Name = 'Arial'\n  end\nend\n", 3,
       "unknown property 'Font.Name' of TButton"},
      {"size of a form", "object F: TF\n  Width = 10\nend\n", 2, "unknown property 'Width' of TF"},
      {"text of a label", "object F: TF\n  object L: TLabel\n    Text = 'x'\n  end\nend\n", 3,
       "unknown property 'Text' of TLabel"},
  };
  for (const Row& row : rows) {
    try {
      ParseLayout(row.text);
      // Without this a layout that parses would pass its row unnoticed, since the checks stand in
      // the catch block.
      ADD_FAILURE() << row.what << ": no error";
    } catch (const LayoutError& e) {
      EXPECT_EQ(e.line(), row.line) << row.what;
      // A part of the message is enough, so the full text may say more around it.
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos)
          << row.what << ": " << e.what();
    }
  }
}

}  // namespace
