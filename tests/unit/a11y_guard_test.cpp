// The accessibility bus guard's decision, call by call, on messages built as a client's
// library builds them (libdbus, no bus needed).
#include "bus_guard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One argument of a call: D-Bus type and value.
struct Arg {
  // The D-Bus type code: 'u' for unsigned and 'i' for signed 32-bit numbers; Call sends any other
  // letter as a boolean.
  char type;
  // 64 bits wide, so that INT_MIN and UINT32_MAX both fit and a braced row with either compiles
  // without narrowing.
  std::int64_t number;
};

// Appends the arguments in order, so their types make up the signature: {{'i', 0}, {'u', 5}} gives
// "iu", and an empty list a call without arguments. The message is never sent. The caller owns it
// and must unref it.
DBusMessage* Call(const char* interface, const char* member, const std::vector<Arg>& args) {
  DBusMessage* call =
      dbus_message_new_method_call(":1.9", "/org/a11y/atspi/accessible/1", interface, member);
  DBusMessageIter iter;
  dbus_message_iter_init_append(call, &iter);
  for (const Arg& arg : args) {
    if (arg.type == 'u') {
      dbus_uint32_t v = static_cast<dbus_uint32_t>(arg.number);
      dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &v);
    } else if (arg.type == 'i') {
      dbus_int32_t v = static_cast<dbus_int32_t>(arg.number);
      dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &v);
    } else {
      dbus_bool_t v = arg.number != 0;
      dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &v);
    }
  }
  return call;
}

constexpr char kInvalid[] = DBUS_ERROR_INVALID_ARGS;
constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kComponent[] = "org.a11y.atspi.Component";

// Each row's call is built, judged and released by itself, so no row depends on another. A row
// expects either the exact error name or, with nullptr, that the guard lets the call through.
TEST(A11yGuard, RefusesNumbersOutsideTheInterfacesRanges) {
  struct Case {
    const char* interface;
    const char* member;
    std::vector<Arg> args;
    const char* refusal;  // nullptr: the bridge's to answer
  };
  // Many rows sit on both sides of a limit: GetStringAtOffset passes 4 and is refused at 5,
  // GetTextAtOffset passes 6 and is refused at 7, GetExtents passes 2 and is refused at 3. Offsets
  // alone are no ground for refusal there: -1 and INT_MAX pass beside a good number.
  // GetRangeExtents is stricter about its range: 0 to 1 passes, while 0 to 0, 5 to 2 and INT_MIN
  // to INT_MAX are refused, though GetText lets that last pair through.
  const Case cases[] = {
      {kText, "GetStringAtOffset", {{'i', -1}, {'u', 5}}, kInvalid},
      {kText, "GetStringAtOffset", {{'i', INT_MIN}, {'u', 99}}, kInvalid},
      {kText, "GetStringAtOffset", {{'i', 0}, {'u', UINT32_MAX}}, kInvalid},
      {kText, "GetStringAtOffset", {{'i', -1}, {'u', 4}}, nullptr},
      {kText, "GetStringAtOffset", {{'i', INT_MAX}, {'u', 0}}, nullptr},
      // Another signature is the bridge's to refuse.
      {kText, "GetStringAtOffset", {{'i', 0}, {'i', 5}}, nullptr},
      {kText, "GetStringAtOffset", {{'i', 0}}, nullptr},
      {kText, "GetTextAtOffset", {{'i', 0}, {'u', 6}}, nullptr},
      {kText, "GetTextAtOffset", {{'i', 0}, {'u', 7}}, kInvalid},
      {kText, "GetTextBeforeOffset", {{'i', 0}, {'u', UINT32_MAX}}, kInvalid},
      {kText, "GetTextAfterOffset", {{'i', 0}, {'u', 7}}, kInvalid},
      {kText, "GetCharacterExtents", {{'i', INT_MAX}, {'u', 2}}, nullptr},
      {kText, "GetCharacterExtents", {{'i', 0}, {'u', 3}}, kInvalid},
      {kText, "GetOffsetAtPoint", {{'i', INT_MAX}, {'i', INT_MAX}, {'u', 1}}, nullptr},
      {kText, "GetOffsetAtPoint", {{'i', 0}, {'i', 0}, {'u', 3}}, kInvalid},
      {kText, "GetRangeExtents", {{'i', 0}, {'i', 1}, {'u', 0}}, nullptr},
      {kText, "GetRangeExtents", {{'i', 0}, {'i', 0}, {'u', 0}}, kInvalid},
      {kText, "GetRangeExtents", {{'i', INT_MIN}, {'i', INT_MAX}, {'u', 0}}, kInvalid},
      {kText, "GetRangeExtents", {{'i', 5}, {'i', 2}, {'u', 0}}, kInvalid},
      {kText, "GetRangeExtents", {{'i', 0}, {'i', 1}, {'u', 9}}, kInvalid},
      {kText,
       "GetBoundedRanges",
       {{'i', 0}, {'i', 0}, {'i', 9}, {'i', 9}, {'u', 2}, {'u', 3}, {'u', 3}},
       nullptr},
      {kText,
       "GetBoundedRanges",
       {{'i', 0}, {'i', 0}, {'i', 9}, {'i', 9}, {'u', 3}, {'u', 0}, {'u', 0}},
       kInvalid},
      {kText,
       "GetBoundedRanges",
       {{'i', 0}, {'i', 0}, {'i', 9}, {'i', 9}, {'u', 0}, {'u', 4}, {'u', 0}},
       kInvalid},
      {kText,
       "GetBoundedRanges",
       {{'i', 0}, {'i', 0}, {'i', 9}, {'i', 9}, {'u', 0}, {'u', 0}, {'u', 4}},
       kInvalid},
      {kText, "ScrollSubstringTo", {{'i', 0}, {'i', 1}, {'u', 6}}, nullptr},
      {kText, "ScrollSubstringTo", {{'i', 0}, {'i', 1}, {'u', 7}}, kInvalid},
      {kText,
       "ScrollSubstringToPoint",
       {{'i', 0}, {'i', 1}, {'u', 3}, {'i', 0}, {'i', 0}},
       kInvalid},
      {kText, "GetText", {{'i', INT_MIN}, {'i', INT_MAX}}, nullptr},
      {kComponent, "GetExtents", {{'u', 2}}, nullptr},
      {kComponent, "GetExtents", {{'u', 3}}, kInvalid},
      {kComponent, "Contains", {{'i', 0}, {'i', 0}, {'u', UINT32_MAX}}, kInvalid},
      {kComponent, "GetAccessibleAtPoint", {{'i', 0}, {'i', 0}, {'u', 3}}, kInvalid},
      {kComponent, "GetPosition", {{'u', 3}}, kInvalid},
      {kComponent, "SetExtents", {{'i', 0}, {'i', 0}, {'i', 1}, {'i', 1}, {'u', 3}}, kInvalid},
      {kComponent, "SetPosition", {{'i', 0}, {'i', 0}, {'u', 3}}, kInvalid},
      {kComponent, "ScrollTo", {{'u', 7}}, kInvalid},
      {kComponent, "ScrollToPoint", {{'u', 3}, {'i', 0}, {'i', 0}}, kInvalid},
      {"org.a11y.atspi.Image", "GetImageExtents", {{'u', 3}}, kInvalid},
      {"org.a11y.atspi.Action", "DoAction", {{'i', INT_MAX}}, nullptr},
      {"org.a11y.atspi.Collection", "GetTree", {}, DBUS_ERROR_NOT_SUPPORTED},
      {"org.a11y.atspi.Socket", "Embedded", {}, DBUS_ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    DBusMessage* call = Call(c.interface, c.member, c.args);
    const char* refusal = vx_guard::Refusal(call);
    // A null pointer becomes the empty string first, since std::string must not be built from
    // null. Comparing strings also compares the error names' text, not their addresses.
    EXPECT_EQ(refusal ? std::string(refusal) : "", c.refusal ? std::string(c.refusal) : "")
        << c.member << " with " << c.args.size() << " arguments, first "
        << (c.args.empty() ? 0 : c.args[0].number);
    dbus_message_unref(call);
  }
}

// A match rule as a client's library sends it: state words, attributes, role words.
DBusMessage* Matches(const char* member, std::size_t state_words,
                     const std::vector<std::pair<std::string, std::string>>& attributes,
                     std::size_t role_words, dbus_uint32_t tree) {
  // The caller owns this message too and must unref it. The arguments must go in by the order of
  // the member's signature, because libdbus appends at the end only.
  DBusMessage* call = dbus_message_new_method_call(":1.9", "/org/a11y/atspi/accessible/root",
                                                   "org.a11y.atspi.Collection", member);
  DBusMessageIter iter, rule, array, dict, entry;
  dbus_message_iter_init_append(call, &iter);
  // Held as a std::string so that the comparisons below look at the letters; on the bare pointers
  // they would compare addresses.
  std::string member_name = member;
  // GetMatchesFrom and GetMatchesTo carry an object path ahead of the rule, so a reader of the
  // rule finds it as the second argument there and as the first in GetMatches.
  if (member_name != "GetMatches") {
    const char* path = "/org/a11y/atspi/accessible/root";
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_OBJECT_PATH, &path);
  }
  // The same number follows each of the rule's four lists.
  dbus_int32_t all = 1;
  // The cases vary how many words there are, not what they hold: -1 sets all 32 bits of each.
  std::vector<dbus_int32_t> states(state_words, -1), roles(role_words, -1);
  // Writes one array of words and the number that follows it. It appends to rule, so it may run
  // only while that struct is open.
  auto words = [&](std::vector<dbus_int32_t>& values) {
    // libdbus takes the address of a pointer to the elements, hence the named local.
    const dbus_int32_t* data = values.data();
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "i", &array);
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_INT32, &data,
                                         static_cast<int>(values.size()));
    dbus_message_iter_close_container(&rule, &array);
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  };
  // The struct's fields come out as (aiia{ss}iaiiasib). A struct is opened without a signature,
  // while an array must state its element type up front, which is also what gives an empty one its
  // type.
  dbus_message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &rule);
  words(states);
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &dict);
  for (const auto& [name, value] : attributes) {
    const char* n = name.c_str();
    const char* v = value.c_str();
    // Each pair is an entry of its own, closed before the next is opened; until then the dict's
    // iterator must not be used for anything else.
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &n);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &v);
    dbus_message_iter_close_container(&dict, &entry);
  }
  dbus_message_iter_close_container(&rule, &dict);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  words(roles);
  // This list stays empty in every case, but it must be opened and closed all the same, or the
  // rule would have another signature.
  dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "s", &array);
  dbus_message_iter_close_container(&rule, &array);
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &all);
  dbus_bool_t invert = FALSE;
  dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
  dbus_message_iter_close_container(&iter, &rule);
  dbus_uint32_t sort = 1;
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &sort);
  // GetMatches has no such argument, so the tree number given for it is dropped. After the rule,
  // GetMatches carries "uib", GetMatchesFrom "uuib" and GetMatchesTo "uubib".
  if (member_name != "GetMatches") dbus_message_iter_append_basic(&iter, DBUS_TYPE_UINT32, &tree);
  if (member_name == "GetMatchesTo") {
    dbus_bool_t recurse = TRUE;
    dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &recurse);
  }
  dbus_int32_t count = 0;
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_INT32, &count);
  dbus_bool_t traverse = TRUE;
  dbus_message_iter_append_basic(&iter, DBUS_TYPE_BOOLEAN, &traverse);
  return call;
}

// Checks only whether a call is refused, not under which error name, unlike the test above.
TEST(A11yGuard, BoundsMatchRulesByWhatTheBridgeMakesOfThem) {
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* member;
    // Counted in 32-bit words, as is role_words: 2 stands for 64 bits.
    std::size_t state_words;
    Attributes attributes;
    std::size_t role_words;
    dbus_uint32_t tree;
    bool refused;
  };
  const Attributes plain = {{"xml-roles", "heading"}, {"level", "1:2:3"}};
  // One attribute of about 8 KiB, a long name with a value of nothing but colons. Its row has the
  // same 2 state and 5 role words as the accepted first row, so the attribute alone must bring the
  // refusal.
  const Attributes squared = {{std::string(4096, 'n'), std::string(4096, ':')}};
  // Two state words pass and three are refused; five role words pass and nine are refused; an
  // empty rule passes. Tree 2 passes and 3 does not. The row of 256 * 1024 state words makes an
  // array of 1 MiB. The last row has a tree number below the refused 3 but nine state words, so it
  // holds the guard to reading the rule behind the object path as well.
  const Case cases[] = {
      {"GetMatches", 2, plain, 5, 0, false},
      {"GetMatches", 0, {}, 0, 0, false},
      {"GetMatches", 3, {}, 0, 0, true},
      {"GetMatches", 2, {}, 9, 0, true},
      {"GetMatches", 256 * 1024, {}, 0, 0, true},
      {"GetMatches", 2, squared, 5, 0, true},
      {"GetMatchesFrom", 2, plain, 5, 2, false},
      {"GetMatchesFrom", 2, plain, 5, 3, true},
      {"GetMatchesFrom", 2, plain, 5, UINT32_MAX, true},
      {"GetMatchesTo", 2, plain, 5, 0, false},
      {"GetMatchesTo", 2, plain, 5, 3, true},
      {"GetMatchesTo", 9, plain, 5, 1, true},
  };
  for (const Case& c : cases) {
    DBusMessage* call = Matches(c.member, c.state_words, c.attributes, c.role_words, c.tree);
    const char* refusal = vx_guard::Refusal(call);
    EXPECT_EQ(refusal != nullptr, c.refused) << c.member << " states " << c.state_words << " roles "
                                             << c.role_words << " tree " << c.tree;
    // Released in each round, before the next message is built.
    dbus_message_unref(call);
  }
}

}  // namespace
