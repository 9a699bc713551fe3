/*
 * Checks count_lf() and find_lf() against plain byte-by-byte scans of the same pseudo-random data.
 * Both tests refill one buffer per LF density and take views of it at several offsets and sizes,
 * so the block loops, their tails and unaligned starts are all reached.
 */
#include "text/lf_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace converter::text {
namespace {

// Both work 64 bytes at a time with a tail: every length, start offset and
// LF density, up to all bytes LF, must agree with a byte-by-byte scan.
TEST(LfScanTest, CountAgreesWithByteCount) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes(70000, '\0');
  // A density of n makes about one byte in n an LF, besides those that random() yields by chance;
  // 1 and 0 both fill the buffer with LFs.
  for (const unsigned density : {1u, 2u, 40u, 0u}) {
    for (char& c : bytes) {
      c = density == 0 ? '\n' : random() % density == 0 ? '\n' : static_cast<char>(random());
    }
    for (const std::size_t offset : {0u, 1u, 15u}) {
      // 16320 is 255 blocks of 64 bytes, the most that the byte counters take before they are
      // summed; 16384 needs one block more. 69985 from offset 15 ends exactly at the buffer's end,
      // 70000.
      for (const std::size_t size : {0u, 7u, 63u, 64u, 65u, 1000u, 16320u, 16384u, 69985u}) {
        const std::string_view view = std::string_view(bytes).substr(offset, size);
        const auto expected =
            static_cast<std::uint64_t>(std::count(view.begin(), view.end(), '\n'));
        EXPECT_EQ(count_lf(view), expected)
            << "density " << density << " offset " << offset << " size " << size;
      }
    }
  }
}

TEST(LfScanTest, OffsetsAgreeWithAByteScan) {
  std::mt19937 random(11);
  // The 15 extra bytes let the largest offset still have a full stretch behind it.
  std::string bytes(kLfStretch + 15, '\0');
  // The slack is needed: find_lf() may write entries past the count it returns.
  std::vector<std::uint32_t> ends(kLfStretch + kLfEndsSlack);
  for (const unsigned density : {1u, 2u, 40u, 0u}) {
    for (char& c : bytes) {
      c = density == 0 ? '\n' : random() % density == 0 ? '\n' : static_cast<char>(random());
    }
    for (const std::size_t offset : {0u, 1u, 15u}) {
      for (const std::size_t size :
           {std::size_t{0}, std::size_t{7}, std::size_t{63}, std::size_t{64}, std::size_t{65},
            std::size_t{1000}, kLfStretch - 1, kLfStretch}) {
        const std::string_view view = std::string_view(bytes).substr(offset, size);
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < view.size(); ++i) {
          if (view[i] == '\n') expected.push_back(static_cast<std::uint32_t>(i));
        }
        const std::size_t count = find_lf(view, ends.data());
        // Only the first `count` entries are results; what lies behind them is left over from this
        // or earlier calls.
        EXPECT_EQ(std::vector<std::uint32_t>(ends.begin(),
                                             ends.begin() + static_cast<std::ptrdiff_t>(count)),
                  expected)
            << "density " << density << " offset " << offset << " size " << size;
      }
    }
  }
}

}  // namespace
}  // namespace converter::text
