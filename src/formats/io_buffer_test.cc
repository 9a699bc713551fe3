// Read buffers start on the boundary asked for, whatever the allocator hands
// out, and every byte asked for is theirs.

#include "formats/io_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace converter::formats {
namespace {

TEST(IoBufferTest, StartsOnTheBoundaryWithAllItsBytes) {
  for (std::size_t alignment : {std::size_t{64}, kIoBufferAlignment, std::size_t{2} << 20}) {
    // Several at once, so that the allocator's own offsets vary.
    std::vector<IoBuffer> buffers;
    for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{300000}}) {
      SCOPED_TRACE(::testing::Message() << "size " << size << ", alignment " << alignment);
      IoBuffer buffer(size, alignment);
      ASSERT_TRUE(buffer);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % alignment, 0u);
      // AddressSanitizer reports a byte beyond the allocation.
      std::memset(buffer.get(), 'x', size);
      EXPECT_EQ(buffer.get()[size - 1], 'x');
      buffers.push_back(std::move(buffer));
    }
  }
}

TEST(IoBufferTest, MovedBufferKeepsItsBytesAndLeavesAnEmptyOne) {
  IoBuffer first(100);
  std::memcpy(first.get(), "data", 4);
  char* const bytes = first.get();
  IoBuffer second(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(second.get(), bytes);
  IoBuffer third;
  third = std::move(second);
  EXPECT_EQ(std::memcmp(third.get(), "data", 4), 0);
}

}  // namespace
}  // namespace converter::formats
