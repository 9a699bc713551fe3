// Standard output in blocks where no one reads it line by line: every byte
// arrives, in order, and before anything written to standard error after it.

#include "logging/console_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace converter::logging {
namespace {

/// Every write, in the order it came, as "out:" or "err:" and its bytes.
class Recorder final : public ConsoleWriter {
 public:
  void write_stdout(std::string_view bytes) override {
    writes.push_back("out:" + std::string(bytes));
  }
  void write_stderr(std::string_view bytes) override {
    writes.push_back("err:" + std::string(bytes));
  }
  void flush_stdout() override { writes.push_back("flush"); }

  // No lock guards this list, so the two-thread test also relies on the buffer calling its console
  // from one thread at a time.
  std::vector<std::string> writes;
};

using Writes = std::vector<std::string>;

TEST(ConsoleBufferTest, OnATerminalEveryLineGoesOutAtOnce) {
  Recorder console;
  ConsoleBuffer buffer(console, /*hold=*/false);
  buffer.write_stdout("one\n");
  // Checked before any flush, since a later check could not tell a direct write from a held one.
  EXPECT_EQ(console.writes, Writes{"out:one\n"});
  buffer.write_stderr("oops\n");
  buffer.write_stdout("two\n");
  buffer.flush_stdout();
  EXPECT_EQ(console.writes, (Writes{"out:one\n", "err:oops\n", "out:two\n", "flush"}));
}

TEST(ConsoleBufferTest, HeldLinesGoOutInOneWriteWhenFlushedOrBeforeStandardError) {
  Recorder console;
  ConsoleBuffer buffer(console, /*hold=*/true);
  buffer.write_stdout("one\n");
  buffer.write_stdout("tw\xC3\xB6\r\n");
  EXPECT_TRUE(console.writes.empty()) << "held until flushed";
  buffer.flush_stdout();
  EXPECT_EQ(console.writes, (Writes{"out:one\ntw\xC3\xB6\r\n", "flush"}));

  // The same buffer goes on in use, so a flush that left its bytes behind would show "one" again
  // here.
  console.writes.clear();
  buffer.write_stdout("three\n");
  buffer.write_stderr("oops\n");
  // By now the error write has pushed "three" out, so the flush has nothing to write but must
  // still reach the console, without an empty "out:" entry before it.
  buffer.flush_stdout();
  EXPECT_EQ(console.writes, (Writes{"out:three\n", "err:oops\n", "flush"}))
      << "standard error comes after the lines before it";
}

TEST(ConsoleBufferTest, AFullBufferGoesOutBeforeTheNextLineAndHugeWritesPassWhole) {
  Recorder console;
  ConsoleBuffer buffer(console, /*hold=*/true);
  const std::string line(1000, 'x');
  std::string sent;
  // 2 * 65536 / 1000 gives 131 rounds of 1001 bytes each, 131131 in all: just over two capacities,
  // and no whole number of lines fills a block exactly.
  for (std::size_t i = 0; i < 2 * ConsoleBuffer::kCapacity / line.size(); ++i) {
    buffer.write_stdout(line + "\n");
    sent += line + "\n";
  }
  // One byte more than the buffer may hold, so it cannot go out as part of an ordinary block.
  const std::string huge(ConsoleBuffer::kCapacity + 1, 'h');
  buffer.write_stdout(huge);
  sent += huge;
  buffer.write_stdout("tail\n");
  sent += "tail\n";
  buffer.flush_stdout();

  std::string received;
  for (const std::string& write : console.writes) {
    if (write == "flush") continue;
    // Must stop the test on failure: the size and substr below take off the four bytes of "out:"
    // and need them to be there.
    ASSERT_EQ(write.rfind("out:", 0), 0u);
    EXPECT_LE(write.size() - 4, huge.size()) << "at most one block, or one huge write";
    received += write.substr(4);
  }
  EXPECT_EQ(received, sent) << "every byte, in order";
  // The closing "flush" entry counts as one of the four.
  EXPECT_GE(console.writes.size(), 4u) << "the buffer went out when full, not only at the end";
  EXPECT_EQ(console.writes.back(), "flush");
}

TEST(ConsoleBufferTest, LoggersOnTwoThreadsLoseNoLineAndSplitNone) {
  Recorder console;
  ConsoleBuffer buffer(console, /*hold=*/true);
  // Two threads times 5000 lines of 41 bytes make 410000 bytes, over six capacities, so blocks
  // also go out while both threads are still writing.
  constexpr int kLines = 5000;
  auto log = [&buffer](char tag) {
    for (int i = 0; i < kLines; ++i) buffer.write_stdout(std::string(40, tag) + "\n");
  };
  std::thread first(log, 'a');
  std::thread second(log, 'b');
  first.join();
  second.join();
  buffer.flush_stdout();

  std::string received;
  for (const std::string& write : console.writes) {
    if (write != "flush") received += write.substr(4);
  }
  ASSERT_EQ(received.size(), std::size_t{2 * kLines * 41});
  // Lines of both threads are equally long, so each must start at a multiple of 41 however the
  // threads took turns; a split line would mix tags or misplace its newline.
  for (std::size_t at = 0; at < received.size(); at += 41) {
    const char tag = received[at];
    ASSERT_EQ(received.substr(at, 41), std::string(40, tag) + "\n") << "a line split at " << at;
  }
}

}  // namespace
}  // namespace converter::logging
