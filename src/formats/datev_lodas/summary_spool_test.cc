// A file's data goes to its group's summary while the file is read: in memory
// up to a budget, then into a spool file of the group's own or into the shared
// overflow file. Whatever way the data takes, and however the reads are cut,
// the summaries are the same; a read that fails part-way takes back what its
// file sent, a disk that fills up fails that group at its turn, and no spool
// file is left behind.

#include "formats/datev_lodas/summary_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/datev_lodas/datev_lodas.h"
#include "formats/format_converter.h"
#include "testing/bytes_equal.h"
#include "testing/fake_file_system.h"

namespace converter::formats::datev_lodas {
namespace {

using platform::IoError;
using testing::FaultInjectingFileSystem;
using testing::InMemoryFileSystem;
using testing::Operation;

struct Storage {
  const char* name;
  SpoolLimits limits;
};

/// Every way the data can take to its summary.
std::vector<Storage> storages() {
  const SpoolLimits memory;
  SpoolLimits own;  // every piece goes at once to the group's own spool file
  own.memory_budget = 0;
  own.group_buffer = 0;
  own.direct_write = 1;
  SpoolLimits overflow = own;  // every group shares the overflow file
  overflow.max_group_files = 0;
  SpoolLimits mixed;  // pieces gathered in memory, one own file, the rest overflow
  mixed.memory_budget = 20;
  mixed.group_buffer = 7;
  mixed.direct_write = 11;
  mixed.max_group_files = 1;
  // A group's own file opened only once a few pieces of a file have come,
  // when the piece that held the file's header is gone.
  SpoolLimits late;
  late.group_buffer = 100;
  return {{"memory", memory},
          {"own files", own},
          {"overflow", overflow},
          {"mixed", mixed},
          {"own file opened late", late}};
}

std::string lodas_file(const std::string& numbers, const std::string& data) {
  return "[Allgemein]\r\n" + numbers + "\r\n[Bewegungsdaten]\r\n" + data;
}

std::string many_lines() {
  std::string data;
  for (int i = 0; i < 40; ++i) data += "line " + std::to_string(i) + ";10;1\r\n";
  return data;
}

/// Parses `files` in order on `fs` and writes the summaries; returns every
/// entry of the working directory but the inputs, with its content.
std::map<std::string, std::string> convert(platform::FileSystem& fs,
                                           const InMemoryFileSystem& memory,
                                           const std::vector<std::string>& files,
                                           const SpoolLimits& limits) {
  DatevLodas lodas(fs, HashKey{1, 2}, limits);
  for (const std::string& file : files) static_cast<void>(lodas.parse_file("in/" + file));
  EXPECT_EQ(lodas.write_files(), std::nullopt);
  std::map<std::string, std::string> out;
  for (const std::string& name : memory.names(".")) {
    if (name != "in") out[name] = memory.content(name).value_or("(no file)");
  }
  return out;
}

TEST(SummarySpoolTest, SummariesAreTheSameWhateverTheWayAndTheReadSteps) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"a.csv", lodas_file("BeraterNr=1;MandantenNr=2", "a1\r\na2\r\n")},
      {"b.csv", lodas_file("BeraterNr=1;MandantenNr=2", "b1\r\n[Hinweisdaten]\r\nnote")},
      {"c.csv", lodas_file("BeraterNr=3;MandantenNr=4", "c1\nc2")},
      // The numbers only in the data: the group is known only at the end.
      {"d.csv", "[Bewegungsdaten]\r\n\r\nBeraterNr=1;MandantenNr=2;d1\r\n"},
      // One number in front of the marker, the other only in the data.
      {"j.csv", "BeraterNr=7\r\n[Bewegungsdaten]\r\nMandantenNr=8;j1\r\n"},
      {"k.csv", "MandantenNr=10\n[Bewegungsdaten]\nBeraterNr=9;k1\n"},
      {"e.csv", lodas_file("BeraterNr=1;MandantenNr=2", "e1\r\n")},
      // A marker followed by a blank is none; the data follows the next one.
      {"f.csv", "BeraterNr=3 MandantenNr=4\n[Bewegungsdaten] \n[Bewegungsdaten]\n\n\nf1\n"},
      {"g.csv", "BeraterNr=3 MandantenNr=4\n[Bewegungsdaten]"},  // fails: no line break
      {"h.csv", lodas_file("BeraterNr=1;MandantenNr=2", "")},
      {"i.csv", lodas_file("BeraterNr=5;MandantenNr=6", std::string(3000, 'x') + "\r\n")},
      // Many lines: the group's data goes out while later pieces are read.
      {"l.csv", lodas_file("BeraterNr=11;MandantenNr=12", many_lines())},
  };
  const std::map<std::string, std::string> expected = {
      {"Zusammenfassung_1_2.csv",
       lodas_file("BeraterNr=1;MandantenNr=2",
                  "a1\r\na2\r\nb1\r\n[Hinweisdaten]\r\nnote\r\n[Bewegungsdaten]\r\ne1\r\n")},
      {"Zusammenfassung_3_4.csv",
       "[Allgemein]\r\nBeraterNr=3;MandantenNr=4\r\n[Bewegungsdaten]\r\nc1\nc2"},
      {"Zusammenfassung_1_2_2.csv", "[Bewegungsdaten]\r\nBeraterNr=1;MandantenNr=2;d1\r\n"},
      {"Zusammenfassung_3_4_2.csv",
       "BeraterNr=3 MandantenNr=4\n[Bewegungsdaten] \n[Bewegungsdaten]\r\nf1\n"},
      {"Zusammenfassung_5_6.csv",
       lodas_file("BeraterNr=5;MandantenNr=6", std::string(3000, 'x') + "\r\n")},
      {"Zusammenfassung_7_8.csv", "BeraterNr=7\r\n[Bewegungsdaten]\r\nMandantenNr=8;j1\r\n"},
      {"Zusammenfassung_9_10.csv", "MandantenNr=10\n[Bewegungsdaten]\r\nBeraterNr=9;k1\n"},
      {"Zusammenfassung_11_12.csv", lodas_file("BeraterNr=11;MandantenNr=12", many_lines())},
  };
  std::vector<std::string> names;
  for (const auto& [name, content] : inputs) names.push_back(name);
  for (const Storage& storage : storages()) {
    // Reads cut at every small size (the marker, its line break and the
    // numbers cut anywhere), larger than a header but not a whole file, and whole.
    for (const std::size_t step : {1, 2, 3, 5, 16, 17, 19, 64, 0}) {
      SCOPED_TRACE(std::string(storage.name) + ", reads of " + std::to_string(step));
      InMemoryFileSystem memory;
      for (const auto& [name, content] : inputs) memory.add_file("in/" + name, content);
      memory.set_read_step(step);
      EXPECT_EQ(convert(memory, memory, names, storage.limits), expected);
    }
  }
}

// Memory must not grow with the input: after each file, what waits in memory
// is within the budget, however many files and groups came before. The limit
// of all groups together holds it down, and so, where the budget is large,
// does each group's own limit.
TEST(SummarySpoolTest, MemoryStaysWithinTheBudget) {
  constexpr int kGroups = 10;
  struct Case {
    const char* name;
    std::size_t memory_budget;
    std::size_t group_buffer;
    std::size_t most_pending;
  };
  const SpoolLimits defaults;
  const Case cases[] = {
      {"all groups together", 200, defaults.group_buffer, 200},
      {"each group", defaults.memory_budget, 20, kGroups * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpoolLimits limits;
    limits.memory_budget = c.memory_budget;
    limits.group_buffer = c.group_buffer;
    limits.max_group_files = 3;  // the other groups share the overflow file
    InMemoryFileSystem memory;
    DatevLodas lodas(memory, HashKey{1, 2}, limits);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 300; ++i) {
      const std::string numbers = "BeraterNr=1;MandantenNr=" + std::to_string(i % kGroups);
      const std::string data = "line " + std::to_string(i) + "\r\n";
      memory.add_file("in/" + std::to_string(i) + ".csv", lodas_file(numbers, data));
      ASSERT_EQ(lodas.parse_file("in/" + std::to_string(i) + ".csv"), std::nullopt);
      EXPECT_LE(lodas.spool().pending_bytes(), c.most_pending) << i;
      expected["Zusammenfassung_1_" + std::to_string(i % kGroups) + ".csv"] += data;
    }
    ASSERT_EQ(lodas.write_files(), std::nullopt);
    for (int g = 0; g < kGroups; ++g) {
      const std::string name = "Zusammenfassung_1_" + std::to_string(g) + ".csv";
      EXPECT_BYTES_EQ(memory.content(name),
                      lodas_file("BeraterNr=1;MandantenNr=" + std::to_string(g), expected[name]));
    }
  }
}

TEST(SummarySpoolTest, ReadErrorPartWayTakesBackWhatTheFileSent) {
  const std::string first = lodas_file("BeraterNr=1;MandantenNr=2", "first\r\n");
  const std::string second =
      lodas_file("BeraterNr=1;MandantenNr=2", "second\r\n[Hinweisdaten]\r\n");
  const std::string other = lodas_file("BeraterNr=3;MandantenNr=4", "other\r\n");
  for (const Storage& storage : storages()) {
    // The group has data already (b.csv fails), or the failing file would
    // have made a new group (c.csv fails).
    for (const std::string failing : {"b.csv", "c.csv"}) {
      SCOPED_TRACE(std::string(storage.name) + ", " + failing + " fails");
      InMemoryFileSystem memory;
      memory.add_file("in/a.csv", first);
      memory.add_file("in/b.csv", second);
      memory.add_file("in/c.csv", other);
      memory.add_file("in/d.csv", first);
      memory.set_read_step(10);
      FaultInjectingFileSystem fs(memory);
      // The first reads pass: the group is known and part of the data sent.
      fs.fail(Operation::kRead, "in/" + failing, IoError::from_os(EIO), 1, 6);
      DatevLodas lodas(fs, HashKey{1, 2}, storage.limits);
      for (const std::string name : {"a.csv", "b.csv", "c.csv", "d.csv"}) {
        FormatResult result = lodas.parse_file("in/" + name);
        ASSERT_EQ(result.has_value(), name == failing) << name;
        if (result) {
          EXPECT_EQ(*result->io(), IoError::from_os(EIO));
        }
      }
      std::map<std::string, std::uint64_t> entries;
      for (const auto& [key, group] : lodas.groups()) {
        entries[key.beraternummer] = count_entries(group);
      }
      ASSERT_EQ(lodas.write_files(), std::nullopt);
      if (failing == "b.csv") {
        EXPECT_EQ(entries, (std::map<std::string, std::uint64_t>{{"1", 2}, {"3", 1}}));
        EXPECT_BYTES_EQ(memory.content("Zusammenfassung_1_2.csv"),
                        lodas_file("BeraterNr=1;MandantenNr=2", "first\r\nfirst\r\n"));
        EXPECT_BYTES_EQ(memory.content("Zusammenfassung_3_4.csv"), other);
      } else {
        EXPECT_EQ(entries, (std::map<std::string, std::uint64_t>{{"1", 4}}));
        EXPECT_BYTES_EQ(
            memory.content("Zusammenfassung_1_2.csv"),
            lodas_file("BeraterNr=1;MandantenNr=2",
                       "first\r\nsecond\r\n[Hinweisdaten]\r\n[Bewegungsdaten]\r\nfirst\r\n"));
        EXPECT_EQ(memory.content("Zusammenfassung_3_4.csv"), std::nullopt);
      }
      EXPECT_EQ(fs.open_spool_files(), 0u);
    }
  }
}

// The line break or marker line in front of a file's data goes with that
// file: when the file fails part-way, the summary is as if it never came,
// whatever the data before it ended in.
TEST(SummarySpoolTest, FailedFileTakesBackTheSeparatorInFrontOfItsData) {
  const std::string numbers = "BeraterNr=1;MandantenNr=2";
  // Long enough that the group is known and some data is sent before the
  // read that fails.
  const std::string failing = lodas_file(numbers, "second 1\r\nsecond 2\r\nsecond 3\r\n");
  const std::string last = lodas_file(numbers, "third\r\n");
  const struct {
    const char* name;
    std::string earlier_data;
  } cases[] = {
      {"open line", "first"},
      {"CR LF", "first\r\n"},
      {"LF", "first\n"},
      {"notes", "first\r\n[Hinweisdaten]\r\n"},
  };
  for (const Storage& storage : storages()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(storage.name) + ", earlier data ends in " + c.name);
      InMemoryFileSystem without;
      without.add_file("in/a.csv", lodas_file(numbers, c.earlier_data));
      without.add_file("in/c.csv", last);
      const auto expected = convert(without, without, {"a.csv", "c.csv"}, storage.limits);
      ASSERT_EQ(expected.size(), 1u);

      InMemoryFileSystem memory;
      memory.add_file("in/a.csv", lodas_file(numbers, c.earlier_data));
      memory.add_file("in/b.csv", failing);
      memory.add_file("in/c.csv", last);
      memory.set_read_step(10);
      FaultInjectingFileSystem fs(memory);
      // Six reads of ten bytes: the header, the marker line and the first
      // bytes of the data, which follow the separator.
      fs.fail(Operation::kRead, "in/b.csv", IoError::from_os(EIO), 1, 6);
      EXPECT_EQ(convert(fs, memory, {"a.csv", "b.csv", "c.csv"}, storage.limits), expected);
      EXPECT_EQ(fs.open_spool_files(), 0u);
    }
  }
}

// The caller flushes every group once the block may not take the next piece
// that waits in memory (one below direct_write bytes): not while it still
// would, to the byte.
TEST(SummarySpoolTest, OverBudgetOnceTheNextPieceMightNotFit) {
  SpoolLimits limits;
  limits.memory_budget = 64;
  limits.group_buffer = 1024;
  limits.direct_write = 16;
  const std::string header = "header\r\n";
  InMemoryFileSystem memory;
  SummarySpool spool(memory, limits);
  GroupSpool group;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(spool.over_budget()) << i;
    spool.append(group, header, std::string(12, 'a'));
  }
  // 48 bytes wait; a piece of up to 15 bytes more still fits, with room to spare.
  EXPECT_EQ(spool.pending_bytes(), 48u);
  EXPECT_FALSE(spool.over_budget());
  spool.append(group, header, "b");
  EXPECT_TRUE(spool.over_budget());
  spool.flush(group, header);
  EXPECT_EQ(spool.pending_bytes(), 0u);
  EXPECT_FALSE(spool.over_budget());
}

// The block of memory for pending data is used to its last byte and never
// past it: pieces that fill it exactly wait in it, one byte more goes out
// (with everything that waited). AddressSanitizer sees a write past the
// block; the pending count sees the overrun, and a piece sent out too early,
// in any build.
TEST(SummarySpoolTest, PendingDataFillsTheMemoryExactlyAndNeverMore) {
  SpoolLimits limits;
  limits.memory_budget = 64;
  limits.group_buffer = 1024;  // only the block decides
  limits.direct_write = 1024;  // no piece goes out at once for its size
  const std::string header = "header\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    /// The bytes waiting in memory after each piece.
    std::vector<std::size_t> pending;
  };
  const Case cases[] = {
      {"one piece fills it", {std::string(64, 'a')}, {64}},
      {"one piece, one byte more", {std::string(65, 'a')}, {0}},
      {"pieces and a separator fill it",
       {std::string(30, 'b'), "\r\n", std::string(32, 'c'), "d", std::string(40, 'e')},
       {30, 32, 64, 0, 40}},
      {"pieces and a separator, one byte more",
       {std::string(30, 'b'), "\r\n", std::string(33, 'c'), "d", std::string(40, 'e')},
       {30, 32, 0, 1, 41}},
      {"the last byte by itself",
       {std::string(63, 'f'), "g", "h", std::string(64, 'i')},
       {63, 64, 0, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryFileSystem memory;
    SummarySpool spool(memory, limits);
    GroupSpool group;
    std::string expected;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      spool.append(group, header, c.pieces[i]);
      expected += c.pieces[i];
      EXPECT_EQ(spool.pending_bytes(), c.pending[i]) << "after piece " << i;
      EXPECT_EQ(group.size(), expected.size());
    }
    ASSERT_EQ(spool.publish(group, header, "out.csv"), std::nullopt);
    EXPECT_BYTES_EQ(memory.content("out.csv"), header + std::string(kMarkerLine) + expected);
  }
}

TEST(SummarySpoolTest, DiskFullWhileReadingFailsThatGroupAtItsTurn) {
  const IoError full = IoError::from_os(ENOSPC);
  SpoolLimits limits;  // each file's data goes out at once, to a file of its group's own
  limits.memory_budget = 0;
  limits.group_buffer = 0;
  limits.direct_write = 1;
  struct Case {
    const char* name;
    std::size_t max_group_files;
    int writes_before;  // group 1's writes, and group 2's before the failing one
  };
  // Group 1 writes its header and its data to a file of its own, or its data
  // to the overflow file; then one of group 2's writes fails.
  const Case cases[] = {
      {"own file, header", 64, 2},
      {"own file, data", 64, 3},
      {"overflow file", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    limits.max_group_files = c.max_group_files;
    InMemoryFileSystem memory;
    memory.add_file("in/a.csv", lodas_file("BeraterNr=1;MandantenNr=1", "a\r\n"));
    memory.add_file("in/b.csv", lodas_file("BeraterNr=2;MandantenNr=2", "b\r\n"));
    memory.add_file("in/c.csv", lodas_file("BeraterNr=3;MandantenNr=3", "c\r\n"));
    memory.add_file("in/d.csv", lodas_file("BeraterNr=2;MandantenNr=2", "d\r\n"));
    memory.add_file("Zusammenfassung_3_3.csv", "left by an earlier run\r\n");
    FaultInjectingFileSystem fs(memory);
    fs.fail(Operation::kSpoolWrite, testing::kSpoolPath, full, 1, c.writes_before);
    {
      DatevLodas lodas(fs, HashKey{1, 2}, limits);
      for (const std::string name : {"a.csv", "b.csv", "c.csv", "d.csv"}) {
        ASSERT_EQ(lodas.parse_file("in/" + name), std::nullopt) << name;
      }
      const FormatResult result = lodas.write_files();
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result->io(), full);
      EXPECT_BYTES_EQ(memory.content("Zusammenfassung_1_1.csv"),
                      lodas_file("BeraterNr=1;MandantenNr=1", "a\r\n"));
      EXPECT_EQ(memory.content("Zusammenfassung_2_2.csv"), std::nullopt);
      EXPECT_BYTES_EQ(memory.content("Zusammenfassung_3_3.csv"), "left by an earlier run\r\n");
      // The groups after the failed one gave back their spool files at once.
      EXPECT_EQ(fs.open_spool_files(), 0u);
    }
    std::vector<std::string> names = memory.names(".");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Zusammenfassung_1_1.csv", "Zusammenfassung_3_3.csv",
                                               "in"}));
  }
}

// A system that refuses another open file before the computed limit: the
// groups after that share the overflow file instead of failing.
TEST(SummarySpoolTest, RefusedSpoolFileSendsLaterGroupsToTheOverflowFile) {
  SpoolLimits limits;  // each file's data goes out at once
  limits.memory_budget = 0;
  limits.group_buffer = 0;
  limits.direct_write = 1;
  InMemoryFileSystem memory;
  std::map<std::string, std::string> expected;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    const std::string numbers = "BeraterNr=1;MandantenNr=" + std::to_string(i);
    names.push_back(std::to_string(i) + ".csv");
    memory.add_file("in/" + names.back(), lodas_file(numbers, "d\r\n"));
    expected["Zusammenfassung_1_" + std::to_string(i) + ".csv"] = lodas_file(numbers, "d\r\n");
  }
  FaultInjectingFileSystem fs(memory);
  // The third spool file is refused once, as with too many open files.
  fs.fail(Operation::kCreateSpool, testing::kSpoolPath, IoError::from_os(EMFILE), 1, 2);
  EXPECT_EQ(convert(fs, memory, names, limits), expected);
  EXPECT_EQ(fs.open_spool_files(), 0u);
}

TEST(SummarySpoolTest, InputsChangedOrRemovedAfterReadingChangeNoSummary) {
  for (const Storage& storage : storages()) {
    SCOPED_TRACE(storage.name);
    InMemoryFileSystem memory;
    memory.add_file("in/a.csv", lodas_file("BeraterNr=1;MandantenNr=2", "a\r\n"));
    memory.add_file("in/b.csv", lodas_file("BeraterNr=1;MandantenNr=2", "b\r\n"));
    DatevLodas lodas(memory, HashKey{1, 2}, storage.limits);
    ASSERT_EQ(lodas.parse_file("in/a.csv"), std::nullopt);
    ASSERT_EQ(lodas.parse_file("in/b.csv"), std::nullopt);
    memory.add_file("in/a.csv", lodas_file("BeraterNr=1;MandantenNr=2", "changed\r\n"));
    ASSERT_EQ(memory.remove("in/b.csv"), std::nullopt);
    ASSERT_EQ(lodas.write_files(), std::nullopt);
    EXPECT_BYTES_EQ(memory.content("Zusammenfassung_1_2.csv"),
                    lodas_file("BeraterNr=1;MandantenNr=2", "a\r\nb\r\n"));
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
