/*
 * Checks when buffered lines reach the file, in which order and in how many writes, and what a
 * failing write loses. The tests drive BufferedFile over a FakeFile that records into a Disk
 * outside it, so the writes stay readable although BufferedFile owns the file. Sizes are chosen
 * around kCapacity, 8192 bytes, where the path of a line changes.
 */
#include "logging/buffered_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace converter::logging {
namespace {

// Records what reached the "disk"; each write_all call is one write.
struct Disk {
  std::vector<std::string> writes;
  bool fail = false;

  std::string content() const {
    std::string all;
    for (const auto& write : writes) all += write;
    return all;
  }
};

// The disk is borrowed and must outlive the file. A failing write records nothing, not even a
// part.
class FakeFile final : public platform::WritableFile {
 public:
  explicit FakeFile(Disk* disk) : disk_(disk) {}
  std::optional<platform::IoError> write_all(std::span<const std::string_view> pieces) override {
    if (disk_->fail) return platform::IoError::from_os(ENOSPC);
    std::string joined;
    for (auto piece : pieces) joined += piece;
    disk_->writes.push_back(joined);
    return std::nullopt;
  }
  std::optional<platform::IoError> close() override { return std::nullopt; }

 private:
  Disk* disk_;
};

class BufferedFileTest : public ::testing::Test {
 protected:
  // Declared before file_, so that it exists when the FakeFile takes its address and is destroyed
  // after it.
  Disk disk_;
  BufferedFile file_{std::make_unique<FakeFile>(&disk_)};
};

constexpr std::size_t kCapacity = BufferedFile::kCapacity;

TEST_F(BufferedFileTest, ShortLinesWaitForFlushAndLeaveInOneWrite) {
  ASSERT_FALSE(file_.write_line("first\n"));
  ASSERT_FALSE(file_.write_line("second\n"));
  EXPECT_TRUE(disk_.writes.empty());

  ASSERT_FALSE(file_.flush());
  EXPECT_EQ(disk_.writes, std::vector<std::string>{"first\nsecond\n"});
  EXPECT_EQ(file_.buffered(), 0u);

  // Nothing buffered: no empty write.
  ASSERT_FALSE(file_.flush());
  EXPECT_EQ(disk_.writes.size(), 1u);
}

TEST_F(BufferedFileTest, LineThatDoesNotFitWritesTheBufferFirst) {
  const std::string head(8000, 'a');
  const std::string tail(193, 'b');  // one byte more than the free space
  ASSERT_FALSE(file_.write_line(head));
  // 8000 + 193 = 8193 exceeds 8192, so the head leaves alone and the tail takes its place in the
  // buffer.
  ASSERT_FALSE(file_.write_line(tail));
  EXPECT_EQ(disk_.writes, std::vector<std::string>{head});
  EXPECT_EQ(file_.buffered(), tail.size());

  ASSERT_FALSE(file_.flush());
  EXPECT_EQ(disk_.content(), head + tail);
}

TEST_F(BufferedFileTest, LineThatFillsTheBufferExactlyStaysBuffered) {
  const std::string head(8000, 'a');
  // 192 bytes: the test for a flush is strict, and 192 > 8192 - 8000 is false, so nothing is
  // written until the next byte finds no free space.
  const std::string rest(kCapacity - head.size(), 'b');
  ASSERT_FALSE(file_.write_line(head));
  ASSERT_FALSE(file_.write_line(rest));
  EXPECT_TRUE(disk_.writes.empty());
  EXPECT_EQ(file_.buffered(), kCapacity);

  ASSERT_FALSE(file_.write_line("c"));
  EXPECT_EQ(disk_.writes, std::vector<std::string>{head + rest});
}

TEST_F(BufferedFileTest, LongLinesGoToTheFileDirectly) {
  struct Case {
    std::size_t buffered_before;
    std::size_t line_size;
  };
  // With 10 bytes buffered, 8182 are free, so the buffer goes out first and the line follows in a
  // second write; with none buffered, only the line is written.
  for (const Case& c :
       {Case{0, kCapacity}, Case{0, kCapacity + 1}, Case{10, kCapacity}, Case{10, 3 * kCapacity}}) {
    SCOPED_TRACE(::testing::Message() << c.buffered_before << " buffered, line of " << c.line_size);
    Disk disk;
    BufferedFile file(std::make_unique<FakeFile>(&disk));
    const std::string before(c.buffered_before, 'x');
    const std::string line(c.line_size, 'y');
    if (!before.empty()) {
      ASSERT_FALSE(file.write_line(before));
    }

    ASSERT_FALSE(file.write_line(line));
    EXPECT_EQ(disk.content(), before + line);
    EXPECT_EQ(file.buffered(), 0u);
  }
}

TEST_F(BufferedFileTest, MixedLinesArriveCompleteAndInOrder) {
  std::string expected;
  unsigned seed = 7;
  for (int i = 0; i < 300; ++i) {
    // Unsigned arithmetic wraps without harm, and the fixed seed repeats the same sizes on each
    // run.
    seed = seed * 1103515245u + 12345u;
    // Mostly short lines, now and then one near or above the capacity.
    const std::size_t size = (i % 37 == 0) ? 8000 + (seed >> 16) % 400 : (seed >> 16) % 300;
    std::string line = std::to_string(i) + ":" + std::string(size, static_cast<char>('a' + i % 26));
    line += '\n';
    expected += line;
    ASSERT_FALSE(file_.write_line(line));
    EXPECT_LE(file_.buffered(), kCapacity);
  }
  ASSERT_FALSE(file_.flush());
  EXPECT_EQ(disk_.content(), expected);
}

TEST_F(BufferedFileTest, FailedWriteReportsAndLaterLinesStillArrive) {
  ASSERT_FALSE(file_.write_line("lost\n"));
  disk_.fail = true;
  auto error = file_.flush();
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, platform::IoError::from_os(ENOSPC));
  // The failed flush emptied the buffer, so this line needs no flush first: its error comes from
  // the direct write.
  EXPECT_TRUE(file_.write_line(std::string(kCapacity, 'z')).has_value());

  disk_.fail = false;
  ASSERT_FALSE(file_.write_line("kept\n"));
  ASSERT_FALSE(file_.flush());
  EXPECT_EQ(disk_.content(), "kept\n");
}

}  // namespace
}  // namespace converter::logging
