// The resource reader held to Xlib's own: every row, and many texts made at random from the
// characters that matter to the format, give the value XrmGetResource gives for the same
// query over XrmGetStringDatabase of the same text.
#include "x_resources.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// After GoogleTest, whose names Xlib's macros (None) would meet.
#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace {

using xresources::kXftDpi;

// What Xlib answers XGetDefault(display, "Xft", "dpi") with, over this text.
std::optional<std::string> XrmSays(const std::string& text, const char* name = "Xft.dpi",
                                   const char* klass = "Program.Name") {
  // The comma expression runs XrmInitialize on the first call only and leaves true as the static's
  // value; Xrm has to be initialised before it reads a database.
  static const bool initialised = (XrmInitialize(), true);
  (void)initialised;
  // c_str() carries no length, so Xrm sees the text only up to its first NUL.
  XrmDatabase db = XrmGetStringDatabase(text.c_str());
  char* type = nullptr;
  XrmValue value{};
  std::optional<std::string> found;
  // value.addr points into the database's own memory, so it is copied here, before
  // XrmDestroyDatabase frees it. The copy stops at a NUL, so a value written 96\000192 is expected
  // as 96.
  if (XrmGetResource(db, name, klass, &type, &value) && value.addr) found = value.addr;
  XrmDestroyDatabase(db);
  return found;
}

// Our reader over the text fed whole, and fed a byte at a time.
void ExpectAsXrm(const std::string& text) {
  const auto expected = XrmSays(text);
  EXPECT_EQ(xresources::Find(text, kXftDpi), expected) << '"' << text << '"';
  xresources::Scanner scanner(kXftDpi);
  // Each view covers the loop's own c and is good for this pass alone, so the scanner must carry
  // half-read names, escapes and continued lines from call to call in its own state. \061 arrives
  // as four separate feeds.
  for (char c : text) scanner.Feed(std::string_view(&c, 1));
  EXPECT_EQ(scanner.Finish(), expected) << "a byte at a time: \"" << text << '"';
}

TEST(XResources, ReadAsXrmReadsThem) {
  // No row states its answer; Xrm supplies it. The query has the name Xft.dpi and the class
  // Program.Name, so a component may match by name, by class or by ?, and the leftmost difference
  // decides: of Program.dpi: 192 and Xft.Name: 120 the second wins in either order, since Xft
  // matches the first component by name.
  const char* rows[] = {
      // Which entry wins.
      "Xft.dpi:\t120\n",
      "Xft.dpi: 120\nXft.dpi: 192\n",
      "Xft.dpi: 120\nXft.antialias: 1\nXft.dpi: 192",
      "Xft.dpi: 120\n*dpi: 192\n",
      "*dpi: 192\nXft.dpi: 120\n",
      "Xft*dpi: 192\nXft.dpi: 120\n",
      "Xft.dpi: 120\nXft*dpi: 192\n",
      "*Xft.dpi: 192\nXft.dpi: 120\n",
      "Xft.dpi: 120\n*Xft.dpi: 192\n",
      "Program.dpi: 192\nXft.Name: 120\n",
      "Xft.Name: 120\nProgram.dpi: 192\n",
      "?.dpi: 144\nProgram.dpi: 192\n",
      "Program.dpi: 192\n?.dpi: 144\n",
      "*Name: 144\n*dpi: 192\n*?: 96\n",
      "*?: 96\n",
      "Xft.?: 96\n",
      "?.?: 96\n",
      "*Xft*dpi: 100\n*Xft.dpi: 110\nXft*dpi: 120\n",
      ".Xft.dpi: 100\nXft.dpi: 110\n",
      "Xft..dpi: 100\n",
      "Xft.*.dpi: 100\n",
      "Xft.*.dpi: 100\nXft*dpi: 110\n",
      "**dpi: 100\n",
      "XTerm*dpi: 192\n",
      "xft.dpi: 192\nXft.DPI: 144\n",
      "Xft.dpi.: 192\n",
      "Xft.dpi.extra: 192\n",
      "dpi: 192\n",
      ".dpi: 192\n",
      "Xft: 192\n",
      "a.b.Xft.dpi: 192\n",
      // Comments, directives and lines Xrm passes over.
      "! Xft.dpi: 192\nXft.dpi: 120\n",
      "  ! Xft.dpi: 192\n",
      "Xft.dpi: 120\n! a comment \\\nXft.dpi: 192\n",
      "# Xft.dpi: 192\nXft.dpi: 120\n",
      "#include \"/nonexistent/resources\"\nXft.dpi: 120\n",
      "Xft.dpi 192\nXft.dpi: 120\n",
      "Xft.dpi\nXft.dpi: 120\n",
      "Xft.dpi\n: 192\n",
      "Xft.dpi",
      ":192\n",
      "\n\n\t \n  Xft.dpi: 120",
      // White space.
      "   \tXft.dpi:192",
      "Xft.dpi   \t: 192\n",
      "Xft .dpi: 192\n",
      "Xft. dpi: 192\n",
      "Xft dpi: 192\n",
      "Xft .:192\n",
      "Xft . dpi: 192\n",
      "Xft *dpi: 192\n",
      "*Xft dpi: 192\n",
      "Xft.dpi: \t  192  \t\n",
      "Xft.dpi:\n",
      "Xft.dpi:",
      "Xft.dpi: 192\r\n",
      "Xft.dpi\r: 192\n",
      // Continued lines and escapes.
      "Xft.dpi: 1\\\n92\n",
      "Xft.dpi: \\\n  192\n",
      "Xft.dpi:\\\n\\\n192\n",
      "Xft.dpi: \\ 192\n",
      "Xft.dpi: \\\t192\n",
      "Xft.dpi: 19\\2\n",
      "Xft.dpi: \\061\\071\\062\n",
      "Xft.dpi: \\61x\n",
      "Xft.dpi: \\6\n",
      "Xft.dpi: \\0619\n",
      "Xft.dpi: \\777\n",
      "Xft.dpi: 96\\000192\n",
      "Xft.dpi: a\\nb\n",
      "Xft.dpi: a\\\\nb\n",
      "Xft.dpi: a\\\\\nXft.dpi: 120\n",
      "Xft.dpi: 192\\",
      "Xft.dpi: 192\\\\",
      "Xft.dpi: \\",
      "Xft.dpi: \\8\n",
      "Xft.dpi: \\xff\n",
      "Xft.dpi: 1\\\n",
      "Xft.\\\ndpi: 192\n",
      "Xft.dpi\\\n: 192\n",
      "Xft.dpi: 96\n\\\nXft.dpi: 192\n",
      // Bytes other than text.
      "Xft.dpi: 192\xff\xfe\n",
      "Xft.dpi: \x01\x7f"
      "192\n",
      "Xft\x01.dpi: 192\n",
      "Xft.dpi: 120\nXf\xc3\xa9.dpi: 192\n",
  };
  for (const char* row : rows) ExpectAsXrm(row);
}

TEST(XResources, TheTextEndsAtItsFirstNulAsXrmReadsIt) {
  // The length, 13 + 1 + 13 bytes, keeps what follows the NUL in the string. A reader that went
  // past it would take the later of two equal entries and give 192.
  const std::string text("Xft.dpi: 120\n\0Xft.dpi: 192\n", 27);
  EXPECT_EQ(xresources::Find(text, kXftDpi), std::optional<std::string>("120"));
  // The literal is split so that \0 and the digit 0 are not read as one octal escape. The 15 bytes
  // include the literal's own terminating NUL. The value must end at the inner NUL, as 12 and not
  // 120, although no newline has come yet.
  const std::string in_a_value(
      "Xft.dpi: 12\0"
      "0\n",
      15);
  EXPECT_EQ(xresources::Find(in_a_value, kXftDpi), std::optional<std::string>("12"));
}

TEST(XResources, ANameOfMoreThanAHundredComponentsEndsTheText) {
  for (int components : {99, 100, 101, 150}) {
    std::string name;
    for (int i = 0; i < components; ++i) name += i ? ".a" : "a";
    // The long name stands once between two entries and once before the only one. Where it ends
    // the text, the first gives 120 and the second nothing; where it does not, both give 192. The
    // counts on either side of 100 pin down where that changes.
    for (const std::string& text :
         {"Xft.dpi: 120\n" + name + ": 1\nXft.dpi: 192\n", name + ": 1\nXft.dpi: 192\n"}) {
      SCOPED_TRACE(components);
      ExpectAsXrm(text);
    }
  }
}

TEST(XResources, ALongValueIsNotKept) {
  const std::string longest(xresources::kMaxValue, '9');
  // Expected values are written out in this test because kMaxValue is the reader's own bound. A
  // value of exactly that length still comes back whole.
  EXPECT_EQ(xresources::Find("Xft.dpi: " + longest + "\n", kXftDpi), longest);
  // One byte more and the entry is still found, but with an empty value: the comparison fails for
  // an optional that holds nothing.
  EXPECT_EQ(xresources::Find("Xft.dpi: " + longest + "9\n", kXftDpi), std::string());
  // Other entries' long values cost nothing and change nothing.
  const std::string other = "Other.dpi: " + std::string(1 << 20, 'x') + "\nXft.dpi: 120\n";
  EXPECT_EQ(xresources::Find(other, kXftDpi), std::optional<std::string>("120"));
}

// Texts made of the characters that matter, each compared with Xrm.
TEST(XResources, RandomTextsReadAsXrmReadsThem) {
  // Whole fragments such as "Xft.dpi: " stand beside single characters so that chance often builds
  // a matching entry. "\\0" is a backslash and a zero, not a NUL; followed by "7" and "1" it makes
  // the escape \071, a 9.
  const std::vector<std::string> pieces = {
      "Xft", "dpi",      "Program", "Name",  "?",      ".",         "*",     ":",   " ",
      "\t",  "\n",       "\\",      "\\\n",  "!",      "#",         "1",     "9",   "0",
      "7",   "n",        "\r",      "\xff",  "x",      "Xft.dpi: ", "*dpi:", "\\0", "Xft.",
      "?.",  "Program.", ".Name",   "*Name", ": 96\n", ":120\n",    "\n*",   "\n."};
  // The seed is fixed, so a failing text comes up again on the next run with the same standard
  // library.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(1, 24);
  // Counts the texts in which Xrm finds a value. Without the floor of one in ten below, the test
  // could pass with both readers finding nothing nearly every time.
  int found = 0;
  for (int i = 0; i < 50000; ++i) {
    std::string text;
    // The length is drawn once, as n starts, and gives 1 to 24 pieces.
    for (std::size_t n = length(random); n; --n) text += pieces[piece(random)];
    ExpectAsXrm(text);
    // Stops at the first text that differs, whose message holds the text; otherwise one fault
    // could print thousands.
    if (HasFailure()) break;
    found += XrmSays(text).has_value();
  }
  // Enough of them name the resource for the comparison to say something.
  EXPECT_GT(found, 5000);
}

TEST(XResources, NumbersAsGtkReadsThem) {
  struct Case {
    const char* value;
    std::optional<double> number;
  };
  // Reading stops at the first character that cannot belong to the number, so 192px gives 192, and
  // 0x60 is hexadecimal, 6 * 16 = 96. Text with no number at its start gives no value, and a
  // second sign counts as such.
  const Case cases[] = {
      {"96", 96},         {"110.6", 110.6},        {"  144", 144},        {"+120", 120},
      {"-1", -1},         {"192px", 192},          {"1e2", 100},          {"0x60", 96},
      {"", std::nullopt}, {"dpi", std::nullopt},   {"--5", std::nullopt}, {"+-5", std::nullopt},
      {".5", 0.5},        {"1e999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto number = xresources::Number(c.value);
    // This row's nullopt is not compared: Number must return something here, but outside 24 to
    // 960, the range the DPI is held to.
    if (std::string(c.value) == "1e999") {
      // Out of range: a number that no bound lets through.
      ASSERT_TRUE(number);
      // Negating the whole range test lets infinity pass as well as any finite number out of
      // bounds.
      EXPECT_FALSE(*number >= 24 && *number <= 960);
      continue;
    }
    EXPECT_EQ(number, c.number) << c.value;
  }
}

TEST(XResources, HexColoursAsXParseColorReadsThem) {
  using xresources::Rgb;
  struct Case {
    const char* written;
    std::optional<Rgb> colour;
  };
  // The digits are split evenly among three channels and each keeps its top eight bits: #123456789
  // is 123, 456, 789 and gives 12, 45, 78. A single digit fills the high half and is not doubled,
  // so f becomes f0, not ff. The rows with signs have a valid length, so only a check of each
  // character turns them away.
  const Case cases[] = {
      {"#1e3250", Rgb{0x1e, 0x32, 0x50}},
      {"#f00", Rgb{0xf0, 0, 0}},
      {"#FFF", Rgb{0xf0, 0xf0, 0xf0}},
      {"#123456789", Rgb{0x12, 0x45, 0x78}},
      {"#ffffeeeedddd", Rgb{0xff, 0xee, 0xdd}},
      {"#", std::nullopt},
      {"#12", std::nullopt},
      {"#1234567890123", std::nullopt},
      {"#12345g", std::nullopt},
      {"#-12345", std::nullopt},
      {"#+1+2+3", std::nullopt},
      {"1e3250", std::nullopt},
      {"red", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xresources::ParseHexColour(c.written), c.colour) << c.written;
}

}  // namespace
