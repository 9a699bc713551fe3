#include "formats/datev_lodas/summary_spool.h"

#include <algorithm>
#include <array>
#include <utility>

namespace converter::formats::datev_lodas {
namespace {

// The overflow file's stretches are copied into a group's summary in steps of this much.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;

}  // namespace

void SummarySpool::append(GroupSpool& group, std::string_view header, std::string_view bytes) {
  if (group.failure || bytes.empty()) return;
  if (bytes.size() >= limits_.direct_write) {
    flush(group, header);
    write_out(group, header, bytes);
    return;
  }
  group.pending.append(bytes);
  pending_ += bytes.size();
  if (group.pending.size() >= limits_.group_buffer) flush(group, header);
}

void SummarySpool::flush(GroupSpool& group, std::string_view header) {
  if (group.pending.empty()) return;
  pending_ -= group.pending.size();
  // Given back once written, not kept: thousands of groups each holding a
  // buffer's capacity would grow with the number of groups.
  const std::string pending = std::exchange(group.pending, std::string());
  write_out(group, header, pending);
}

void SummarySpool::forget_pending(GroupSpool& group) {
  pending_ -= group.pending.size();
  // Given back, not kept: thousands of groups each holding a buffer's
  // capacity would grow with the number of groups.
  std::string().swap(group.pending);
}

std::optional<platform::IoError> SummarySpool::open_group_file(GroupSpool& group,
                                                               std::string_view header) {
  if (auto error = fs_.create_spool_file(&group.file)) return error;
  ++group_files_;
  group.file_data_start = header.size() + kMarkerLine.size();
  const std::array<std::string_view, 2> start = {header, kMarkerLine};
  return group.file->append(start);
}

void SummarySpool::write_out(GroupSpool& group, std::string_view header, std::string_view bytes) {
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
  const std::array<std::string_view, 1> piece = {bytes};
  if (group.file) {
    if (auto error = group.file->append(piece)) return fail(group, *error);
  } else {
    if (overflow_failure_) return fail(group, *overflow_failure_);
    if (!overflow_) {
      if (auto error = fs_.create_spool_file(&overflow_)) return fail(group, *error);
    }
    if (auto error = overflow_->append(piece)) {
      // What went out before the failure is cut off again, so that the next
      // stretch starts where its offset says; if that fails too, the overflow
      // file takes nothing more.
      if (overflow_->truncate(overflow_size_)) overflow_failure_ = error;
      return fail(group, *error);
    }
    if (!group.stretches.empty() &&
        group.stretches.back().offset + group.stretches.back().size == overflow_size_) {
      group.stretches.back().size += bytes.size();
    } else {
      group.stretches.push_back({overflow_size_, bytes.size()});
    }
    overflow_size_ += bytes.size();
  }
  group.written += bytes.size();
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
    const std::size_t keep = static_cast<std::size_t>(size - group.written);
    pending_ -= group.pending.size() - keep;
    group.pending.resize(keep);
    return;
  }
  forget_pending(group);
  if (group.file) {
    const std::uint64_t data_start = group.file_data_start;
    if (auto error = group.file->truncate(data_start + size)) return fail(group, *error);
  } else {
    // The overflow file keeps the bytes cut off; no stretch refers to them.
    std::uint64_t kept = 0;
    auto it = group.stretches.begin();
    for (; it != group.stretches.end() && kept + it->size <= size; ++it) kept += it->size;
    if (it != group.stretches.end() && kept < size) {
      it->size = size - kept;
      ++it;
    }
    group.stretches.erase(it, group.stretches.end());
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
  const std::array<std::string_view, 1> rest = {group.pending};
  auto error = group.file->append(rest);
  if (!error) error = group.file->publish(target);
  discard(group);
  return error;
}

}  // namespace converter::formats::datev_lodas
