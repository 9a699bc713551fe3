// The read-ahead as the reading pass uses it: every candidate, in walk order,
// with exactly its bytes, whatever the ring's size, the read step or where the
// pass stops reading a file; with and without its own thread.

#include "formats/read_ahead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/fake_file_system.h"

namespace converter::formats {
namespace {

using platform::IoError;
using testing::FaultInjectingFileSystem;
using testing::InMemoryFileSystem;
using testing::Operation;

const std::vector<std::string> kEndings = {".csv", ".txt"};

/// One file as the pass sees it.
struct Outcome {
  std::string name;
  std::string path;
  std::string bytes;
  std::optional<IoError> error;
};

/// Reads every file whole, or at most `read_limit` pieces of each, in steps
/// of at most `step` bytes.
std::vector<Outcome> read_all(ReadAhead& ahead, std::size_t read_limit = SIZE_MAX,
                              std::size_t step = 4) {
  std::vector<Outcome> outcomes;
  while (auto name = ahead.next()) {
    Outcome outcome{std::string(*name), std::string(ahead.path()), {}, {}};
    for (std::size_t pieces = 0; pieces < read_limit; ++pieces) {
      std::string_view piece;
      outcome.error = ahead.source().next(&piece);
      if (outcome.error || piece.empty()) break;
      EXPECT_LE(piece.size(), step) << "a piece is at most one step";
      // The kernel's copy into a buffer that starts off a cache line is slow.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece.data()) % ReadAhead::kStepAlignment, 0u)
          << "a piece starts on a cache line";
      outcome.bytes.append(piece);
    }
    outcomes.push_back(std::move(outcome));
  }
  EXPECT_EQ(ahead.next(), std::nullopt) << "the walk must stay ended";
  return outcomes;
}

std::string describe(const std::vector<Outcome>& outcomes) {
  std::string text;
  for (const Outcome& outcome : outcomes) text += outcome.name + ": " + outcome.bytes + "\n";
  return text;
}

/// The steps' memory is the least there can be (two steps) unless `memory` is given.
ReadAhead::Limits limits(std::size_t slots, bool thread, std::size_t bytes_ahead = 1 << 20,
                         std::size_t step = 4, std::size_t memory = 0) {
  ReadAhead::Limits result;
  result.step = step;
  result.slots = slots;
  result.memory = memory;
  result.bytes_ahead = bytes_ahead;
  result.thread = thread;
  return result;
}

/// Files of every size around the step of 4 bytes, and more files than slots.
void add_files(InMemoryFileSystem& fs) {
  fs.add_file("a/empty.csv", "");
  fs.add_file("a/three.csv", "abc");
  fs.add_file("a/four.csv", "abcd");
  fs.add_file("a/five.csv", "abcde");
  fs.add_file("b/long.txt", "0123456789abcdefghijklmnopqrstuvwxyz");
  // Steps of 100 bytes take 128 of the memory, its last one 64: the memory's
  // end is then skipped at times.
  std::string longer;
  for (int i = 0; i < 60; ++i) longer += std::to_string(i) + ",";
  fs.add_file("b/longer.txt", longer);
  for (int i = 0; i < 20; ++i) fs.add_file("c/" + std::to_string(i) + ".csv", std::to_string(i));
}

TEST(ReadAheadTest, EveryFileWholeInWalkOrder) {
  for (bool thread : {true, false}) {
    for (std::size_t slots : {2, 3, 8, 64}) {
      // 6 bytes ahead: the producer waits after two steps of the long file.
      for (std::size_t bytes_ahead : {std::size_t{1} << 20, std::size_t{6}}) {
        for (std::size_t read_step : {0, 1, 3}) {
          // The least memory for the step, some more (every file fits), and the default.
          for (auto [step, memory] : {std::pair<std::size_t, std::size_t>{4, 0},
                                      {100, 0},
                                      {100, 704},
                                      {4, std::size_t{8} << 20}}) {
            SCOPED_TRACE(::testing::Message()
                         << "thread " << thread << ", slots " << slots << ", bytes ahead "
                         << bytes_ahead << ", reads of at most " << read_step << ", steps of "
                         << step << " in memory of " << memory);
            InMemoryFileSystem fs;
            add_files(fs);
            fs.set_read_step(read_step);
            std::vector<Outcome> expected;
            for (auto walk = walk_dir(fs, ".", kEndings); auto entry = walk.next();) {
              expected.push_back(
                  {entry->name, path_text(entry->path()), *fs.content(entry->path()), {}});
            }
            ASSERT_EQ(expected.size(), 26u);

            ReadAhead ahead(fs, walk_dir(fs, ".", kEndings),
                            limits(slots, thread, bytes_ahead, step, memory));
            const std::vector<Outcome> got = read_all(ahead, SIZE_MAX, step);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
              EXPECT_EQ(got[i].name, expected[i].name);
              EXPECT_EQ(got[i].path, expected[i].path);
              EXPECT_EQ(got[i].bytes, expected[i].bytes) << got[i].name;
              EXPECT_EQ(got[i].error, std::nullopt) << got[i].name;
            }
          }
        }
      }
    }
  }
}

TEST(ReadAheadTest, StepsThatWaitAreNeverOverwritten) {
  // Steps of 100 bytes take 128 of the 256 bytes of memory, shorter ones 64:
  // 1 and 2 fill [0, 192); 3 goes to the beginning once 1 is read, skipping
  // the end; 4 then fits nowhere until 2 is read, though 64 bytes lie free.
  InMemoryFileSystem fs;
  fs.add_file("1.csv", std::string(100, 'a'));
  fs.add_file("2.csv", std::string(50, 'b'));
  fs.add_file("3.csv", std::string(50, 'c'));
  fs.add_file("4.csv", std::string(100, 'd'));
  ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(64, true, 1 << 20, 100));
  std::size_t files = 0;
  while (auto name = ahead.next()) {
    ++files;
    // Time for the reading thread to take whatever room it finds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string bytes;
    std::string_view piece;
    for (;;) {
      ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
      if (piece.empty()) break;
      bytes.append(piece);
    }
    EXPECT_EQ(bytes, *fs.content(std::string(*name))) << *name;
  }
  EXPECT_EQ(files, 4u);
}

TEST(ReadAheadTest, FileLeftPartWayGivesNothingMoreAndTheNextFileIsWhole) {
  for (bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "thread" : "no thread");
    InMemoryFileSystem fs;
    // Far more steps than slots: the producer must stop reading the file the
    // pass left, or both wait for ever.
    fs.add_file("1.csv", std::string(4096, 'x'));
    fs.add_file("2.csv", "second");
    fs.add_file("3.csv", std::string(64, 'y'));
    fs.add_file("4.csv", "fourth");
    ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(3, thread));
    const std::vector<Outcome> got = read_all(ahead, 2);
    ASSERT_EQ(got.size(), 4u) << describe(got);
    EXPECT_EQ(got[0].bytes, "xxxxxxxx");
    EXPECT_EQ(got[1].bytes, "second");
    EXPECT_EQ(got[2].bytes, "yyyyyyyy");
    EXPECT_EQ(got[3].bytes, "fourth");
  }
}

TEST(ReadAheadTest, OpenAndReadErrorsEndTheirFileOnly) {
  for (bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "thread" : "no thread");
    InMemoryFileSystem memory;
    memory.add_file("1.csv", "unreadable");
    memory.add_file("2.csv", "0123456789");
    memory.add_file("3.csv", "fine");
    memory.set_read_step(2);
    FaultInjectingFileSystem fs(memory);
    fs.fail(Operation::kReadFile, "1.csv", IoError::from_os(EACCES));
    // The third read of 2.csv fails, after four of its bytes.
    fs.fail(Operation::kRead, "2.csv", IoError::from_os(EIO), 1, 2);
    ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(4, thread));
    const std::vector<Outcome> got = read_all(ahead);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, "");
    EXPECT_EQ(got[0].error, IoError::from_os(EACCES));
    EXPECT_EQ(got[1].bytes, "0123");
    EXPECT_EQ(got[1].error, IoError::from_os(EIO));
    EXPECT_EQ(got[2].bytes, "fine");
    EXPECT_EQ(got[2].error, std::nullopt);
  }
}

TEST(ReadAheadTest, LackOfMemoryInTheWalkComesOutOfNextAfterTheFilesBeforeIt) {
  for (bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "thread" : "no thread");
    InMemoryFileSystem memory;
    memory.add_file("a/1.csv", "one");
    memory.add_file("b/2.csv", "two");
    FaultInjectingFileSystem fs(memory);
    fs.before(Operation::kOpenDirectory, "b", [] { throw std::bad_alloc(); });
    ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(4, thread));
    auto first = ahead.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "1.csv");
    EXPECT_THROW(ahead.next(), std::bad_alloc);
  }
}

TEST(ReadAheadTest, StoppedMidWalkClosesEveryListingAndFile) {
  for (bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "thread" : "no thread");
    InMemoryFileSystem memory;
    for (int i = 0; i < 50; ++i) memory.add_file("d/e/" + std::to_string(i) + ".csv", "abcdefgh");
    FaultInjectingFileSystem fs(memory);
    {
      // The producer fills the two slots and waits for the pass, which stops.
      ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(2, thread));
      ASSERT_TRUE(ahead.next().has_value());
    }
    EXPECT_EQ(fs.open_listings(), 0u);
    EXPECT_EQ(fs.open_readable_files(), 0u);
  }
}

/// A look that keeps what it is given, and throws at its `throw_at`-th piece.
/// Its bytes are guarded: the reading thread appends while the test reads.
class KeepingLook final : public PieceLook {
 public:
  explicit KeepingLook(std::size_t throw_at = 0, bool slow = false)
      : throw_at_(throw_at), slow_(slow) {}
  void look(std::string_view piece) override {
    // Slow, the reading thread is most likely inside the look when the pass moves on.
    if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex_);
    if (++pieces_ == throw_at_) throw std::bad_alloc();
    bytes_.append(piece);
  }
  std::string bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  std::mutex mutex_;
  std::size_t throw_at_;
  bool slow_;
  std::size_t pieces_ = 0;
  std::string bytes_;
};

TEST(ReadAheadTest, LentLookSeesEveryLaterPieceOnceInOrderBeforeThePass) {
  for (bool thread : {true, false}) {
    for (std::size_t slots : {2, 3, 8}) {
      for (std::size_t bytes_ahead : {std::size_t{1} << 20, std::size_t{6}}) {
        for (std::size_t read_step : {0, 1, 3}) {
          // Lent at once, after some pieces, and after the last one.
          for (std::size_t own_pieces : {1, 2, 5, 60}) {
            SCOPED_TRACE(::testing::Message()
                         << "thread " << thread << ", slots " << slots << ", bytes ahead "
                         << bytes_ahead << ", reads of at most " << read_step << ", lent after "
                         << own_pieces << " pieces");
            InMemoryFileSystem fs;
            std::string long_file;
            for (int i = 0; i < 40; ++i) long_file += "line " + std::to_string(i) + "\n";
            fs.add_file("a/1.csv", long_file);
            fs.add_file("a/2.csv", "short");
            fs.add_file("a/3.csv", long_file + "end");
            fs.set_read_step(read_step);
            ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(slots, thread, bytes_ahead));
            while (auto name = ahead.next()) {
              std::string own;
              std::string_view piece;
              for (std::size_t i = 0; i < own_pieces; ++i) {
                ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
                if (piece.empty()) break;
                own.append(piece);
              }
              KeepingLook look;
              std::string after;
              {
                LookAhead lent(ahead.source(), look);
                EXPECT_EQ(lent.on(), thread) << "only a reading thread looks ahead";
                for (;;) {
                  ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
                  if (piece.empty()) break;
                  after.append(piece);
                  if (lent.on()) {
                    // It may be ahead of the pass, never behind.
                    const std::string looked = look.bytes();
                    EXPECT_EQ(looked.substr(0, after.size()), after)
                        << "the look has every piece the pass has, in order";
                  }
                }
              }
              EXPECT_EQ(own + after, *fs.content("a/" + std::string(*name)));
              EXPECT_EQ(look.bytes(), thread ? after : "");
            }
          }
        }
      }
    }
  }
}

TEST(ReadAheadTest, LookThatThrowsStopsItsFileAtThatPieceAndTheNextFileIsWhole) {
  for (std::size_t throw_at : {1, 2, 7}) {
    SCOPED_TRACE(::testing::Message() << "throws at look " << throw_at);
    InMemoryFileSystem fs;
    fs.add_file("1.csv", std::string(64, 'x'));
    fs.add_file("2.csv", "second");
    ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(3, true, 8));
    ASSERT_TRUE(ahead.next().has_value());
    std::string_view piece;
    ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
    KeepingLook look(throw_at);
    std::size_t pieces_after = 0;
    {
      LookAhead lent(ahead.source(), look);
      ASSERT_TRUE(lent.on());
      try {
        for (;;) {
          ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
          ASSERT_FALSE(piece.empty()) << "the file ended without the look's exception";
          ++pieces_after;
        }
      } catch (const std::bad_alloc&) {
      }
    }
    EXPECT_EQ(pieces_after, throw_at - 1) << "the pieces before the one the look threw on";
    EXPECT_EQ(look.bytes(), std::string(4 * (throw_at - 1), 'x'));
    auto second = ahead.next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, "2.csv");
    std::string bytes;
    for (;;) {
      ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
      if (piece.empty()) break;
      bytes.append(piece);
    }
    EXPECT_EQ(bytes, "second");
  }
}

TEST(ReadAheadTest, FileLeftPartWayWithALentLookNeverTouchesItAgain) {
  InMemoryFileSystem fs;
  // Far more steps than slots: the producer is reading while the pass leaves.
  fs.add_file("1.csv", std::string(4096, 'x'));
  fs.add_file("2.csv", std::string(4096, 'y'));
  ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(3, true));
  std::size_t file = 0;
  while (ahead.next()) {
    ++file;
    std::string_view piece;
    ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
    {
      // Gone at the end of this scope: AddressSanitizer and ThreadSanitizer
      // report any later touch by the reading thread.
      auto look = std::make_unique<KeepingLook>(0, true);
      LookAhead lent(ahead.source(), *look);
      for (int i = 0; i < 3; ++i) ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
      EXPECT_EQ(look->bytes().substr(0, 12), std::string(12, file == 1 ? 'x' : 'y'));
    }
  }
  EXPECT_EQ(file, 2u);
}

}  // namespace
}  // namespace converter::formats
