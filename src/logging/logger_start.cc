#include "logging/logger_start.h"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/os_error.h"

namespace converter::logging {

namespace {

// The C++ library reports some failures with errno values (the generic
// category) and others with the OS's own codes; the report wants the latter.
platform::IoError io_error_of(const std::error_code& code) {
  if (code.category() == std::generic_category()) {
    return platform::IoError::from_os(platform::os_code_from_errno(code.value()));
  }
  return platform::IoError::from_os(code.value());
}

[[noreturn]] void run_flusher(FileLogger* logger, std::chrono::milliseconds interval) {
  for (;;) {
    // Sleeping after each flush measures every wait from the end of the last one.
    std::this_thread::sleep_for(interval);
    logger->flush();
  }
}

}  // namespace

std::string StartError::message() const {
  switch (kind_) {
    case Kind::kInaccessible:
      return "Log cannot be written, e.g. because the configured output directory is not "
             "accessible";
    case Kind::kNotADirectory:
      return "Log file cannot be written because the specified path is not a directory";
    case Kind::kAlreadyInitialized:
      return "Logger initialization failed";
  }
  return {};
}

std::vector<std::string> StartError::causes() const {
  switch (kind_) {
    case Kind::kInaccessible:
      return {io_cause_->message()};
    case Kind::kNotADirectory:
      return {};
    case Kind::kAlreadyInitialized:
      return {"attempted to set a logger after the logging system was already initialized"};
  }
  return {};
}

LoggerHandle::LoggerHandle(LoggerHandle&& other) noexcept
    : logger_(std::exchange(other.logger_, nullptr)) {}

LoggerHandle& LoggerHandle::operator=(LoggerHandle&& other) noexcept {
  if (this != &other) {
    release();
    logger_ = std::exchange(other.logger_, nullptr);
  }
  return *this;
}

LoggerHandle::~LoggerHandle() { release(); }

void LoggerHandle::flush() {
  if (logger_ != nullptr) logger_->flush();
}

void LoggerHandle::release() {
  if (logger_ == nullptr) return;
  logger_->flush();
  logger_->shutdown();
  logger_ = nullptr;
}

std::optional<StartError> prepare_log_directory(const std::filesystem::path& directory) {
  std::error_code error;
  auto status = std::filesystem::status(directory, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    error.clear();
    std::filesystem::create_directories(directory, error);
    if (error) return StartError::inaccessible(io_error_of(error));
    status = std::filesystem::status(directory, error);
  }
  if (error) return StartError::inaccessible(io_error_of(error));
  if (!std::filesystem::is_directory(status)) return StartError::not_a_directory();
  return std::nullopt;
}

std::optional<StartError> start_logger(const FileLogger::Options& options,
                                       std::chrono::milliseconds flush_interval,
                                       LoggerHandle* handle) {
  std::filesystem::path directory = options.file_path.parent_path();
  if (directory.empty()) directory = ".";
  if (auto error = prepare_log_directory(directory)) return error;

  // Never deleted once the flusher thread runs: the thread uses it until the
  // process ends, installed or not.
  auto* logger = new FileLogger(options);
  try {
    std::thread(run_flusher, logger, flush_interval).detach();
  } catch (const std::system_error& error) {
    delete logger;
    return StartError::inaccessible(io_error_of(error.code()));
  }

  // Installed before the level opens, so that a failed install leaves the
  // level of the logger already installed alone.
  if (!set_logger(logger)) return StartError::already_initialized();
  set_max_level(options.level);
  *handle = LoggerHandle(logger);
  return std::nullopt;
}

}  // namespace converter::logging
