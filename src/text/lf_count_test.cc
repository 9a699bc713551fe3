#include "text/lf_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace converter::text {
namespace {

// count_lf works in blocks with byte-wide counters that are summed every few
// thousand bytes: every length, start offset and LF density, up to all bytes
// LF (the most a counter takes), must agree with a byte-by-byte count.
TEST(LfCountTest, AgreesWithByteCount) {
  std::mt19937 random(7);
  std::string bytes(70000, '\0');
  for (const unsigned density : {1u, 2u, 40u, 0u}) {
    for (char& c : bytes) {
      c = density == 0 ? '\n' : random() % density == 0 ? '\n' : static_cast<char>(random());
    }
    for (const std::size_t offset : {0u, 1u, 15u}) {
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

}  // namespace
}  // namespace converter::text
