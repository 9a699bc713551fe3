#ifndef CONVERTER_FORMATS_READ_AHEAD_H_
#define CONVERTER_FORMATS_READ_AHEAD_H_

// The candidate files of a walk with their bytes, read ahead of the reading
// pass on a thread of its own: while a format works on one file, the next
// ones are found, opened and read. Memory stays fixed (a ring of read steps),
// whatever the size or number of the files.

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
#include "formats/candidate_files.h"
#include "formats/dir_walker.h"
#include "formats/io_buffer.h"
#include "platform/file_system.h"
#include "platform/io_error.h"

namespace converter::formats {

class ReadAhead {
 public:
  struct Limits {
    /// Bytes of one read step at most.
    std::size_t step = std::size_t{256} << 10;
    /// Read steps that may wait for the reading pass: thousands, so that the
    /// thread reads on through the pass's longer stops (a write-out of the
    /// summaries' pending data takes the time of some 2,000 small files),
    std::size_t slots = 4096;
    /// in one stretch of memory that they share, packed one after another
    /// (at least two steps' worth).
    std::size_t memory = std::size_t{16} << 20;
    /// Of that, no more than this many bytes in the steps after a file's
    /// first, so that the pass finds a large file's steps still in the
    /// processor's cache.
    std::size_t bytes_ahead = std::size_t{1} << 20;
    /// Whether a thread of its own reads ahead. Without one every file is
    /// opened and read when the pass gets to it: for file systems that one
    /// thread at a time must use.
    bool thread = true;
  };

  /// Where each step starts in the memory: the kernel's copy into a
  /// destination off a cache line is slow (see io_buffer.h).
  static constexpr std::size_t kStepAlignment = 64;

  /// Starts the walk of `files` on `fs`, which must outlive this object.
  ReadAhead(platform::FileSystem& fs, CandidateFiles files, Limits limits);
  /// Stops reading ahead; closes every file and listing it holds.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The name of the next candidate file (as DirEntry::name), in walk order,
  /// or nullopt once the walk has ended; valid until the next call. What is
  /// left unread of the previous file is dropped. An exception of the walk (a
  /// lack of memory) comes out of here, where it would have come without
  /// reading ahead.
  std::optional<std::string_view> next();

  /// The path of the file that next() returned last, as path_text() gives
  /// it; valid until the next call of next().
  std::string_view path() const { return path_; }

  /// The bytes of the file that next() returned last, from where the pass
  /// left off.
  ByteSource& source() { return *source_; }

 private:
  struct Slot {
    /// Where the producer reads into `memory_`, and the bytes it read.
    char* bytes = nullptr;
    std::size_t size = 0;
    /// The bytes of `memory_` that the slot holds once published: its own,
    /// rounded up to kStepAlignment, and those skipped at the memory's end
    /// when it starts again at the beginning.
    std::size_t held = 0;
    /// The first slot of a file carries its name. Only the name crosses to
    /// the pass: its string keeps its capacity from file to file, where a
    /// path made on one thread and freed on the other costs the allocator dear.
    bool start = false;
    std::string name;
    std::string path;
    /// The file ends with this slot: at its end, or with `error`.
    bool last = false;
    std::optional<platform::IoError> error;
    /// Set in the slot after the last file: the walk ended, by `exception` if set.
    bool walk_ended = false;
    std::exception_ptr exception;
    /// What the look threw on this slot's bytes; it comes out of the pass's
    /// next() with them.
    std::exception_ptr look_exception;
  };
  class SlotSource;

  /// The producer thread: the walk, and each candidate into slots.
  void produce();
  /// Reads candidate `number` into slots, to its end or until the pass drops
  /// it; false once told to stop.
  bool produce_file(const DirEntry& entry, std::uint64_t number);
  /// A free, emptied slot for the producer, with room for a step, or nullptr
  /// once told to stop. `first`: for a file's first step, which the bytes
  /// ahead do not limit.
  Slot* acquire(bool first);
  /// Under the lock: where the next step fits in `memory_`, with the bytes it
  /// skips at its end, or nullptr when it does not fit now.
  char* room(std::size_t* skipped) const;
  /// Whether the producer can take a slot for a step (see acquire()).
  bool producer_can_go_on(bool first) const;
  /// Hands `slot`, from acquire(), to the pass, after the look if the pass
  /// lent one for file `number`; false when the producer is to read no
  /// further into that file.
  bool publish(Slot& slot, std::uint64_t number);
  /// Whether the pass, waiting for a filled slot, is woken: once eight
  /// slots (fewer in a small ring) or a quarter of the bytes ahead are
  /// filled, the walk has ended, or the producer waits for room.
  bool consumer_may_go_on() const;
  /// Whether the producer, waiting for a free slot, is woken: once half of
  /// the ring and of the memory (or the bytes ahead) are free again.
  bool producer_may_go_on() const;
  bool stopping();

  /// The pass's side: the next filled slot, which it then holds; waits for it.
  Slot& take();
  /// Gives the held slot back to the producer.
  void release();
  std::optional<platform::IoError> read_piece(std::string_view* piece);
  /// ByteSource::look_ahead for the pass's current file.
  bool look_ahead(PieceLook* look);
  /// Gives `slot`'s bytes to `look`, keeping what it throws in the slot; false then.
  static bool look_at(PieceLook& look, Slot& slot) noexcept;

  platform::FileSystem& fs_;
  CandidateFiles files_;
  Limits limits_;
  std::vector<Slot> ring_;
  /// The steps' memory, used as a ring too: slots take it in order and give
  /// it back in order. The producer reads at `memory_next_`; `memory_held_`
  /// bytes before it (wrapping round) are published and not yet given back.
  IoBuffer memory_;
  std::size_t memory_size_ = 0;
  std::size_t memory_next_ = 0;
  std::size_t memory_held_ = 0;
  std::unique_ptr<ByteSource> source_;
  /// Without a thread: the current file.
  std::optional<DirEntry> entry_;

  std::mutex mutex_;
  std::condition_variable producer_wake_;
  std::condition_variable consumer_wake_;
  /// Filled slots: ring_[(head_ + i) % size] for i < filled_; of their
  /// bytes, `later_bytes_` in steps after a file's first.
  std::size_t head_ = 0;
  std::size_t filled_ = 0;
  std::size_t later_bytes_ = 0;
  bool producer_waiting_ = false;
  /// Whether the waiting producer waits for a file's first step (see acquire()).
  bool producer_wants_first_ = false;
  bool consumer_waiting_ = false;
  bool stop_ = false;
  /// The producer published its last slot.
  bool produced_all_ = false;
  /// The number of the file the pass has dropped (files count from 1); the
  /// producer reads no further into it.
  std::uint64_t dropped_ = 0;
  /// Used by the pass only: its current file, whether that file's last slot
  /// was taken, whether it holds the slot at head_ and has had its bytes.
  std::uint64_t current_ = 0;
  std::string name_;
  std::string path_;
  bool current_ended_ = true;
  bool holding_ = false;
  bool given_ = false;
  bool walk_ended_ = false;
  /// The look that the producer runs on each slot of file `look_file_`
  /// before it publishes it (see ByteSource::look_ahead); `looking_` while it
  /// does, outside the lock.
  PieceLook* look_ = nullptr;
  std::uint64_t look_file_ = 0;
  bool looking_ = false;
  std::condition_variable look_done_;
  std::thread thread_;
};

}  // namespace converter::formats

#endif  // CONVERTER_FORMATS_READ_AHEAD_H_
