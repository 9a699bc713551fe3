#include "formats/datev_lodas/line_owners.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/datev_lodas/repeated_exports.h"

namespace converter::formats::datev_lodas {
namespace {

std::string booking(int i) { return "10;01/11/2026;" + std::to_string(i) + ";100;"; }

/// The share that a file of `lines` lines, of which the first `shared` are
/// also in an earlier file of `lines` lines, is found to repeat of it.
std::uint64_t estimated_share(LineOwners& owners, int lines, int shared) {
  const std::uint64_t seed = owners.pair_seed("29098", "1");
  FileRepeats first(owners, seed, 1);
  for (int i = 0; i < lines; ++i) first.line(booking(i));
  first.finish();
  FileRepeats second(owners, seed, 2);
  for (int i = 0; i < lines; ++i) second.line(booking(i < shared ? i : lines + i));
  second.finish();
  const auto majority = second.majority();
  return majority ? majority->percent : 0;
}

TEST(LineOwnersTest, ExactWhileTheLinesFitThenSampledWithinItsMemory) {
  // Exact: 2,000 lines, 1,000 of them shared.
  {
    LineOwners owners(7, 4096);
    EXPECT_EQ(estimated_share(owners, 2000, 1900), 95u);
    EXPECT_EQ(owners.sample_bits(), 0u);
  }
  // A table of 256 lines for 40,000: only a sample of them takes part, and
  // the estimate still tells a re-export from branches sharing a few lines.
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    LineOwners owners(seed, 256);
    const std::uint64_t ninety = estimated_share(owners, 20000, 18000);
    EXPECT_GT(owners.sample_bits(), 4u);
    EXPECT_LT(owners.size(), 256u);
    EXPECT_GT(ninety, 50u);
    LineOwners other(seed, 256);
    EXPECT_EQ(estimated_share(other, 20000, 2000), 0u);
  }
}

TEST(LineOwnersTest, ForgottenLinesBelongToTheNextFileThatHasThem) {
  LineOwners owners(5, 64);
  const std::uint64_t seed = owners.pair_seed("1", "2");
  // Enough lines to wrap the table's runs and make it sample.
  for (int i = 0; i < 200; ++i) owners.owner(LineOwners::hash(seed, booking(i)), 1);
  const unsigned bits = owners.sample_bits();
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t hash = LineOwners::hash(seed, booking(1000 + i));
    if (owners.sampled(hash)) owners.owner(hash, 2);
  }
  owners.forget(1);
  EXPECT_EQ(owners.sample_bits(), bits);
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t first = LineOwners::hash(seed, booking(i));
    if (owners.sampled(first)) {
      EXPECT_EQ(owners.owner(first, 3), 3u) << i;
    }
  }
  // File 2's lines are found where they were, after the table was closed up.
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t hash = LineOwners::hash(seed, booking(1000 + i));
    if (owners.sampled(hash)) {
      EXPECT_EQ(owners.owner(hash, 4), 2u) << i;
    }
  }
}

TEST(LineOwnersTest, TheSameLineOfTwoClientsIsTwoLines) {
  LineOwners owners(9);
  const std::string line = booking(1);
  // "12" and "345" against "123" and "45": the numbers do not run together.
  const std::uint64_t a = LineOwners::hash(owners.pair_seed("12", "345"), line);
  const std::uint64_t b = LineOwners::hash(owners.pair_seed("123", "45"), line);
  EXPECT_NE(a, b);
  EXPECT_EQ(owners.owner(a, 1), 1u);
  EXPECT_EQ(owners.owner(b, 2), 2u);
  EXPECT_EQ(owners.owner(a, 3), 1u);
}

}  // namespace
}  // namespace converter::formats::datev_lodas
