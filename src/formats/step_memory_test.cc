// The read-ahead's memory: steps packed one after another on cache lines,
// the end skipped where a step does not fit, and never a byte handed out that
// a step still holds.

#include "formats/step_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>

namespace converter::formats {
namespace {

std::size_t offset(const char* at, const char* base) {
  EXPECT_NE(at, nullptr);
  return static_cast<std::size_t>(at - base);
}

TEST(StepMemoryTest, StepsPackOnCacheLinesSkipTheEndAndWaitForRoom) {
  // 256 bytes for steps of at most 100: a step needs 128 free bytes.
  StepMemory memory(0, 100);
  ASSERT_EQ(memory.size(), 256u);
  std::size_t skipped = 0;
  char* const base = memory.room(&skipped);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % StepMemory::kStepAlignment, 0u);
  EXPECT_EQ(skipped, 0u);

  const std::size_t first = memory.hold(base, 0, 100);  // [0, 128)
  EXPECT_EQ(first, 128u);
  char* at = memory.room(&skipped);
  EXPECT_EQ(offset(at, base), 128u);
  // An empty step holds nothing and leaves the room where it was.
  EXPECT_EQ(memory.hold(at, skipped, 0), 0u);
  at = memory.room(&skipped);
  EXPECT_EQ(offset(at, base), 128u);
  const std::size_t second = memory.hold(at, skipped, 50);  // [128, 192)
  EXPECT_EQ(second, 64u);
  // 64 bytes left at the end, and the beginning is held.
  EXPECT_EQ(memory.room(&skipped), nullptr);

  memory.give_back(first);
  at = memory.room(&skipped);
  EXPECT_EQ(at, base) << "on at the beginning";
  EXPECT_EQ(skipped, 64u) << "skipping the end";
  const std::size_t third = memory.hold(at, skipped, 50);  // [0, 64) and the end
  EXPECT_EQ(third, 128u);
  // 64 bytes lie free between the third and the second, too few.
  EXPECT_EQ(memory.room(&skipped), nullptr);
  memory.give_back(second);
  at = memory.room(&skipped);
  EXPECT_EQ(offset(at, base), 64u);
  EXPECT_EQ(skipped, 0u);
  memory.give_back(third);
  EXPECT_EQ(memory.held(), 0u);
  EXPECT_EQ(memory.room(&skipped), base) << "empty memory starts again at its beginning";
}

TEST(StepMemoryTest, RoomNeverOverlapsBytesAStepHolds) {
  // Steps of every size, given back in order at random moments; every step
  // is checked against every byte the earlier ones still hold.
  for (std::size_t size : {0, 300, 1000}) {
    SCOPED_TRACE(::testing::Message() << "memory of " << size);
    StepMemory memory(size, 100);
    std::mt19937 random(7);
    struct Held {
      std::size_t from;
      std::size_t to;
      std::size_t held;
    };
    std::deque<Held> steps;
    char* base = nullptr;
    std::size_t placed = 0;
    for (int round = 0; round < 20000; ++round) {
      std::size_t skipped = 0;
      char* at = memory.room(&skipped);
      if (at == nullptr || (!steps.empty() && random() % 3 == 0)) {
        ASSERT_FALSE(steps.empty()) << "no room in empty memory";
        memory.give_back(steps.front().held);
        steps.pop_front();
        continue;
      }
      if (base == nullptr) base = at;
      const std::size_t from = static_cast<std::size_t>(at - base);
      const std::size_t bytes = random() % 101;
      ASSERT_LE(from + 100, memory.size()) << "a step's most fits before the end";
      for (const Held& step : steps) {
        ASSERT_TRUE(from + 100 <= step.from || from >= step.to)
            << "room at " << from << " overlaps a step at [" << step.from << ", " << step.to << ")";
      }
      const std::size_t held = memory.hold(at, skipped, bytes);
      if (held > 0) {
        steps.push_back({from, from + bytes, held});
        ++placed;
      }
    }
    EXPECT_GT(placed, 5000u);
  }
}

}  // namespace
}  // namespace converter::formats
