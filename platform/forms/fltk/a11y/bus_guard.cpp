// The guard on the accessibility bus: one table of the calls whose numbers the bridge trusts.
#include "bus_guard.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text_query.h"

namespace vx_guard {
namespace {

constexpr char kText[] = "org.a11y.atspi.Text";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kImage[] = "org.a11y.atspi.Image";
constexpr char kCollection[] = "org.a11y.atspi.Collection";
constexpr char kApplication[] = "org.a11y.atspi.Application";

// The match rule a Collection call starts with: states, their match type, attributes, their
// match type, roles, their match type, interfaces, their match type, invert.
#define VX_MATCH_RULE "(aiia{ss}iaiiasib)"

// kRange: the first two arguments are a range ATK takes (0 <= start < end). kNotServed: a
// call the window has no use for and the bridge serves to its cost, whatever the arguments.
enum class Check { kNone, kRange, kMatchRule, kNotServed };

// An unsigned argument (by its place among the call's arguments) and its largest value.
struct Limit {
  int argument;
  std::uint32_t last;
};

struct Rule {
  const char* interface;
  const char* member;
  const char* signature;  // a call of another signature is the bridge's to refuse
  Limit limits[3];
  Check check;
};

using vx_text::kLastBoundary;
using vx_text::kLastClip;
using vx_text::kLastCoords;
using vx_text::kLastGranularity;
using vx_text::kLastScroll;
constexpr Limit kNo = {-1, 0};

// at-spi2-atk asserts on a granularity beyond paragraph; ATK hands every other number to
// the toolkit as an enumeration it was never meant to hold.
const Rule kRules[] = {
    {kText, "GetStringAtOffset", "iu", {{1, kLastGranularity}, kNo, kNo}, Check::kNone},
    {kText, "GetTextAtOffset", "iu", {{1, kLastBoundary}, kNo, kNo}, Check::kNone},
    {kText, "GetTextBeforeOffset", "iu", {{1, kLastBoundary}, kNo, kNo}, Check::kNone},
    {kText, "GetTextAfterOffset", "iu", {{1, kLastBoundary}, kNo, kNo}, Check::kNone},
    {kText, "GetCharacterExtents", "iu", {{1, kLastCoords}, kNo, kNo}, Check::kNone},
    {kText, "GetOffsetAtPoint", "iiu", {{2, kLastCoords}, kNo, kNo}, Check::kNone},
    {kText, "GetRangeExtents", "iiu", {{2, kLastCoords}, kNo, kNo}, Check::kRange},
    {kText,
     "GetBoundedRanges",
     "iiiiuuu",
     {{4, kLastCoords}, {5, kLastClip}, {6, kLastClip}},
     Check::kNone},
    {kText, "ScrollSubstringTo", "iiu", {{2, kLastScroll}, kNo, kNo}, Check::kNone},
    {kText, "ScrollSubstringToPoint", "iiuii", {{2, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "Contains", "iiu", {{2, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "GetAccessibleAtPoint", "iiu", {{2, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "GetExtents", "u", {{0, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "GetPosition", "u", {{0, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "SetExtents", "iiiiu", {{4, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "SetPosition", "iiu", {{2, kLastCoords}, kNo, kNo}, Check::kNone},
    {kComponent, "ScrollTo", "u", {{0, kLastScroll}, kNo, kNo}, Check::kNone},
    {kComponent, "ScrollToPoint", "uii", {{0, kLastCoords}, kNo, kNo}, Check::kNone},
    {kImage, "GetImageExtents", "u", {{0, kLastCoords}, kNo, kNo}, Check::kNone},
    {kImage, "GetImagePosition", "u", {{0, kLastCoords}, kNo, kNo}, Check::kNone},
    // Made by no client library; the bridge leaks the rule and the names it reads.
    {kCollection, "GetTree", "", {kNo, kNo, kNo}, Check::kNotServed},
    // Only a socket in another program embeds a plug, and the window has none: the bridge
    // would ask the caller for the object's place from then on, waiting on the window.
    {"org.a11y.atspi.Socket", "Embedded", "", {kNo, kNo, kNo}, Check::kNotServed},
    {kCollection, "GetMatches", VX_MATCH_RULE "uib", {kNo, kNo, kNo}, Check::kMatchRule},
    // The tree's three kinds (children, siblings, in order); the bridge never answers another.
    {kCollection, "GetMatchesTo", "o" VX_MATCH_RULE "uubib", {{3, 2}, kNo, kNo}, Check::kMatchRule},
    {kCollection,
     "GetMatchesFrom",
     "o" VX_MATCH_RULE "uuib",
     {{3, 2}, kNo, kNo},
     Check::kMatchRule},
};

// The bridge turns each set bit of a state or role array into an int, and each piece of an
// attribute's value (split at ':') into a copy of its name: bounded here by what AT-SPI
// defines (64 states, under 160 roles) and by a match rule no screen reader comes near.
constexpr int kStateWords = 2;
constexpr int kRoleWords = 8;
constexpr std::int64_t kAttributeBytes = 64 * 1024;

bool BitArrayFits(DBusMessageIter* array, int words) {
  DBusMessageIter items;
  dbus_message_iter_recurse(array, &items);
  const void* data = nullptr;
  int count = 0;
  dbus_message_iter_get_fixed_array(&items, &data, &count);
  return count <= words;
}

bool AttributesFit(DBusMessageIter* dict) {
  DBusMessageIter entries;
  dbus_message_iter_recurse(dict, &entries);
  std::int64_t cost = 0;
  for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entries)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&entries, &entry);
    const char* name = nullptr;
    const char* value = nullptr;
    dbus_message_iter_get_basic(&entry, &name);
    dbus_message_iter_next(&entry);
    dbus_message_iter_get_basic(&entry, &value);
    std::int64_t name_bytes = static_cast<std::int64_t>(std::strlen(name)) + 1;
    std::int64_t value_bytes = static_cast<std::int64_t>(std::strlen(value)) + 1;
    std::int64_t pieces = 1;
    for (const char* p = value; *p; ++p) pieces += *p == ':';
    cost += pieces * (name_bytes + 64) + value_bytes;
    if (cost > kAttributeBytes) return false;
  }
  return true;
}

// The iterator stands on the match rule (the signature has been checked).
bool MatchRuleFits(DBusMessageIter* rule) {
  DBusMessageIter field;
  dbus_message_iter_recurse(rule, &field);
  if (!BitArrayFits(&field, kStateWords)) return false;
  dbus_message_iter_next(&field);  // their match type
  dbus_message_iter_next(&field);
  if (!AttributesFit(&field)) return false;
  dbus_message_iter_next(&field);  // their match type
  dbus_message_iter_next(&field);
  return BitArrayFits(&field, kRoleWords);
}

const Rule* RuleFor(DBusMessage* call) {
  const char* interface = dbus_message_get_interface(call);
  const char* member = dbus_message_get_member(call);
  if (!interface || !member) return nullptr;
  for (const Rule& rule : kRules)
    if (!std::strcmp(rule.interface, interface) && !std::strcmp(rule.member, member)) return &rule;
  return nullptr;
}

}  // namespace

const char* Refusal(DBusMessage* call) {
  const Rule* rule = RuleFor(call);
  if (rule && rule->check == Check::kNotServed) return DBUS_ERROR_NOT_SUPPORTED;
  if (!rule || std::strcmp(dbus_message_get_signature(call), rule->signature) != 0) return nullptr;
  DBusMessageIter argument;
  if (!dbus_message_iter_init(call, &argument)) return nullptr;
  if (rule->check == Check::kRange) {
    dbus_int32_t start = 0, end = 0;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                          DBUS_TYPE_INVALID);
    if (start < 0 || start >= end) return DBUS_ERROR_INVALID_ARGS;
  }
  for (int i = 0;; ++i) {
    for (const Limit& limit : rule->limits) {
      if (limit.argument != i) continue;
      dbus_uint32_t value = 0;
      dbus_message_iter_get_basic(&argument, &value);
      if (value > limit.last) return DBUS_ERROR_INVALID_ARGS;
    }
    if (rule->check == Check::kMatchRule &&
        dbus_message_iter_get_arg_type(&argument) == DBUS_TYPE_STRUCT && !MatchRuleFits(&argument))
      return DBUS_ERROR_INVALID_ARGS;
    if (!dbus_message_iter_next(&argument)) return nullptr;
  }
}

namespace {

DBusHandlerResult Filter(DBusConnection* bus, DBusMessage* message, void*) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessage* reply = nullptr;
  if (const char* refusal = Refusal(message)) {
    reply = dbus_message_new_error(message, refusal,
                                   refusal == std::string_view(DBUS_ERROR_NOT_SUPPORTED)
                                       ? "not served"
                                       : "argument outside the interface's range");
  } else if (dbus_message_is_method_call(message, kApplication, "GetApplicationBusAddress")) {
    // No connection of its own for any client: the bridge would serve one that this guard
    // never sees. The answer is the bridge's own when it hands out none.
    reply = dbus_message_new_method_return(message);
    const char* none = "";
    if (reply) dbus_message_append_args(reply, DBUS_TYPE_STRING, &none, DBUS_TYPE_INVALID);
  } else {
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
  if (reply && !dbus_message_get_no_reply(message)) dbus_connection_send(bus, reply, nullptr);
  if (reply) dbus_message_unref(reply);
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace

bool Watch(DBusConnection* bus) {
  return bus && dbus_connection_add_filter(bus, Filter, nullptr, nullptr);
}

void Unwatch(DBusConnection* bus) {
  if (bus) dbus_connection_remove_filter(bus, Filter, nullptr);
}

}  // namespace vx_guard
