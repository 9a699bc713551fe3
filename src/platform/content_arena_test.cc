#include "platform/content_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace converter::platform {
namespace {

TEST(ContentArenaTest, ContentsLieBackToBackAndKeepTheirBytes) {
  ContentArena arena;
  char* a = arena.allocate(5);
  char* b = arena.allocate(3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, a + 5);
  std::memcpy(a, "hello", 5);
  std::memcpy(b, "abc", 3);
  EXPECT_EQ(std::string_view(a, 5), "hello");
  EXPECT_EQ(std::string_view(b, 3), "abc");
  arena.release(a, 5);
  EXPECT_EQ(std::string_view(b, 3), "abc");
  arena.release(b, 3);
}

TEST(ContentArenaTest, TheLastAllocationGivesItsSpaceBackAtOnce) {
  ContentArena arena;
  char* kept = arena.allocate(100);
  char* dropped = arena.allocate(1000);
  arena.release(dropped, 1000);
  // The next content takes the space of the dropped one: no hole is left.
  EXPECT_EQ(arena.allocate(10), dropped);
  arena.release(dropped, 10);
  arena.release(kept, 100);
}

TEST(ContentArenaTest, ResizeGrowsOnlyTheLastAllocationAndShrinkFreesItsTail) {
  ContentArena arena;
  char* first = arena.allocate(64);
  char* second = arena.allocate(64);
  EXPECT_FALSE(arena.resize(first, 64, 128));  // not the last one
  EXPECT_TRUE(arena.resize(second, 64, 4096));
  std::memset(second, 'x', 4096);
  EXPECT_TRUE(arena.resize(second, 4096, 10));
  EXPECT_EQ(arena.allocate(1), second + 10);
  // Growing past the block's end fails and leaves the allocation as it was.
  EXPECT_FALSE(arena.resize(second, 10, ContentArena::kMinBlockSize));
  EXPECT_EQ(second[9], 'x');
  arena.release(second + 10, 1);
  arena.release(second, 10);
  arena.release(first, 64);
}

TEST(ContentArenaTest, LargeContentsGetBlocksOfTheirOwnAndEmptyBlocksAreGivenBack) {
  ContentArena arena;
  char* small = arena.allocate(10);
  const std::size_t big_size = ContentArena::kMinBlockSize + 12345;
  char* big = arena.allocate(big_size);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(arena.block_count(), 2u);
  // Touch both ends only: the block is backed where it is used.
  big[0] = 'a';
  big[big_size - 1] = 'z';
  // The block of the small contents goes on being filled after a large one.
  char* after = arena.allocate(ContentArena::kMinBlockSize / 2);
  EXPECT_EQ(after, small + 10);
  EXPECT_EQ(arena.block_count(), 2u);
  arena.release(small, 10);
  EXPECT_EQ(arena.block_count(), 2u);
  arena.release(big, big_size);
  EXPECT_EQ(arena.block_count(), 1u);
  arena.release(after, ContentArena::kMinBlockSize / 2);
  // The block being filled stays for the next contents, emptied.
  EXPECT_EQ(arena.block_count(), 1u);
  EXPECT_EQ(arena.allocate(1), small);
  arena.release(small, 1);
}

TEST(ContentArenaTest, ABlockTooSmallForTheNextContentIsLeftWithItsContents) {
  ContentArena arena;
  std::vector<char*> kept;
  const std::size_t piece = ContentArena::kMinBlockSize / 4;
  for (int i = 0; i < 5; ++i) {
    kept.push_back(arena.allocate(piece));
    ASSERT_NE(kept.back(), nullptr);
    std::memset(kept.back(), 'a' + i, 1);
  }
  EXPECT_EQ(arena.block_count(), 2u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(kept[static_cast<std::size_t>(i)][0], 'a' + i);
  for (char* data : kept) arena.release(data, piece);
}

}  // namespace
}  // namespace converter::platform
