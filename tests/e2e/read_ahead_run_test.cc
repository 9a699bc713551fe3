// End-to-end: runs that take the read-ahead to its limits. The files are read
// on a thread of their own into a fixed set of steps, and that thread waits
// whenever every step of the kind it needs waits for the pass; every byte must
// still arrive in its summary unchanged and in walk order.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "formats/input_files.h"

namespace converter::e2e {
namespace {

using converter::testing::read_bytes;
using converter::testing::TempDir;

const formats::InputFiles::Limits kLimits;

TEST(ReadAheadRunTest, SmallFilesTakeEveryFirstStepAgainAndAgain) {
  // Three times as many files as first steps, of two hundred lines each, which
  // the pass checks more slowly than the reading thread reads them: that
  // thread takes every first step, waits until half of them are given back,
  // and takes them again.
  const std::size_t files = 3 * kLimits.first_steps;
  constexpr std::size_t kClients = 20;
  constexpr std::size_t kLines = 200;
  TempDir dir;
  std::map<std::string, std::string> client_of;
  std::map<std::string, std::string> data_of_file;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string client = std::to_string(i % kClients + 1);
    // Personnel numbers of at most 5 digits, none twice for a client: no
    // file is a copy or a second export of another.
    std::string data;
    for (std::size_t line = 0; line < kLines; ++line) {
      data += "10;" + std::to_string(i / kClients * kLines + line + 1) + "\r\n";
    }
    const std::string name = "f" + std::to_string(i) + ".csv";
    dir.write("in/" + name, lodas_file("4711", client, data));
    client_of[name] = client;
    data_of_file[name] = data;
  }

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  // Each client's summary holds its files' data in the order they were read.
  std::map<std::string, std::string> data_of_client;
  std::size_t read = 0;
  for (const std::string& record : with_prefix(run.messages, "Reading file f")) {
    const std::string name = record.substr(std::string("Reading file ").size());
    ++read;
    data_of_client[client_of.at(name)] += data_of_file.at(name);
  }
  EXPECT_EQ(read, files);
  ASSERT_EQ(data_of_client.size(), kClients);
  for (const auto& [client, data] : data_of_client) {
    SCOPED_TRACE("client " + client);
    EXPECT_BYTES_EQ(read_bytes(dir.path() / ("Zusammenfassung_4711_" + client + ".csv")),
                    lodas_file("4711", client, data));
  }
  EXPECT_EQ(with_prefix(run.messages, "    Line ").size(), 0u) << "a line check fired";
}

TEST(ReadAheadRunTest, LargeHeaderTakesEveryFurtherStepAgainAndAgain) {
  // A header of eight times the bytes that the further steps hold: the pass
  // gathers it, looking for the data marker, more slowly than the reading
  // thread reads it, so that thread waits for free further steps again and
  // again.
  std::string comments;
  for (std::size_t i = 0; comments.size() < 8 * kLimits.later_steps * kLimits.step; ++i) {
    comments += "* Kommentar " + std::to_string(i) + "\r\n";
  }
  std::string data;
  for (int line = 1; line <= 1000; ++line) data += "10;" + std::to_string(line) + "\r\n";
  const std::string input = lodas_file("4711", "1", data, comments);
  TempDir dir;
  dir.write("big.csv", input);

  RunLog run = run_in(dir.path());
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.standard_error, "");
  const std::vector<std::string> found = with_prefix(run.messages, "    Found ");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "    Found 1000 entries");
  EXPECT_BYTES_EQ(read_bytes(dir.path() / "Zusammenfassung_4711_1.csv"), input);
}

}  // namespace
}  // namespace converter::e2e
