#include "bin/datev_lodas/command_line.h"

#include <string_view>

#include "bin/datev_lodas/window_texts.h"
#include "text/lossy_utf8.h"

namespace converter::bin {
namespace {

using Native = std::filesystem::path::string_type;
using platform::PathKind;

/// Whether `native` is exactly the ASCII text `ascii`, in either width.
bool is(const Native& native, std::string_view ascii) {
  if (native.size() != ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    if (native[i] != static_cast<Native::value_type>(ascii[i])) return false;
  }
  return true;
}

Command refuse(std::string message) { return {Command::Action::kRefuse, {}, std::move(message)}; }

/// `native` without the quote that a shell left of a closing backslash and
/// quote, or nothing where it ends in none.
std::optional<std::filesystem::path> without_trailing_quote(const Native& native) {
  if (native.empty() || native.back() != '"') return std::nullopt;
  Native stripped = native.substr(0, native.size() - 1);
  // "C:\" arrives as C:" and would otherwise mean the drive's current folder.
  if (stripped.size() == 2 && stripped[1] == ':') {
    stripped += std::filesystem::path::preferred_separator;
  }
  if (stripped.empty()) return std::nullopt;
  return std::filesystem::path(std::move(stripped));
}

}  // namespace

std::string argument_text(const std::filesystem::path& argument) {
  const Native& native = argument.native();
  if constexpr (sizeof(Native::value_type) == 1) {
    return text::lossy_utf8(
        std::string_view(reinterpret_cast<const char*>(native.data()), native.size()));
  } else {
    return text::lossy_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  }
}

Command parse_command_line(
    std::span<const std::filesystem::path> arguments,
    const std::function<platform::PathKind(const std::filesystem::path&)>& kind_of) {
  if (arguments.empty()) return {};
  if (arguments.size() > 1) return refuse(too_many_arguments_message(arguments.size()));
  const std::filesystem::path& argument = arguments.front();
  const Native& native = argument.native();
  if (is(native, "--help") || is(native, "-h") || is(native, "/?")) {
    return {Command::Action::kUsage, {}, {}};
  }
  if (is(native, "--version")) return {Command::Action::kVersion, {}, {}};

  const std::string text = argument_text(argument);
  if (native.empty()) return refuse(missing_folder_message(text));
  std::filesystem::path folder = argument;
  PathKind kind = kind_of(folder);
  if (kind == PathKind::kMissing) {
    if (auto stripped = without_trailing_quote(native)) {
      if (const PathKind stripped_kind = kind_of(*stripped); stripped_kind != PathKind::kMissing) {
        folder = std::move(*stripped);
        kind = stripped_kind;
      }
    }
  }
  switch (kind) {
    case PathKind::kFolder:
      return {Command::Action::kConvertFolder, std::move(folder), {}};
    case PathKind::kOther:
      return refuse(not_a_folder_message(text));
    case PathKind::kMissing:
      break;
  }
  // A folder named like an option is taken above; anything else is a typo.
  if (native.front() == '-') return refuse(unknown_option_message(text));
  return refuse(missing_folder_message(text));
}

}  // namespace converter::bin
