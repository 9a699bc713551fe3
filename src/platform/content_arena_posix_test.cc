#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/content_arena.h"

namespace converter::platform {
namespace {

// How many of the pages of [at, at + size) are resident.
std::size_t resident_pages(const char* at, std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> states((size + page - 1) / page);
  EXPECT_EQ(::mincore(const_cast<char*>(at), size, states.data()), 0) << std::strerror(errno);
  std::size_t resident = 0;
  for (unsigned char state : states) resident += state & 1;
  return resident;
}

bool kernel_prefaults() {
#if defined(MADV_POPULATE_WRITE)
  void* probe = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool supported = ::madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  ::munmap(probe, 4096);
  return supported;
#else
  return false;
#endif
}

TEST(ContentArenaPosixTest, PagesAheadOfTheLastContentAreBackedAndNoByteChanges) {
  if (!kernel_prefaults()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  ContentArena arena;
  // Contents written while the pages after them are being backed.
  std::vector<std::pair<char*, std::string>> contents;
  for (int i = 0; i < 64; ++i) {
    std::string bytes(1000 + static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26));
    char* data = arena.allocate(bytes.size());
    ASSERT_NE(data, nullptr);
    std::memcpy(data, bytes.data(), bytes.size());
    contents.emplace_back(data, std::move(bytes));
  }
  arena_pages::wait_for_prefaults();
  for (const auto& [data, bytes] : contents) {
    ASSERT_EQ(std::string_view(data, bytes.size()), bytes);
  }
  // Nothing has touched the pages past the last content; they are resident all
  // the same, up to kPrefaultAhead past it.
  const auto& [last, last_bytes] = contents.back();
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto after =
      (reinterpret_cast<std::uintptr_t>(last) + last_bytes.size() + page - 1) & ~(page - 1);
  const std::size_t ahead = ContentArena::kPrefaultAhead - arena_pages::kAlignment;
  EXPECT_EQ(resident_pages(reinterpret_cast<const char*>(after), ahead), ahead / page);
  for (const auto& [data, bytes] : contents) arena.release(data, bytes.size());
}

TEST(ContentArenaPosixTest, ABlockGivenBackIsNeverBackedAgain) {
  if (!kernel_prefaults()) GTEST_SKIP() << "the kernel has no MADV_POPULATE_WRITE";
  constexpr std::size_t kSize = std::size_t{256} << 20;
  char* base = nullptr;
  {
    ContentArena arena;
    // One large content asks for its whole block to be backed; the arena is
    // gone long before that is done.
    base = arena.allocate(kSize);
    ASSERT_NE(base, nullptr);
    arena.release(base, kSize);
  }
  // The same addresses, mapped anew: a prefault still running on the old
  // block would now back pages of this mapping.
  void* again = ::mmap(base, kSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (again == MAP_FAILED) GTEST_SKIP() << "the addresses were taken: " << std::strerror(errno);
  ASSERT_EQ(again, base);
  arena_pages::wait_for_prefaults();
  EXPECT_EQ(resident_pages(base, kSize), 0u);
  ::munmap(again, kSize);
}

}  // namespace
}  // namespace converter::platform
