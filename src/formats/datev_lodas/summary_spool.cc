#include "formats/datev_lodas/summary_spool.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "formats/candidate_files.h"
#include "platform/allocator.h"

namespace converter::formats::datev_lodas {
namespace {

// The overflow file's stretches are copied into a group's summary in steps of this much.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;

/// Adds `size` bytes at `offset` to the end of `parts`, into the last part
/// where it ends right there.
template <typename Part, typename Size>
void add_part(std::vector<Part>& parts, Size offset, Size size) {
  if (!parts.empty() && parts.back().offset + parts.back().size == offset) {
    parts.back().size += size;
  } else {
    parts.push_back({offset, size});
  }
}

/// Keeps the first `size` bytes of the pieces or stretches in `parts`.
template <typename Part, typename Size>
void keep_first(std::vector<Part>& parts, Size size) {
  Size kept = 0;
  auto it = parts.begin();
  for (; it != parts.end() && kept + it->size <= size; ++it) kept += it->size;
  if (it != parts.end() && kept < size) {
    it->size = size - kept;
    ++it;
  }
  parts.erase(it, parts.end());
}

}  // namespace

void SummarySpool::append(GroupSpool& group, std::string_view header, std::string_view bytes) {
  if (group.failure || bytes.empty()) return;
  if (bytes.size() >= limits_.direct_write || bytes.size() > limits_.memory_budget - used_) {
    flush(group, header);
    const std::array<std::string_view, 1> piece = {bytes};
    write_out(group, header, piece, bytes.size());
    return;
  }
  // Taken once and kept: the pieces of many small files are copied into
  // memory that is already there, not into buffers that grow and go.
  if (!memory_) {
    memory_ = IoBuffer(limits_.memory_budget, platform::kLargePageSize);
    platform::prefer_large_pages(memory_.get(), limits_.memory_budget);
  }
  std::memcpy(memory_.get() + used_, bytes.data(), bytes.size());
  add_part(group.pending, used_, bytes.size());
  used_ += bytes.size();
  group.pending_size += bytes.size();
  pending_ += bytes.size();
  if (group.pending_size >= limits_.group_buffer) flush(group, header);
}

void SummarySpool::flush(GroupSpool& group, std::string_view header) {
  if (group.pending.empty()) return;
  pieces_.clear();
  for (const GroupSpool::Piece& piece : group.pending) {
    pieces_.emplace_back(memory_.get() + piece.offset, piece.size);
  }
  const std::uint64_t size = group.pending_size;
  forget_pending(group);
  write_out(group, header, pieces_, size);
}

void SummarySpool::release_pending(std::size_t size) {
  pending_ -= size;
  // Once nothing waits, all of the memory is free again.
  if (pending_ == 0) used_ = 0;
}

void SummarySpool::forget_pending(GroupSpool& group) {
  release_pending(group.pending_size);
  group.pending_size = 0;
  // A group that gathered many pieces gives their list back: thousands of
  // groups each keeping a long one would grow with the number of groups.
  if (group.pending.capacity() > 16) {
    std::vector<GroupSpool::Piece>().swap(group.pending);
  } else {
    group.pending.clear();
  }
}

std::optional<platform::IoError> SummarySpool::open_group_file(GroupSpool& group,
                                                               std::string_view header) {
  if (auto error = fs_.create_spool_file(kSummaryPrefix, &group.file)) return error;
  ++group_files_;
  group.file_data_start = header.size() + kMarkerLine.size();
  const std::array<std::string_view, 2> start = {header, kMarkerLine};
  return group.file->append(start);
}

void SummarySpool::write_out(GroupSpool& group, std::string_view header,
                             std::span<const std::string_view> pieces, std::uint64_t size) {
  if (group.failure) return;
  if (!group.file && group.stretches.empty() && group_files_ < limits_.max_group_files) {
    if (auto error = open_group_file(group, header)) {
      // A system that refuses more open files takes no more: the group goes
      // to the overflow file instead.
      if (group.file) {
        fail(group, *error);
        return;
      }
      limits_.max_group_files = group_files_;
    }
  }
  if (group.file) {
    if (auto error = group.file->append(pieces)) return fail(group, *error);
  } else {
    if (overflow_failure_) return fail(group, *overflow_failure_);
    if (!overflow_) {
      if (auto error = fs_.create_spool_file(kSummaryPrefix, &overflow_))
        return fail(group, *error);
    }
    if (auto error = overflow_->append(pieces)) {
      // What went out before the failure is cut off again, so that the next
      // stretch starts where its offset says; if that fails too, the overflow
      // file takes nothing more.
      if (overflow_->truncate(overflow_size_)) overflow_failure_ = error;
      return fail(group, *error);
    }
    add_part(group.stretches, overflow_size_, size);
    overflow_size_ += size;
  }
  group.written += size;
}

void SummarySpool::fail(GroupSpool& group, const platform::IoError& error) {
  discard(group);
  group.failure = error;
}

void SummarySpool::discard(GroupSpool& group) {
  forget_pending(group);
  if (group.file) {
    group.file.reset();
    --group_files_;
  }
  group.stretches.clear();
  group.written = 0;
}

void SummarySpool::cut_back(GroupSpool& group, std::uint64_t size) {
  if (group.failure) return;
  if (size >= group.written) {
    const auto keep = static_cast<std::size_t>(size - group.written);
    if (keep >= group.pending_size) return;
    // The bytes cut off stay where they are until the memory is free again.
    keep_first(group.pending, keep);
    release_pending(group.pending_size - keep);
    group.pending_size = keep;
    return;
  }
  forget_pending(group);
  if (group.file) {
    const std::uint64_t data_start = group.file_data_start;
    if (auto error = group.file->truncate(data_start + size)) return fail(group, *error);
  } else {
    // The overflow file keeps the bytes cut off; no stretch refers to them.
    keep_first(group.stretches, size);
  }
  group.written = size;
}

std::optional<platform::IoError> SummarySpool::publish(GroupSpool& group, std::string_view header,
                                                       const std::filesystem::path& target) {
  if (group.failure) return group.failure;
  if (!group.file) {
    if (auto error = open_group_file(group, header)) {
      discard(group);
      return error;
    }
    std::string buffer;
    for (const GroupSpool::Stretch& stretch : group.stretches) {
      buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(stretch.size, kCopyStep)));
      for (std::uint64_t done = 0; done < stretch.size;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(stretch.size - done, buffer.size()));
        std::size_t got = 0;
        auto error = overflow_->read_at(stretch.offset + done, buffer.data(), want, &got);
        // The overflow file is this program's own: a short end is a failure too.
        if (!error && got == 0) error = platform::IoError::write_zero();
        if (!error) {
          const std::array<std::string_view, 1> piece = {std::string_view(buffer.data(), got)};
          error = group.file->append(piece);
        }
        if (error) {
          discard(group);
          return error;
        }
        done += got;
      }
    }
  }
  flush(group, header);
  if (group.failure) return group.failure;
  auto error = group.file->publish(target);
  discard(group);
  return error;
}

}  // namespace converter::formats::datev_lodas
