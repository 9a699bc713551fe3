// The fingerprint decides whether two data sections are the same and whether
// they hold anything but blanks; how the data was cut into pieces must change
// neither.

#include "formats/datev_lodas/same_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter::formats::datev_lodas {
namespace {

DataFingerprint fed(const std::vector<std::string>& pieces) {
  DataFingerprint fingerprint(42);
  for (const std::string& piece : pieces) fingerprint.feed(piece);
  return fingerprint;
}

TEST(DataFingerprintTest, ContentIsSeenInAnyPiece) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    bool content;
  } cases[] = {
      {"nothing", {}, false},
      {"empty pieces", {"", ""}, false},
      {"blanks only", {" \t\r\n", "\r\n", "  "}, false},
      {"content in the first piece", {"x", "  "}, true},
      {"content after a blank piece", {"  \r\n", "x"}, true},
      {"content after an empty and a blank piece", {"", " ", "", "\t1;2\r\n"}, true},
      {"content after many blank pieces", {"\r\n", " ", " ", " ", " ", "\n", "\xFC"}, true},
      {"a NUL byte is content", {" ", std::string(1, '\0')}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DataFingerprint fingerprint = fed(c.pieces);
    EXPECT_EQ(fingerprint.has_content(), c.content);
    std::string whole;
    for (const std::string& piece : c.pieces) whole += piece;
    EXPECT_EQ(fingerprint.size(), whole.size());
    EXPECT_EQ(fingerprint.hash(), fed({whole}).hash());
  }
}

TEST(SameDataStoreTest, DataThatStartsBlankIsACopyWhateverItsPieces) {
  SameData same(7);
  DataFingerprint first = same.fingerprint();
  first.feed("  \r\n1;2\r\n");
  EXPECT_EQ(same.add("1", "2", first, "a.csv"), std::nullopt);

  DataFingerprint second = same.fingerprint();
  for (const char c : std::string("  \r\n1;2\r\n")) second.feed(std::string(1, c));
  const auto earlier = same.add("1", "2", second, "b.csv");
  ASSERT_TRUE(earlier.has_value());
  EXPECT_EQ(*earlier, "a.csv");

  // Blank data is never a copy, however often it comes.
  DataFingerprint blank = same.fingerprint();
  blank.feed(" \r\n");
  EXPECT_EQ(same.add("1", "2", blank, "c.csv"), std::nullopt);
  EXPECT_EQ(same.add("1", "2", blank, "d.csv"), std::nullopt);
  EXPECT_EQ(same.copies(), 1u);
}

}  // namespace
}  // namespace converter::formats::datev_lodas
