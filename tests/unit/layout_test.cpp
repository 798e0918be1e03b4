// The stored-layout reader: the real layout, and the errors that fail the build.
#include "layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using forms::Identifier;
using forms::LayoutError;
using forms::ParseLayout;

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
  EXPECT_EQ(std::get<long long>(form.Find("ClientWidth")->value), 446);
  EXPECT_EQ(std::get<long long>(form.Find("Font.Height")->value), -11);
  ASSERT_EQ(form.children.size(), 3u);
  const auto& edit = form.children[0];
  EXPECT_EQ(edit.name + ":" + edit.class_name, "Edit1:TEdit");
  EXPECT_EQ(std::get<Identifier>(edit.Find("ReadOnly")->value).name, "True");
  EXPECT_EQ(std::get<std::string>(edit.Find("Font.Name")->value), "Verdana");
  const auto& button = form.children[1];
  EXPECT_EQ(std::get<Identifier>(button.Find("OnClick")->value).name, "Button2Click");
  EXPECT_EQ(std::get<std::string>(form.children[2].Find("Caption")->value), "Equipe Vendrolix");
}

TEST(Layout, StringsWithQuotesAndCharacterCodes) {
  auto form = ParseLayout("object F: TF\n  Caption = 'it''s'#32'ok'#10\nend\n");
  EXPECT_EQ(std::get<std::string>(form.Find("Caption")->value), "it's ok\n");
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
  };
  for (const Row& row : rows) {
    try {
      ParseLayout(row.text);
      ADD_FAILURE() << row.what << ": no error";
    } catch (const LayoutError& e) {
      EXPECT_EQ(e.line(), row.line) << row.what;
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos)
          << row.what << ": " << e.what();
    }
  }
}

}  // namespace
