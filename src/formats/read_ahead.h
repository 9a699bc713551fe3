#ifndef CONVERTER_FORMATS_READ_AHEAD_H_
#define CONVERTER_FORMATS_READ_AHEAD_H_

// The candidate files read ahead of the reading pass on a thread of its own:
// while a format works on one file, the next ones are found, opened and read.
// Memory stays fixed whatever the size or number of the files: each step is
// read into a buffer of a fixed set, and the thread waits while none is free.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/byte_source.h"
#include "formats/dir_walker.h"
#include "formats/input_files.h"
#include "formats/io_buffer.h"
#include "formats/walk_dir.h"
#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::formats {

class ReadAhead final : public InputFiles {
 public:
  /// Where each step's buffer starts: the kernel's copy into a destination
  /// off a cache line is slow (see io_buffer.h).
  static constexpr std::size_t kStepAlignment = 64;

  /// For tests, which make the order of the two threads certain with it:
  /// told, under the read-ahead's lock, when the reading thread stops and
  /// goes on, and when the pass waits for it to leave a look.
  class Observer {
   public:
    virtual ~Observer() = default;
    /// The reading thread waits for a free step, or has handed over the
    /// walk's end: it touches no step until one is given back.
    virtual void reader_stops() {}
    /// The pass gave back what the waiting reading thread waits for, and
    /// wakes it (called on the pass's thread).
    virtual void reader_goes_on() {}
    /// The pass takes its look back and waits for the reading thread to
    /// leave it.
    virtual void pass_waits_for_look() {}
  };

  /// Takes the steps' memory and starts the thread that walks `files` on
  /// `fs`, which must outlive this object, as must `observer` if given.
  /// Throws std::bad_alloc, and std::system_error where no thread starts:
  /// `files` is then left as it was, to be read in turn.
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
  /// One read step and its buffer, which it keeps: it is free, waits for
  /// the pass, or is the one the pass holds.
  struct Step {
    char* bytes = nullptr;
    std::size_t capacity = 0;
    /// A file's first step, or one of the few further steps.
    bool first = false;
    /// The bytes read into `bytes`.
    std::size_t size = 0;
    /// The file starts with this step, which carries its name and path.
    /// Their strings keep their capacity from file to file: a string made on
    /// one thread and freed on the other costs the allocator dear.
    bool starts_file = false;
    std::string name;
    std::string path;
    /// The file ends with this step: at its end, or with `error`.
    bool ends_file = false;
    std::optional<platform::IoError> error;
    /// The step after the last file: the walk ended, by `walk_exception` if set.
    bool ends_walk = false;
    std::exception_ptr walk_exception;
    /// What the lent look threw on this step's bytes; it comes out of the
    /// pass's next read with them.
    std::exception_ptr look_exception;
    /// The next step in the queue or free list this step is in.
    Step* next = nullptr;
  };
  /// A list of steps linked through Step::next.
  struct StepList {
    Step* head = nullptr;
    Step* tail = nullptr;
    std::size_t size = 0;
    void push_back(Step* step);
    void push_front(Step* step);
    Step* pop_front();
  };
  /// The bytes of the pass's current file, as the thread read them into steps.
  class StepSource final : public ByteSource {
   public:
    explicit StepSource(ReadAhead& ahead) : ahead_(ahead) {}
    std::optional<platform::IoError> next(std::string_view* piece) override {
      return ahead_.read_piece(piece);
    }
    bool lend_look(PieceLook* look) override { return ahead_.lend_look(look); }

   private:
    ReadAhead& ahead_;
  };

  // The reading thread's side.
  /// The walk, and each candidate into steps.
  void read_walk();
  /// Reads candidate `number` into steps, to its end or until the pass
  /// leaves it; false once told to stop.
  bool read_file(const DirEntry& entry, std::uint64_t number);
  /// A free, emptied step, a file's first or a further one, or nullptr once
  /// told to stop. Waits while none is free.
  Step* take_free(bool first);
  /// Hands `step`, from take_free(), to the pass, after the look if the pass
  /// lent one for file `number`; false when the thread is to read no further
  /// into that file.
  bool hand_over(Step& step, std::uint64_t number);
  /// Under the lock: whether the waiting reading thread is woken.
  bool reader_wakes() const;
  bool stopping();

  // The pass's side.
  /// The next step in the queue, which the pass then holds; waits for it.
  Step& take_queued();
  /// Gives the held step back to its free list.
  void give_back();
  std::optional<platform::IoError> read_piece(std::string_view* piece);
  /// ByteSource::lend_look for the pass's current file.
  bool lend_look(PieceLook* look);
  /// Under the lock: whether the waiting pass is woken.
  bool pass_wakes() const;
  /// Gives `step`'s bytes to `look`, keeping what it throws in the step; false then.
  static bool look_at(PieceLook& look, Step& step) noexcept;

  platform::FileSystem& fs_;
  CandidateFiles files_;
  Limits limits_;
  Observer* observer_;
  /// Every step's buffer: the further steps' first, then the first steps'.
  IoBuffer memory_;
  std::vector<Step> steps_;

  std::mutex mutex_;
  std::condition_variable reader_wake_;
  std::condition_variable pass_wake_;
  /// The steps handed over and not yet taken, in order; of them,
  /// `queued_later_` further steps.
  StepList queue_;
  std::size_t queued_later_ = 0;
  /// The free steps of each kind: the free lists are the limits.
  StepList free_first_;
  StepList free_later_;
  bool reader_waiting_ = false;
  /// Whether the waiting reading thread waits for a first step.
  bool reader_wants_first_ = false;
  bool pass_waiting_ = false;
  bool stop_ = false;
  /// The reading thread handed over the step that ends the walk.
  bool walk_end_queued_ = false;
  /// The number of the last file the pass left before its end (files count
  /// from 1): the reading thread reads no further into it.
  std::uint64_t file_left_ = 0;

  /// Used by the pass only: its current file; whether it took that file's
  /// last step; the step it holds, and whether that step's bytes were given.
  std::uint64_t current_ = 0;
  std::string name_;
  std::string path_;
  bool last_step_taken_ = true;
  Step* held_ = nullptr;
  bool held_given_ = false;
  bool walk_ended_ = false;

  /// The look that the reading thread runs on each step of file `look_file_`
  /// before it hands it over (see ByteSource::lend_look); `in_look_` while
  /// it does, outside the lock.
  PieceLook* look_ = nullptr;
  std::uint64_t look_file_ = 0;
  bool in_look_ = false;
  std::condition_variable look_done_;

  StepSource source_{*this};
  std::thread thread_;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_READ_AHEAD_H_
