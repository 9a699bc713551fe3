// End-to-end: runs that take the read-ahead to its limits. The files are read
// on a thread of their own into a ring of slots whose steps share one stretch
// of memory, taken round and round, and that thread waits whenever the slots
// or the memory are full; every byte must still arrive in its summary
// unchanged and in walk order.

#include <cstddef>
#include <map>
#include <string>

#include "e2e_support.h"
#include "formats/input_files.h"

namespace converter::e2e {
namespace {

using converter::testing::read_bytes;
using converter::testing::TempDir;

const formats::InputFiles::Limits kLimits;

/// Input files by name: their client and their movement lines.
struct Inputs {
  std::map<std::string, std::string> client;
  std::map<std::string, std::string> data;
};

/// Writes `files` inputs below `dir`, spread over `clients` clients, each
/// with `lines` movement lines and `comments` in its header. No client has a
/// personnel number twice, so no file is a copy or a second export of another.
Inputs write_inputs(const TempDir& dir, std::size_t files, std::size_t clients, std::size_t lines,
                    const std::string& comments) {
  Inputs inputs;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string client = std::to_string(i % clients + 1);
    std::string data;
    for (std::size_t line = 0; line < lines; ++line) {
      data += "10;" + std::to_string(i / clients * lines + line + 1) + "\r\n";
    }
    const std::string name = "f" + std::to_string(i) + ".csv";
    dir.write("in/" + name, lodas_file("4711", client, data, comments));
    inputs.client[name] = client;
    inputs.data[name] = data;
  }
  return inputs;
}

/// Runs the converter in `dir`: each client's summary must hold its files'
/// data in the order they were read, and nothing is reported.
void expect_summaries_in_read_order(const TempDir& dir, const Inputs& inputs,
                                    const std::string& comments) {
  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  std::map<std::string, std::string> data_of_client;
  std::size_t read = 0;
  for (const std::string& record : with_prefix(run.messages, "Reading file f")) {
    const std::string name = record.substr(std::string("Reading file ").size());
    ++read;
    data_of_client[inputs.client.at(name)] += inputs.data.at(name);
  }
  EXPECT_EQ(read, inputs.data.size());
  for (const auto& [client, data] : data_of_client) {
    SCOPED_TRACE("client " + client);
    EXPECT_BYTES_EQ(read_bytes(dir.path() / ("Zusammenfassung_4711_" + client + ".csv")),
                    lodas_file("4711", client, data, comments));
  }
  EXPECT_EQ(with_prefix(run.messages, "    Line ").size(), 0u) << "a line check fired";
}

TEST(ReadAheadRunTest, MemoryGoesRoundSkippingItsEnd) {
  // Files of some 107 KB, one step each, that fill the memory three times
  // over: the steps go round it, and where one does not fit before its end
  // they skip the rest and go on at its beginning. The pass, which hashes
  // each file's long header, is the slower: the reading thread also waits
  // for room.
  std::string comments;
  for (std::size_t i = 0; comments.size() < 107 * 1000; ++i) {
    comments += "* Kommentar " + std::to_string(i) + "\r\n";
  }
  const std::size_t files = 3 * kLimits.memory / lodas_file("4711", "1", "", comments).size();
  TempDir dir;
  const Inputs inputs = write_inputs(dir, files, 4, 20, comments);
  expect_summaries_in_read_order(dir, inputs, comments);
}

TEST(ReadAheadRunTest, MoreSmallFilesThanSlotsLeaveTheReadingThreadWaiting) {
  // Three times as many files as slots, of two hundred lines each, which the
  // pass checks more slowly than the reading thread reads them: that thread
  // fills every slot, waits until half of them are free, and fills them again.
  TempDir dir;
  const Inputs inputs = write_inputs(dir, 3 * kLimits.slots, 40, 200, "");
  expect_summaries_in_read_order(dir, inputs, "");
}

}  // namespace
}  // namespace converter::e2e
