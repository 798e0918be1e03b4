// libFuzzer over the answer to a selection request: the request's numbers, MULTIPLE's list
// of pairs as a requestor may write it (any type, format, length and atom), what the program
// holds and which writes fail. Whatever comes, the answer stays within its bounds and names
// None for each pair it did not write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "selection_answers.h"

using namespace forms::backend::selections;

namespace {

const Names kNames{10, 11, 12, 13, 14, 4, 19, 15, 16, 17, 18, 31, 20, 21};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
  uint8_t Byte() { return at_ < end_ ? *at_++ : 0; }
  unsigned Two() { return Byte() | Byte() << 8; }
  // An atom: mostly one of the answers' own or a property, now and then anything at all.
  AtomId Atom() {
    const uint8_t pick = Byte();
    if (pick < 0xf0) return pick % 24;  // 0 (None), the names, and properties 22, 23
    unsigned long raw = 0;
    for (int i = 0; i < 8; ++i) raw = raw << 8 | Byte();
    return raw;
  }
  std::string Rest() { return std::string(at_, end_); }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t flags = in.Byte();
  Request request;
  request.target = flags & 1 ? kNames.multiple : in.Atom();
  request.property = in.Atom();
  request.pairs.read = flags & 2;
  request.pairs.type = flags & 4 ? kNames.atom_pair : in.Atom();
  request.pairs.format = flags & 8 ? 32 : in.Byte();
  request.pairs.longer = (flags & 0x30) == 0x30;
  const unsigned items = in.Two() % (2 * kMaxPairs + 4);
  for (unsigned i = 0; i < items; ++i) request.pairs.items.push_back(in.Atom());
  const Limits limits{in.Two()};
  const uint8_t fails = in.Byte();  // which writes fail: every n-th, none for 0
  Held held;
  held.clipboard = flags & 0x40;
  held.taken = in.Two();
  held.copied = in.Rest();
  // The shown text from the same bytes, four at a time, so that any code point comes.
  for (size_t i = 0; i + 4 <= held.copied.size(); i += 4)
    held.shown += static_cast<char32_t>(
        static_cast<uint8_t>(held.copied[i]) | static_cast<uint8_t>(held.copied[i + 1]) << 8 |
        static_cast<uint8_t>(held.copied[i + 2]) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(held.copied[i + 3])) << 24);
  // Xlib's COMPOUND_TEXT stands in as a copy of its input that fails now and then.
  const bool compound_fails = flags & 0x80;
  const auto compound = [&](const std::string& utf8, Encoded& out) {
    if (compound_fails) return false;
    out = {kNames.compound_text, utf8};
    return true;
  };

  const Plan plan = PlanAnswer(request, held, kNames, limits, compound);
  std::size_t total = 0;
  for (const Write& write : plan.writes) {
    Check(write.property != kNone);
    Check(write.format == 8 || write.format == 32);
    Check(write.format == 32 ? write.bytes.empty() : write.items.empty());
    total += write.format == 32 ? write.items.size() * 4 : write.bytes.size();
  }
  Check(total <= limits.max_bytes);
  Check(plan.writes.size() <= kMaxPairs);
  if (plan.property == kNone) Check(plan.writes.empty() && !plan.pair_list);

  std::vector<bool> written;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) written.push_back(!fails || i % fails != 0);
  const Settled settled = Settle(plan, written);
  if (!plan.pair_list) {
    Check(plan.writes.size() <= 1);
    Check(!settled.pair_list);
    Check(settled.property == (plan.writes.size() == 1 && written[0] ? plan.property : kNone));
    return 0;
  }
  // MULTIPLE: the list goes back pair for pair, each property as asked or None, and every
  // pair not written successfully names None.
  Check(request.target == kNames.multiple && settled.pair_list);
  const auto& answered = settled.pair_list->items;
  Check(answered.size() == request.pairs.items.size() && answered.size() % 2 == 0);
  std::vector<bool> done(answered.size() / 2, false);
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    Check(plan.pair_of[i] < done.size());
    Check(plan.writes[i].property == (request.pairs.items[2 * plan.pair_of[i] + 1] & 0xffffffffUL));
    done[plan.pair_of[i]] = written[i];
  }
  for (std::size_t pair = 0; pair < done.size(); ++pair) {
    Check(answered[2 * pair] == (request.pairs.items[2 * pair] & 0xffffffffUL));
    Check(answered[2 * pair + 1] ==
          (done[pair] ? request.pairs.items[2 * pair + 1] & 0xffffffffUL : kNone));
  }
  return 0;
}
