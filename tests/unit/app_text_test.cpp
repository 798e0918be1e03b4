// The application title, the error-box text, what the field shows and the program's texts.
#include "app_text.h"

#include <gtest/gtest.h>

#include "Unit3.h"
#include "texts.h"

namespace {

// These tests compare whole strings, with no window or network involved. A title is what follows
// the last slash of either kind, and my.app.exe loses both dotted parts to give my.
TEST(AppText, TitleFromTheExecutableName) {
  EXPECT_EQ(forms::ApplicationTitle("/usr/bin/vendrolix"), "vendrolix");
  EXPECT_EQ(forms::ApplicationTitle("C:\\Program Files\\Vendrolix\\Vendrolix.exe"), "Vendrolix");
  EXPECT_EQ(forms::ApplicationTitle("Z:/x/VENDROLIX.EXE"), "Vendrolix");
  EXPECT_EQ(forms::ApplicationTitle("my.app.exe"), "my");
  EXPECT_EQ(forms::ApplicationTitle("/opt/vendrolix-1"), "vendrolix-1");
}

TEST(AppText, ErrorTextGetsAFullStopAfterLettersNotAfterPunctuation) {
  EXPECT_EQ(forms::ErrorBoxText("Falhou"), "Falhou.");
  EXPECT_EQ(forms::ErrorBoxText("Falhou."), "Falhou.");
  EXPECT_EQ(forms::ErrorBoxText("Falhou!"), "Falhou!");  // '!' sorts before '.'
  EXPECT_EQ(forms::ErrorBoxText("erro 126"), "erro 126.");
  EXPECT_EQ(forms::ErrorBoxText("(x)"), "(x)");
  // '/' is 0x2F, one above '.' at 0x2E, so it still gets the stop, while ')' at 0x29 does not.
  EXPECT_EQ(forms::ErrorBoxText("ok/"), "ok/.");
  // The last byte is 0xE9, negative as a signed char; it must compare as unsigned to sort above
  // '.' and get its stop.
  EXPECT_EQ(forms::ErrorBoxText("Não\xe9"), "Não\xe9.");
  EXPECT_EQ(forms::ErrorBoxText(""), "");
}

TEST(Display, EmptyResultShowsInternetDesconectadaAnythingElseUnchanged) {
  EXPECT_EQ(DisplayedText(""), "Internet Desconectada");
  EXPECT_EQ(DisplayedText("203.0.113.7"), "203.0.113.7");
  EXPECT_EQ(DisplayedText(" 1.2.3.4\r\n"), " 1.2.3.4\r\n");
}

// What the error box says of each exception the program can meet; the socket library's
// failures come typed from the HTTP client and are worded here alone.
TEST(ProgramTexts, ErrorMessages) {
  using Step = EIdSocketLibraryError::Step;
  struct Row {
    std::exception_ptr error;
    const char* message;
  } rows[] = {
      {std::make_exception_ptr(EIdSocketLibraryError(Step::kLoad, 126)),
       "Não foi possível carregar a biblioteca de rede do Windows (ws2_32.dll): erro 126"},
      {std::make_exception_ptr(EIdSocketLibraryError(Step::kBind, 0)),
       "A biblioteca de rede do Windows (ws2_32.dll) está incompleta"},
      {std::make_exception_ptr(EIdSocketLibraryError(Step::kStart, 10092)),
       "Não foi possível iniciar a biblioteca de rede do Windows (Winsock 2.2): erro 10092"},
      {std::make_exception_ptr(std::runtime_error("Falhou")), "Falhou"},
      {std::make_exception_ptr(42), "Erro desconhecido"},
  };
  for (const Row& row : rows) EXPECT_EQ(texts::ErrorMessage(row.error), row.message);
}

// The field's menu in the language the desktop shows messages in: Portuguese for "pt",
// English for every other, as the program has no other words.
TEST(ProgramTexts, TheFieldsMenuInTheDesktopsLanguage) {
  struct Row {
    const char* language;
    const char* copy;
    const char* select_all;
  } rows[] = {
      {"pt", "&Copiar", "&Selecionar tudo"}, {"C", "&Copy", "Select &All"},
      {"en", "&Copy", "Select &All"},        {"de", "&Copy", "Select &All"},
      {"", "&Copy", "Select &All"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.language);
    EXPECT_STREQ(texts::FieldMenu(row.language).copy, row.copy);
    EXPECT_STREQ(texts::FieldMenu(row.language).select_all, row.select_all);
  }
}

}  // namespace
