#ifndef CONVERTER_FORMATS_DATEV_LODAS_SUMMARY_SPOOL_H_
#define CONVERTER_FORMATS_DATEV_LODAS_SUMMARY_SPOOL_H_

// Where each group's summary waits between the reading pass and the writing
// phase: a file's data goes out while the file is read, so memory stays the
// same whatever the size of the input.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/io_buffer.h"
#include "platform/file_system.h"

namespace converter::formats::datev_lodas {

/// The line that follows a summary's header.
inline constexpr std::string_view kMarkerLine = "[Bewegungsdaten]\r\n";

/// One group's summary in the making: its data (the data sections and the
/// separators between them) lies in a spool file of its own (behind the
/// header and marker line), or in stretches of the shared overflow file, and
/// then in the spool's memory. A group never has both a file and stretches.
struct GroupSpool {
  struct Stretch {
    std::uint64_t offset;
    std::uint64_t size;
  };

  struct Piece {
    std::size_t offset;
    std::size_t size;
  };

  /// Where this group's waiting bytes lie in the spool's memory, in order.
  std::vector<Piece> pending;
  std::size_t pending_size = 0;
  std::unique_ptr<platform::SpoolFile> file;
  /// Where the data starts in `file`: after the header and marker line.
  std::uint64_t file_data_start = 0;
  std::vector<Stretch> stretches;
  /// Data bytes in `file` or `stretches`.
  std::uint64_t written = 0;
  /// The first failure to write this group's data; the data is then dropped
  /// and the group fails at its turn in the writing phase.
  std::optional<platform::IoError> failure;

  /// The data bytes so far.
  std::uint64_t size() const { return written + pending_size; }
};

/// How much may wait in memory and how many spool files may be open.
struct SpoolLimits {
  /// The memory that holds all groups' pending data, taken once and reused;
  /// when it is nearly used up, everything pending goes out.
  std::size_t memory_budget = std::size_t{16} << 20;
  /// One group's pending data; above it that group's goes out.
  std::size_t group_buffer = std::size_t{256} << 10;
  /// A piece at least this large goes out at once, without a copy in memory.
  std::size_t direct_write = std::size_t{64} << 10;
  /// Spool files of their own, for the first groups that need one; the groups
  /// after them share the overflow file, whose stretches are copied in the
  /// writing phase.
  std::size_t max_group_files = 64;
};

/// Spools the data of every group of one converter. Used by one thread.
class SummarySpool {
 public:
  SummarySpool(platform::FileSystem& fs, SpoolLimits limits) : fs_(fs), limits_(limits) {}

  /// Adds `bytes` to the end of `group`'s data; `header` is the group's header
  /// bytes. A failure to write is kept in the group, not returned.
  void append(GroupSpool& group, std::string_view header, std::string_view bytes);

  /// Whether the memory for pending data may not take the next piece; the
  /// caller then flushes every group, after which it is all free again.
  bool over_budget() const { return used_ + limits_.direct_write > limits_.memory_budget; }
  /// The pending data of all groups together.
  std::size_t pending_bytes() const { return pending_; }
  void flush(GroupSpool& group, std::string_view header);

  /// Cuts `group`'s data back to its first `size` bytes.
  void cut_back(GroupSpool& group, std::uint64_t size);

  /// Drops everything of `group`.
  void discard(GroupSpool& group);

  /// Gives back the overflow file once every group that used it is done.
  void close_overflow() { overflow_.reset(); }

  /// Completes the group's summary (header, marker line, data) and gives it
  /// the name `target`, replacing what stands there. Returns the group's
  /// failure if it has one.
  [[nodiscard]] std::optional<platform::IoError> publish(GroupSpool& group, std::string_view header,
                                                         const std::filesystem::path& target);

 private:
  void write_out(GroupSpool& group, std::string_view header,
                 std::span<const std::string_view> pieces, std::uint64_t size);
  void fail(GroupSpool& group, const platform::IoError& error);
  void forget_pending(GroupSpool& group);
  /// Takes `size` bytes off the pending data of all groups.
  void release_pending(std::size_t size);
  [[nodiscard]] std::optional<platform::IoError> open_group_file(GroupSpool& group,
                                                                 std::string_view header);

  platform::FileSystem& fs_;
  SpoolLimits limits_;
  /// Pending data of all groups, in the order it came; `used_` bytes of it
  /// are taken, partly by bytes cut back, until every group is flushed.
  IoBuffer memory_;
  std::size_t used_ = 0;
  std::size_t pending_ = 0;
  /// Reused for the pieces of one flush.
  std::vector<std::string_view> pieces_;
  std::size_t group_files_ = 0;
  std::unique_ptr<platform::SpoolFile> overflow_;
  std::uint64_t overflow_size_ = 0;
  std::optional<platform::IoError> overflow_failure_;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_SUMMARY_SPOOL_H_
