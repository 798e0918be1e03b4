// The session bus's address as the program hands it to libdbus, each output checked with
// libdbus's own parser: it must never refuse what the program hands it.
#include "bus_address.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using forms::backend::a11y::kLongestBusAddress;
using forms::backend::a11y::UnixEntries;
using forms::backend::a11y::UnixPathAddress;

// What libdbus reads in an address: each entry's path ("" where it names none), or
// nothing where it refuses the address.
std::optional<std::vector<std::string>> LibdbusPaths(const std::string& address) {
  DBusError error;
  // libdbus requires an initialised error before it is passed in; freeing it at the end is then
  // right whether or not it was set.
  dbus_error_init(&error);
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  std::optional<std::vector<std::string>> paths;
  if (dbus_parse_address(address.c_str(), &entries, &count, &error)) {
    // An accepted address yields a vector, which keeps it apart from a refused one, where paths
    // stays without a value.
    paths.emplace();
    for (int i = 0; i < count; ++i) {
      // The value belongs to the entry, so it is copied into the vector before the entries are
      // freed. It is null for an entry without that key, such as one with only abstract.
      const char* path = dbus_address_entry_get_value(entries[i], "path");
      paths->push_back(path ? path : "");
    }
    dbus_address_entries_free(entries);
  }
  dbus_error_free(&error);
  return paths;
}

bool LibdbusParses(const std::string& address) { return LibdbusPaths(address).has_value(); }

struct AddressRow {
  const char* name;
  std::string given;
  std::string usable;
};

// An entry survives only if its transport is exactly unix, its keys, values and escapes are well
// formed, and a pair is left once guid is dropped. Entries are judged one by one, so a good one
// beside a bad one stays. The last two rows sit on the length limit: "unix:path=/" is 11
// characters, so limit - 11 letters reach it exactly, and one letter more empties the result.
const AddressRow kAddressRows[] = {
    {"Empty", "", ""},
    {"Path", "unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
    {"GuidLeftOut", "unix:path=/run/user/1000/bus,guid=0123456789abcdef0123456789abcdef",
     "unix:path=/run/user/1000/bus"},
    {"GuidFirst", "unix:guid=0123abcd,abstract=/tmp/dbus-Xy1", "unix:abstract=/tmp/dbus-Xy1"},
    {"OnlyAGuid", "unix:guid=0123abcd", ""},
    {"NoPairs", "unix:", ""},
    {"Tcp", "tcp:host=localhost,port=4711", ""},
    {"Autolaunch", "autolaunch:", ""},
    {"UnixAmongOthers", "tcp:host=h,port=1;unix:path=/a;autolaunch:;unix:abstract=b",
     "unix:path=/a;unix:abstract=b"},
    {"EveryUnixEntryInOrder", "unix:path=/a,guid=1f;unix:path=/b", "unix:path=/a;unix:path=/b"},
    {"StraySemicolons", ";;unix:path=/a;;", "unix:path=/a"},
    {"StrayCommas", "unix:,path=/a,,", "unix:path=/a"},
    {"TransportNamesAreCaseSensitive", "UNIX:path=/a", ""},
    {"PairWithoutEquals", "unix:path", ""},
    {"EmptyKey", "unix:=/a", ""},
    {"EmptyValue", "unix:path=", ""},
    {"KeyNotAWord", "unix:pa th=/a", ""},
    {"Escaped", "unix:path=/a%20b%2C", "unix:path=/a%20b%2C"},
    {"UnescapedSpace", "unix:path=/a b", ""},
    {"UnescapedColon", "unix:path=/a:b", ""},
    {"EscapeCutShort", "unix:path=/a%2", ""},
    {"EscapeNotHex", "unix:path=/a%zz", ""},
    {"ByteAbove127", "unix:path=/a\xff", ""},
    {"ABadEntrySpoilsOnlyItself", "unix:path=/a b;unix:path=/c", "unix:path=/c"},
    {"LongestAllowed", "unix:path=/" + std::string(kLongestBusAddress - 11, 'a'),
     "unix:path=/" + std::string(kLongestBusAddress - 11, 'a')},
    {"LongerRefused", "unix:path=/" + std::string(kLongestBusAddress - 10, 'a'), ""},
};

// GoogleTest finds this by the row's type and prints the name in a failure in place of the
// struct's bytes.
void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.name; }

class BusAddress : public testing::TestWithParam<AddressRow> {};

TEST_P(BusAddress, KeepsWhatReachesABusWithoutAWaitOrAStart) {
  const AddressRow& row = GetParam();
  std::string usable = UnixEntries(row.given);
  EXPECT_EQ(usable, row.usable);
  if (!usable.empty()) {
    EXPECT_TRUE(LibdbusParses(usable)) << usable;
  }
  EXPECT_EQ(UnixEntries(usable), usable);  // read again, nothing more goes
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BusAddress, testing::ValuesIn(kAddressRows),
                         [](const auto& row) { return std::string(row.param.name); });

struct PathRow {
  const char* name;
  std::string path;
  std::string address;
};

// Separators, spaces and bytes above 127 become % and two lower-case hex digits. The % itself is
// escaped too: left alone in d%e:f, it would be read as the start of an escape.
const PathRow kPathRows[] = {
    {"Plain", "/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
    {"Space", "/tmp/my dir/bus", "unix:path=/tmp/my%20dir/bus"},
    {"Utf8", "/tmp/\xc3\xa4/bus", "unix:path=/tmp/%c3%a4/bus"},
    {"Separators", "/a,b;c=d%e:f", "unix:path=/a%2cb%3bc%3dd%25e%3af"},
};

void PrintTo(const PathRow& row, std::ostream* os) { *os << row.name; }

class BusPathAddress : public testing::TestWithParam<PathRow> {};

TEST_P(BusPathAddress, EscapesAsLibdbusReadsIt) {
  const PathRow& row = GetParam();
  std::string address = UnixPathAddress(row.path);
  EXPECT_EQ(address, row.address);
  EXPECT_TRUE(LibdbusParses(address));
  EXPECT_EQ(UnixEntries(address), address);
  // libdbus reads back the very path.
  std::optional<std::vector<std::string>> paths = LibdbusPaths(address);
  // Both assertions end the test on failure: without a value or an element, front() below would
  // have nothing to read.
  ASSERT_TRUE(paths.has_value());
  ASSERT_EQ(paths->size(), 1u);
  EXPECT_EQ(paths->front(), row.path);
}

INSTANTIATE_TEST_SUITE_P(Table, BusPathAddress, testing::ValuesIn(kPathRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
