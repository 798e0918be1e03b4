// The answers to selection requests, pure: see selection_answers.h.
#include "selection_answers.h"

#include "text_targets.h"

namespace forms::backend::selections {
namespace {

// A format-32 item carries 32 bits on the wire, whatever Xlib's long holds above them.
constexpr unsigned long kItemBits = 0xffffffffUL;

std::size_t Size(const Write& write) {
  return write.format == 32 ? write.items.size() * 4 : write.bytes.size();
}

Write Bytes(AtomId property, AtomId type, std::string bytes) {
  Write write{property, type, 8, std::move(bytes), {}};
  return write;
}

Write Items(AtomId property, AtomId type, std::vector<unsigned long> items) {
  Write write{property, type, 32, {}, std::move(items)};
  return write;
}

}  // namespace

AtomId PairListProperty(AtomId target, AtomId property, const Names& names) {
  return target == names.multiple ? property : kNone;
}

std::vector<unsigned long> Targets(bool clipboard, const Names& n) {
  std::vector<unsigned long> offered = {n.timestamp, n.targets, n.multiple};
  // The clipboard manager's target, which GTK names for the clipboard alone.
  if (clipboard) offered.push_back(n.save_targets);
  offered.insert(offered.end(), {n.utf8_string, n.compound_text, n.text, n.string,
                                 n.text_plain_utf8, n.text_plain});
  return offered;
}

std::optional<Write> Convert(AtomId target, AtomId property, const Held& held, const Names& n,
                             const Limits& limits, const CompoundTextWriter& compound_text) {
  if (target == kNone || property == kNone) return std::nullopt;
  std::optional<Write> write;
  if (target == n.targets) {
    write = Items(property, n.atom, Targets(held.clipboard, n));
  } else if (target == n.timestamp) {
    write = Items(property, n.integer, {held.taken & kItemBits});
  } else if (target == n.save_targets) {
    write = Items(property, n.null, {});
  } else if (target == n.utf8_string) {
    write = Bytes(property, target, held.copied);
  } else if (target == n.string) {
    write = Bytes(property, target, Latin1(held.shown));
  } else if (target == n.compound_text || target == n.text) {
    Encoded encoded;
    if (compound_text && compound_text(CompoundTextSource(held.shown), encoded))
      write = Bytes(property, encoded.type, std::move(encoded.bytes));
    else if (target == n.text)  // as GTK does where Xlib cannot write it all
      write = Bytes(property, n.string, Latin1(held.shown));
  } else if (target == n.text_plain_utf8) {
    write = Bytes(property, target, PlainUtf8(held.copied));
  } else if (target == n.text_plain) {
    write = Bytes(property, target, PlainAscii(held.shown));
  }
  // No incremental transfer: a text too long for one request is refused rather than sent in
  // part.
  if (write && Size(*write) > limits.max_bytes) return std::nullopt;
  return write;
}

Plan PlanAnswer(const Request& request, const Held& held, const Names& n, const Limits& limits,
                const CompoundTextWriter& compound_text) {
  Plan plan;
  if (request.target != n.multiple) {
    // A requestor of the oldest kind names no property: the target is the property.
    const AtomId property = request.property != kNone ? request.property : request.target;
    if (auto write = Convert(request.target, property, held, n, limits, compound_text)) {
      plan.writes.push_back(std::move(*write));
      plan.property = property;
    }
    return plan;
  }
  // MULTIPLE: the pairs in a property of type ATOM_PAIR, format 32, whole and even.
  const PairList& list = request.pairs;
  if (request.property == kNone || !list.read || list.type != n.atom_pair || list.format != 32 ||
      list.longer || list.items.size() > 2 * kMaxPairs || list.items.size() % 2 != 0)
    return plan;
  std::vector<unsigned long> pairs;
  pairs.reserve(list.items.size());
  for (unsigned long item : list.items) pairs.push_back(item & kItemBits);

  // Each target converted once however often it is asked for, and the writes together no
  // larger than one request.
  std::vector<std::pair<AtomId, std::optional<Write>>> converted;
  std::size_t budget = limits.max_bytes;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const AtomId target = pairs[i];
    const AtomId property = pairs[i + 1];
    // MULTIPLE inside MULTIPLE is refused, as is a pair that would write over the list.
    if (property == kNone || target == n.multiple || property == request.property) {
      pairs[i + 1] = kNone;
      continue;
    }
    const std::optional<Write>* done = nullptr;
    for (const auto& [t, w] : converted)
      if (t == target) done = &w;
    if (!done) {
      converted.emplace_back(target, Convert(target, property, held, n, limits, compound_text));
      done = &converted.back().second;
    }
    if (!*done || Size(**done) > budget) {
      pairs[i + 1] = kNone;
      continue;
    }
    budget -= Size(**done);
    Write write = **done;
    write.property = property;
    plan.writes.push_back(std::move(write));
    plan.pair_of.push_back(i / 2);
  }
  plan.pair_list = Items(request.property, n.atom_pair, std::move(pairs));
  plan.property = request.property;
  return plan;
}

Settled Settle(const Plan& plan, const std::vector<bool>& written) {
  Settled settled;
  if (!plan.pair_list) {
    const bool done = plan.writes.size() == 1 && !written.empty() && written[0];
    settled.property = done ? plan.property : kNone;
    return settled;
  }
  settled.pair_list = plan.pair_list;
  auto& pairs = settled.pair_list->items;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const std::size_t at = 2 * plan.pair_of[i] + 1;
    if ((i >= written.size() || !written[i]) && at < pairs.size()) pairs[at] = kNone;
  }
  settled.property = plan.property;
  return settled;
}

}  // namespace forms::backend::selections
