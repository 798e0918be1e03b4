// The answer to one X selection request for a selection the program owns, by the ICCCM's
// rules as GTK 3 gives them, worked out from numbers alone: the request's target and
// property, the (target, property) pairs of MULTIPLE as read from the requestor, and what
// the program holds. No display here, so that every answer is table-tested and fuzzed; the
// X side only reads the pairs, makes the writes and reports which of them failed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace forms::backend::selections {

// Xlib's Atom, and the items of a format-32 property as Xlib gives them.
using AtomId = unsigned long;
constexpr AtomId kNone = 0;

// The atoms of the names the answers use, as the X server numbers them.
struct Names {
  AtomId targets, timestamp, multiple, save_targets, atom_pair, atom, integer, null, utf8_string,
      compound_text, text, string, text_plain, text_plain_utf8;
};

// What the program holds of one selection.
struct Held {
  bool clipboard = false;   // the CLIPBOARD, else the PRIMARY
  unsigned long taken = 0;  // the server's time of the take, what TIMESTAMP answers
  std::string copied;       // FLTK's copy, byte for byte
  std::u32string shown;     // the same text as the field shows it
};

// COMPOUND_TEXT as Xlib writes the UTF-8 given for the locale: its type and bytes, or false
// where Xlib cannot write every character.
struct Encoded {
  AtomId type = kNone;
  std::string bytes;
};
using CompoundTextWriter = std::function<bool(const std::string& utf8, Encoded& out)>;

// MULTIPLE's list is read at most this long: a longer one is refused, not read in part.
constexpr std::size_t kMaxPairs = 1024;

// The requestor's property of pairs, as far as it was read.
struct PairList {
  bool read = false;  // false: it could not be read (no such property, window or atom)
  AtomId type = kNone;
  int format = 0;
  std::vector<unsigned long> items;  // format 32 only
  bool longer = false;               // more remained beyond 2 * kMaxPairs items
};

struct Request {
  AtomId target = kNone;
  AtomId property = kNone;  // as the request names it: None from the oldest requestors
  PairList pairs;           // MULTIPLE only
};

struct Limits {
  // The most one write may carry: one X request, as no incremental transfer is made. A
  // MULTIPLE's writes together carry no more either.
  std::size_t max_bytes = 0;
};

// One property written on the requestor's window.
struct Write {
  AtomId property = kNone, type = kNone;
  int format = 8;
  std::string bytes;                 // format 8
  std::vector<unsigned long> items;  // format 32
  bool operator==(const Write&) const = default;
};

struct Plan {
  std::vector<Write> writes;         // in this order
  std::vector<std::size_t> pair_of;  // MULTIPLE: the pair each write answers
  AtomId property = kNone;           // the answer's property if the writes succeed; None refuses
  std::optional<Write> pair_list;    // MULTIPLE: the pairs as answered, written back last
};

// The property the pairs are read from, or None where the request has none to read.
AtomId PairListProperty(AtomId target, AtomId property, const Names& names);

// The offered targets, in GTK's order.
std::vector<unsigned long> Targets(bool clipboard, const Names& names);

// One target converted, or nothing where it is refused.
std::optional<Write> Convert(AtomId target, AtomId property, const Held& held, const Names& names,
                             const Limits& limits, const CompoundTextWriter& compound_text);

Plan PlanAnswer(const Request& request, const Held& held, const Names& names, const Limits& limits,
                const CompoundTextWriter& compound_text);

// After the plan's writes, `written[i]` saying whether writes[i] succeeded: a failed pair
// names None, and a single conversion that failed is refused.
struct Settled {
  std::optional<Write> pair_list;  // to write back before answering; if that fails, refuse
  AtomId property = kNone;
};
Settled Settle(const Plan& plan, const std::vector<bool>& written);

}  // namespace forms::backend::selections
