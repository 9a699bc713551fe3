#ifndef CONVERTER_FORMATS_READ_AHEAD_H_
#define CONVERTER_FORMATS_READ_AHEAD_H_

// The candidate files read ahead of the reading pass on a thread of its own:
// while a format works on one file, the next ones are found, opened and read.
// Memory stays fixed whatever the size or number of the files: the steps wait
// in a ring of slots, their bytes in one stretch of memory (step_memory.h).

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/byte_source.h"
#include "formats/candidate_files.h"
#include "formats/dir_walker.h"
#include "formats/input_files.h"
#include "formats/step_memory.h"
#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::formats {

class ReadAhead final : public InputFiles {
 public:
  /// For tests, which make the order of the two threads certain with it:
  /// told, under the read-ahead's lock, when the reading thread stops and
  /// goes on, and when the pass waits for it to leave a look.
  class Observer {
   public:
    virtual ~Observer() = default;
    /// The reading thread waits for a free slot or room, or has handed over
    /// the walk's end: it touches no step until the pass gives one back.
    virtual void reader_stops() {}
    /// The pass gave back what the waiting reading thread waits for, and
    /// wakes it (called on the pass's thread).
    virtual void reader_goes_on() {}
    /// The pass takes its look back and waits for the reading thread to
    /// leave it.
    virtual void pass_waits_for_look() {}
  };

  /// Takes the slots and the steps' memory and starts the thread that walks
  /// `files` on `fs`, which must outlive this object, as must `observer` if
  /// given. Throws std::bad_alloc, and std::system_error where no thread
  /// starts: `files` is then left as it was, to be read in turn.
  ReadAhead(platform::FileSystem& fs, CandidateFiles&& files, const Limits& limits,
            Observer* observer = nullptr);
  /// Stops reading ahead; closes every file and listing it holds.
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::optional<std::string_view> next() override;
  std::string_view path() const override { return path_; }
  ByteSource& source() override { return source_; }

 private:
  /// One read step on its way from the reading thread to the pass.
  struct Slot {
    /// Where the reading thread reads into the memory, and the bytes it read.
    char* bytes = nullptr;
    std::size_t size = 0;
    /// The bytes of the memory that the slot holds once handed over (see
    /// StepMemory::hold).
    std::size_t held = 0;
    /// The first slot of a file carries its name and path. Their strings keep
    /// their capacity from file to file: a path made on one thread and freed
    /// on the other made glibc hand the reading thread's heap back to the
    /// system after every file.
    bool starts_file = false;
    std::string name;
    std::string path;
    /// The file ends with this slot: at its end, or with `error`.
    bool ends_file = false;
    std::optional<platform::IoError> error;
    /// The slot after the last file: the walk ended, by `walk_exception` if set.
    bool ends_walk = false;
    std::exception_ptr walk_exception;
    /// What the lent look threw on this slot's bytes; it comes out of the
    /// pass's next read with them.
    std::exception_ptr look_exception;
  };
  /// The bytes of the pass's current file, as the thread read them into slots.
  class SlotSource final : public ByteSource {
   public:
    explicit SlotSource(ReadAhead& ahead) : ahead_(ahead) {}
    std::optional<platform::IoError> next(std::string_view* piece) override {
      return ahead_.read_piece(piece);
    }
    bool lend_look(PieceLook* look) override { return ahead_.lend_look(look); }

   private:
    ReadAhead& ahead_;
  };

  // The reading thread's side.
  /// The walk, and each candidate into slots.
  void read_walk();
  /// Reads candidate `number` into slots, to its end or until the pass
  /// leaves it; false once told to stop.
  bool read_file(const DirEntry& entry, std::uint64_t number);
  /// A free, emptied slot with room for a step, or nullptr once told to
  /// stop. `first`: for a file's first step, which the bytes ahead do not
  /// limit. Waits while there is none.
  Slot* take_free(bool first);
  /// Hands `slot`, from take_free(), to the pass, after the look if the pass
  /// lent one for file `number`; false when the thread is to read no further
  /// into that file.
  bool hand_over(Slot& slot, std::uint64_t number);
  /// Under the lock: whether a free slot and room for a step are there now.
  bool room_for_step(bool first) const;
  /// Under the lock: whether the waiting reading thread is woken.
  bool reader_wakes() const;
  bool stopping();

  // The pass's side.
  /// The next filled slot, which the pass then holds; waits for it.
  Slot& take_filled();
  /// Gives the held slot back to the reading thread.
  void give_back();
  std::optional<platform::IoError> read_piece(std::string_view* piece);
  /// ByteSource::lend_look for the pass's current file.
  bool lend_look(PieceLook* look);
  /// Under the lock: whether the waiting pass is woken.
  bool pass_wakes() const;
  /// Gives `slot`'s bytes to `look`, keeping what it throws in the slot; false then.
  static bool look_at(PieceLook& look, Slot& slot) noexcept;

  platform::FileSystem& fs_;
  CandidateFiles files_;
  Limits limits_;
  Observer* observer_;
  std::vector<Slot> slots_;
  StepMemory memory_;

  std::mutex mutex_;
  std::condition_variable reader_wake_;
  std::condition_variable pass_wake_;
  /// The filled slots, in order: slots_[(head_ + i) % slots_.size()] for
  /// i < filled_, the first of them the one the pass holds if it holds one;
  /// of their bytes, `later_bytes_` in steps after a file's first.
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  std::size_t later_bytes_ = 0;
  /// Whether the reading thread waits; the pass clears it when it wakes it.
  bool reader_waiting_ = false;
  /// Whether the waiting reading thread waits to read a file's first step.
  bool reader_wants_first_ = false;
  bool pass_waiting_ = false;
  bool stop_ = false;
  /// The reading thread handed over the slot that ends the walk.
  bool walk_end_handed_over_ = false;
  /// The number of the last file the pass left before its end (files count
  /// from 1): the reading thread reads no further into it.
  std::uint64_t file_left_ = 0;

  /// Used by the pass only: its current file; whether it took that file's
  /// last slot; whether it holds the slot at head_, and whether that slot's
  /// bytes were given.
  std::uint64_t current_ = 0;
  std::string name_;
  std::string path_;
  bool last_slot_taken_ = true;
  bool holds_head_ = false;
  bool head_bytes_given_ = false;
  bool walk_ended_ = false;

  /// The look that the reading thread runs on each slot of file `look_file_`
  /// before it hands it over (see ByteSource::lend_look); `in_look_` while
  /// it does, outside the lock.
  PieceLook* look_ = nullptr;
  std::uint64_t look_file_ = 0;
  bool in_look_ = false;
  std::condition_variable look_done_;

  SlotSource source_{*this};
  std::thread thread_;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_READ_AHEAD_H_
