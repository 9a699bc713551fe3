// The input files as the reading pass takes them: every candidate, in walk
// order, with exactly its bytes, whatever the steps' sizes and numbers or
// where the pass stops reading a file; read ahead on a thread of its own
// (ReadAhead) and in turn (ReadInTurn), each through InputFiles::start.

#include "formats/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/input_files.h"
#include "formats/read_in_turn.h"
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

/// Reads every file whole, or at most `read_limit` pieces of each, each
/// piece at most `piece_limit` bytes.
std::vector<Outcome> read_all(InputFiles& files, std::size_t read_limit = SIZE_MAX,
                              std::size_t piece_limit = 4) {
  std::vector<Outcome> outcomes;
  while (auto name = files.next()) {
    Outcome outcome{std::string(*name), std::string(files.path()), {}, {}};
    for (std::size_t pieces = 0; pieces < read_limit; ++pieces) {
      std::string_view piece;
      outcome.error = files.source().next(&piece);
      if (outcome.error || piece.empty()) break;
      EXPECT_LE(piece.size(), piece_limit) << "a piece is at most one step";
      // The kernel's copy into a buffer that starts off a cache line is slow.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece.data()) % StepMemory::kStepAlignment, 0u)
          << "a piece starts on a cache line";
      outcome.bytes.append(piece);
    }
    outcomes.push_back(std::move(outcome));
  }
  EXPECT_EQ(files.next(), std::nullopt) << "the walk must stay ended";
  return outcomes;
}

std::string describe(const std::vector<Outcome>& outcomes) {
  std::string text;
  for (const Outcome& outcome : outcomes) text += outcome.name + ": " + outcome.bytes + "\n";
  return text;
}

/// Steps of 4 bytes unless given, in the least memory there can be (two
/// steps) unless `memory` is given.
InputFiles::Limits limits(bool thread, std::size_t slots, std::size_t bytes_ahead = 1 << 20,
                          std::size_t step = 4, std::size_t memory = 0) {
  InputFiles::Limits result;
  result.step = step;
  result.slots = slots;
  result.memory = memory;
  result.bytes_ahead = bytes_ahead;
  result.thread = thread;
  return result;
}

std::string describe(const InputFiles::Limits& limits) {
  if (!limits.thread) return "in turn, steps of " + std::to_string(limits.step);
  return "ahead, " + std::to_string(limits.slots) + " slots, steps of " +
         std::to_string(limits.step) + " in memory of " + std::to_string(limits.memory) + ", " +
         std::to_string(limits.bytes_ahead) + " bytes ahead";
}

std::unique_ptr<InputFiles> start(platform::FileSystem& fs, const InputFiles::Limits& limits) {
  return InputFiles::start(fs, walk_dir(fs, ".", kEndings), limits);
}

/// Whether the reading thread stands still: tests wait for that instead of
/// sleeping, so that what they check does not depend on the machine's load.
class ReaderWatch final : public ReadAhead::Observer {
 public:
  void reader_stops() override { set(true); }
  void reader_goes_on() override { set(false); }

  /// Waits until the reading thread waits for a free slot or room, or has
  /// ended the walk: everything it could read, it has read.
  void wait_until_stopped() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopped_; });
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::size_t stops() {
    std::lock_guard lock(mutex_);
    return stops_;
  }

 private:
  void set(bool stopped) {
    std::lock_guard lock(mutex_);
    stopped_ = stopped;
    if (stopped) ++stops_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  std::size_t stops_ = 0;
};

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
  std::vector<InputFiles::Limits> configurations;
  // In turn, only the step and the file system's reads make a difference.
  for (std::size_t step : {4, 100}) configurations.push_back(limits(false, 1, 1 << 20, step));
  for (std::size_t slots : {2, 3, 8, 64}) {
    // 6 bytes ahead: the reading thread waits after two steps of the long file.
    for (std::size_t bytes_ahead : {std::size_t{1} << 20, std::size_t{6}}) {
      // The least memory for the step, some more (every file fits), and the default.
      for (auto [step, memory] : {std::pair<std::size_t, std::size_t>{4, 0},
                                  {100, 0},
                                  {100, 704},
                                  {4, std::size_t{8} << 20}}) {
        configurations.push_back(limits(true, slots, bytes_ahead, step, memory));
      }
    }
  }
  for (const InputFiles::Limits& config : configurations) {
    for (std::size_t read_step : {0, 1, 3}) {
      SCOPED_TRACE(::testing::Message() << describe(config) << ", reads of at most " << read_step);
      InMemoryFileSystem fs;
      add_files(fs);
      fs.set_read_step(read_step);
      std::vector<Outcome> expected;
      for (auto walk = walk_dir(fs, ".", kEndings); auto entry = walk.next();) {
        expected.push_back({entry->name, path_text(entry->path()), *fs.content(entry->path()), {}});
      }
      ASSERT_EQ(expected.size(), 26u);

      const std::unique_ptr<InputFiles> files = start(fs, config);
      const std::vector<Outcome> got = read_all(*files, SIZE_MAX, config.step);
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

TEST(ReadAheadTest, StepsThatWaitAreNeverOverwritten) {
  // Steps of 100 bytes take 128 of the 256 bytes of memory, shorter ones 64:
  // 1 and 2 fill [0, 192); 3 goes to the beginning once 1 is read, skipping
  // the end; 4 then fits nowhere until 2 is read, though 64 bytes lie free.
  // Before each piece the pass waits until the reading thread stands still,
  // having taken all the room it could: room handed out again while a step
  // still waits for the pass, or while the pass holds it, shows in the bytes.
  InMemoryFileSystem fs;
  const std::vector<std::string> contents = {std::string(100, 'a'), std::string(50, 'b'),
                                             std::string(50, 'c'), std::string(100, 'd')};
  for (std::size_t i = 0; i < contents.size(); ++i) {
    fs.add_file(std::to_string(i + 1) + ".csv", contents[i]);
  }
  ReaderWatch watch;
  ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(true, 64, 1 << 20, 100), &watch);
  std::size_t files = 0;
  while (auto name = ahead.next()) {
    ++files;
    std::string bytes;
    std::string_view piece;
    for (;;) {
      watch.wait_until_stopped();
      ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
      if (piece.empty()) break;
      bytes.append(piece);
    }
    EXPECT_EQ(bytes, *fs.content(std::string(*name))) << *name;
  }
  EXPECT_EQ(files, contents.size());
  // It waited for room, not only at the walk's end.
  EXPECT_GT(watch.stops(), 1u);
}

TEST(ReadAheadTest, FileLeftPartWayGivesNothingMoreAndTheNextFileIsWhole) {
  for (bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "thread" : "no thread");
    InMemoryFileSystem fs;
    // Far more steps than slots: the reading thread must stop reading the
    // file the pass left.
    fs.add_file("1.csv", std::string(4096, 'x'));
    fs.add_file("2.csv", "second");
    fs.add_file("3.csv", std::string(64, 'y'));
    fs.add_file("4.csv", "fourth");
    const std::unique_ptr<InputFiles> files = start(fs, limits(thread, 3));
    const std::vector<Outcome> got = read_all(*files, 2);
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
    const std::unique_ptr<InputFiles> files = start(fs, limits(thread, 4));
    const std::vector<Outcome> got = read_all(*files);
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
    const std::unique_ptr<InputFiles> files = start(fs, limits(thread, 4));
    auto first = files->next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "1.csv");
    EXPECT_THROW(files->next(), std::bad_alloc);
  }
}

TEST(ReadAheadTest, StoppedMidWalkClosesEveryListingAndFile) {
  for (bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "thread" : "no thread");
    InMemoryFileSystem memory;
    for (int i = 0; i < 50; ++i) memory.add_file("d/e/" + std::to_string(i) + ".csv", "abcdefgh");
    FaultInjectingFileSystem fs(memory);
    {
      ReaderWatch watch;
      std::unique_ptr<InputFiles> files;
      if (thread) {
        files =
            std::make_unique<ReadAhead>(fs, walk_dir(fs, ".", kEndings), limits(true, 2), &watch);
      } else {
        files = std::make_unique<ReadInTurn>(fs, walk_dir(fs, ".", kEndings), 4);
      }
      ASSERT_TRUE(files->next().has_value());
      // The reading thread waits for a free slot, in the middle of a file,
      // when the pass stops.
      if (thread) watch.wait_until_stopped();
    }
    EXPECT_EQ(fs.open_listings(), 0u);
    EXPECT_EQ(fs.open_readable_files(), 0u);
  }
}

/// A look that keeps what it is given, and throws at its `throw_at`-th piece.
/// Its bytes are guarded: the reading thread appends while the test reads.
class KeepingLook final : public PieceLook {
 public:
  explicit KeepingLook(std::size_t throw_at = 0) : throw_at_(throw_at) {}
  void look(std::string_view piece) override {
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
  std::size_t pieces_ = 0;
  std::string bytes_;
};

TEST(ReadAheadTest, LentLookSeesEveryLaterPieceOnceInOrderBeforeThePass) {
  std::vector<InputFiles::Limits> configurations;
  // In turn, the pass always looks itself.
  configurations.push_back(limits(false, 1));
  for (std::size_t slots : {2, 3, 8}) {
    for (std::size_t bytes_ahead : {std::size_t{1} << 20, std::size_t{6}}) {
      configurations.push_back(limits(true, slots, bytes_ahead));
    }
  }
  for (const InputFiles::Limits& config : configurations) {
    for (std::size_t read_step : {0, 1, 3}) {
      // Lent at once, after some pieces, and after the last one.
      for (std::size_t own_pieces : {1, 2, 5, 60}) {
        SCOPED_TRACE(::testing::Message() << describe(config) << ", reads of at most " << read_step
                                          << ", lent after " << own_pieces << " pieces");
        InMemoryFileSystem fs;
        std::string long_file;
        for (int i = 0; i < 40; ++i) long_file += "line " + std::to_string(i) + "\n";
        fs.add_file("a/1.csv", long_file);
        fs.add_file("a/2.csv", "short");
        fs.add_file("a/3.csv", long_file + "end");
        fs.set_read_step(read_step);
        const std::unique_ptr<InputFiles> files = start(fs, config);
        while (auto name = files->next()) {
          std::string own;
          std::string_view piece;
          for (std::size_t i = 0; i < own_pieces; ++i) {
            ASSERT_EQ(files->source().next(&piece), std::nullopt);
            if (piece.empty()) break;
            own.append(piece);
          }
          KeepingLook look;
          std::string after;
          {
            LentLook lent(files->source(), look);
            EXPECT_EQ(lent.on(), config.thread) << "only a reading thread looks ahead";
            for (;;) {
              ASSERT_EQ(files->source().next(&piece), std::nullopt);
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
          EXPECT_EQ(look.bytes(), config.thread ? after : "");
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
    const std::unique_ptr<InputFiles> files = start(fs, limits(true, 3, 8));
    ASSERT_TRUE(files->next().has_value());
    std::string_view piece;
    ASSERT_EQ(files->source().next(&piece), std::nullopt);
    KeepingLook look(throw_at);
    std::size_t pieces_after = 0;
    {
      LentLook lent(files->source(), look);
      ASSERT_TRUE(lent.on());
      try {
        for (;;) {
          ASSERT_EQ(files->source().next(&piece), std::nullopt);
          ASSERT_FALSE(piece.empty()) << "the file ended without the look's exception";
          ++pieces_after;
        }
      } catch (const std::bad_alloc&) {
      }
    }
    EXPECT_EQ(pieces_after, throw_at - 1) << "the pieces before the one the look threw on";
    EXPECT_EQ(look.bytes(), std::string(4 * (throw_at - 1), 'x'));
    auto second = files->next();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, "2.csv");
    std::string bytes;
    for (;;) {
      ASSERT_EQ(files->source().next(&piece), std::nullopt);
      if (piece.empty()) break;
      bytes.append(piece);
    }
    EXPECT_EQ(bytes, "second");
  }
}

/// What a ParkedLook shares with the test, and outlives it.
struct LookGate {
  std::mutex mutex;
  std::condition_variable changed;
  /// The reading thread is inside the look, where it waits until `open`.
  bool inside = false;
  bool open = false;
  std::string bytes;
};

/// A look that keeps the reading thread inside it, at its first piece there,
/// until the pass waits for it to leave: the pass then takes the look back
/// while the reading thread is in it, every time. Its pieces on the pass's
/// own thread (those that waited already when it was lent) pass through.
class ParkedLook final : public PieceLook {
 public:
  explicit ParkedLook(LookGate& gate) : gate_(gate), pass_(std::this_thread::get_id()) {}
  ~ParkedLook() override {
    std::lock_guard lock(gate_.mutex);
    EXPECT_FALSE(gate_.inside) << "the look is gone while the reading thread is in it";
    // Let a reading thread still in it go, so that the test ends.
    gate_.open = true;
    gate_.changed.notify_all();
  }
  void look(std::string_view piece) override {
    std::unique_lock lock(gate_.mutex);
    gate_.bytes.append(piece);
    if (std::this_thread::get_id() == pass_ || gate_.open) return;
    gate_.inside = true;
    gate_.changed.notify_all();
    gate_.changed.wait(lock, [this] { return gate_.open; });
    gate_.inside = false;
  }

 private:
  LookGate& gate_;
  std::thread::id pass_;
};

/// Opens the gate when the pass waits for the reading thread to leave the
/// look, and follows the reading thread like ReaderWatch.
class LookWatch final : public ReadAhead::Observer {
 public:
  void pass_waits_for_look() override {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
  }
  void reader_stops() override { reader_.reader_stops(); }
  void reader_goes_on() override { reader_.reader_goes_on(); }

  void watch(LookGate* gate) { gate_ = gate; }
  ReaderWatch& reader() { return reader_; }

 private:
  LookGate* gate_ = nullptr;
  ReaderWatch reader_;
};

TEST(ReadAheadTest, FileLeftPartWayWithALentLookNeverTouchesItAgain) {
  InMemoryFileSystem fs;
  // Far more steps than slots: the reading thread is still reading each file
  // when the pass leaves it.
  fs.add_file("1.csv", std::string(4096, 'x'));
  fs.add_file("2.csv", std::string(4096, 'y'));
  LookWatch watch;
  ReadAhead ahead(fs, walk_dir(fs, ".", kEndings), limits(true, 64, 12), &watch);
  std::size_t file = 0;
  while (ahead.next()) {
    ++file;
    const char byte = file == 1 ? 'x' : 'y';
    std::string_view piece;
    ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
    // As many further steps as the bytes ahead allow wait: the reading
    // thread waits until half of them are taken.
    watch.reader().wait_until_stopped();
    LookGate gate;
    watch.watch(&gate);
    {
      // Gone at the end of this scope: AddressSanitizer and ThreadSanitizer
      // also report any later touch by the reading thread.
      auto look = std::make_unique<ParkedLook>(gate);
      LentLook lent(ahead.source(), *look);
      ASSERT_TRUE(lent.on());
      std::string after;
      // Steps given back until the reading thread reads on, into the look.
      while (watch.reader().stopped()) {
        ASSERT_EQ(ahead.source().next(&piece), std::nullopt);
        after.append(piece);
      }
      std::unique_lock lock(gate.mutex);
      gate.changed.wait(lock, [&] { return gate.inside; });
      EXPECT_EQ(gate.bytes.substr(0, after.size()), after);
      EXPECT_EQ(gate.bytes, std::string(gate.bytes.size(), byte));
    }
    EXPECT_FALSE(gate.inside);
    watch.watch(nullptr);
  }
  EXPECT_EQ(file, 2u);
}

}  // namespace
}  // namespace converter::formats
