#include "logging/log.h"

#include <atomic>
#include <new>

namespace converter::logging {

namespace {
// Set once and never cleared: the installed logger outlives every log call.
std::atomic<Logger*> installed_logger{nullptr};
}  // namespace

void set_max_level(Level level) {
  internal::max_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool set_logger(Logger* logger) {
  Logger* expected = nullptr;
  return installed_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel);
}

void flush() {
  Logger* logger = installed_logger.load(std::memory_order_acquire);
  if (logger != nullptr) logger->flush();
}

bool flush_for_exit(std::chrono::milliseconds timeout) {
  Logger* logger = installed_logger.load(std::memory_order_acquire);
  return logger == nullptr || logger->flush_for_exit(timeout);
}

void dispatch(Level level, std::string_view target, std::string_view message) {
  Logger* logger = installed_logger.load(std::memory_order_acquire);
  if (logger == nullptr) return;
  // A log call never fails: a line that cannot be formatted for lack of memory is lost.
  try {
    logger->log(Record{level, target, message});
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace converter::logging
