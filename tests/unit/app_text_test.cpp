// The application title, the error-box text and what the field shows.
#include "app_text.h"

#include <gtest/gtest.h>

#include "Unit3.h"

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

}  // namespace
