// The session bus's address as the program hands it to libdbus: only what reaches a bus
// without a wait or a start. Pure, so that it is table-tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace forms::backend::a11y {

// No session bus has a longer address: a unix socket's path is at most 107 bytes, thrice
// that escaped, and a list of a few such entries stays far below this.
inline constexpr std::size_t kLongestBusAddress = 4096;

// The unix entries of a D-Bus address list, in their order, each without its guid (so that
// a bus started again at the same place, under a guid of its own, is reached too); tcp
// would wait on a name lookup and a connect, autolaunch would start a bus. An entry that
// libdbus could not parse is left out, since one such entry makes it refuse the whole list.
// Empty when nothing is left, and for an address longer than kLongestBusAddress.
std::string UnixEntries(std::string_view address);

// The address of the unix socket at `path`, the path escaped as addresses escape values.
std::string UnixPathAddress(std::string_view path);

}  // namespace forms::backend::a11y
