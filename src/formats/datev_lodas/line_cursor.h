#ifndef CONVERTER_FORMATS_DATEV_LODAS_LINE_CURSOR_H_
#define CONVERTER_FORMATS_DATEV_LODAS_LINE_CURSOR_H_

// Whole lines out of data that arrives in pieces cut at any byte, for checks
// that look at one line at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace converter::formats::datev_lodas {

/// Line starts whose outcome a check has settled, with a counter each: a line
/// that begins with one is counted there and not handed to the check. An
/// export's lines mostly begin alike ("10;01/11/2026;"), and at about 40 bytes
/// a line, a call per line cost several times the rest of the data's way.
class KnownStarts {
 public:
  /// Starts kept, one per slot; a slot is chosen by a start's first two
  /// bytes (its record number, as a rule), so that each line is compared
  /// with one start only.
  static constexpr std::size_t kSlots = 8;

  /// Lines that begin with `start` count on `*counter` (null: they only
  /// need no look), in place of the start kept in its slot. A start shorter
  /// than two bytes is not kept.
  void remember(std::string_view start, std::uint64_t* counter);
  /// While off, every line goes to the check.
  void set_active(bool active) { active_ = active; }

  /// Counts the line `bytes` (its CR, if any, still at its end) if it
  /// begins with a known start; returns whether it did.
  bool count(const char* bytes, std::size_t size) {
    // Lines this short are rare; they take the check's way.
    if (!active_ || size < 16) return false;
    Entry& entry = entries_[slot(bytes[0], bytes[1])];
    std::uint64_t words[2];
    std::memcpy(words, bytes, sizeof words);
    // Longer than the start, so that a CR before the LF is never part of it.
    if ((((words[0] ^ entry.head[0]) & entry.mask[0]) |
         ((words[1] ^ entry.head[1]) & entry.mask[1])) != 0 ||
        size <= entry.size || entry.counter == nullptr) {
      return false;
    }
    if (entry.size > 16 && std::memcmp(bytes + 16, entry.start.data() + 16, entry.size - 16) != 0) {
      return false;
    }
    ++*entry.counter;
    return true;
  }

 private:
  struct Entry {
    /// The first 16 bytes of `start`, and which of them count.
    std::uint64_t head[2] = {};
    std::uint64_t mask[2] = {};
    std::size_t size = 0;
    /// Null while the slot is unused.
    std::uint64_t* counter = nullptr;
    std::string start;
  };

  static std::size_t slot(char first, char second) {
    return (static_cast<unsigned char>(first) * 7u + static_cast<unsigned char>(second)) &
           (kSlots - 1);
  }

  Entry entries_[kSlots];
  bool active_ = true;
  /// Where lines without a count go.
  std::uint64_t uncounted_ = 0;
};

/// Looks at the lines of one file's data, one at a time.
class LineCheck {
 public:
  virtual ~LineCheck() = default;
  /// One line without its LF and without a CR in front of the LF.
  virtual void line(std::string_view line) = 0;
  /// Starts that the cursor may count itself; null: none.
  virtual KnownStarts* known_starts() { return nullptr; }
};

/// Counts the LF bytes of the data and, with a check, hands it every line:
/// a line within one piece as a view into it, a line across a cut from a copy
/// of its parts. The last line counts without a line break too.
class LineCursor {
 public:
  /// The most of one line that is carried over a cut. Checks look at the
  /// first fields of a line; a line this long is no LODAS line, and its
  /// rest is not kept, so that memory does not grow with a line's length.
  static constexpr std::size_t kMaxCarried = std::size_t{64} << 10;

  /// `check` may be null: then only the LF bytes are counted.
  explicit LineCursor(LineCheck* check)
      : check_(check), known_(check == nullptr ? nullptr : check->known_starts()) {}

  void feed(std::string_view piece);
  /// Ends the data: hands on a last line without a line break.
  void finish();

  std::uint64_t lf_count() const { return lf_count_; }

 private:
  void carry(std::string_view part);
  void hand(std::string_view line);

  LineCheck* check_;
  KnownStarts* known_;
  std::uint64_t lf_count_ = 0;
  std::string carried_;
  // The carried line was cut at kMaxCarried: its end, a CR too, is not in it.
  bool cut_ = false;
};

}  // namespace converter::formats::datev_lodas

#endif  // CONVERTER_FORMATS_DATEV_LODAS_LINE_CURSOR_H_
