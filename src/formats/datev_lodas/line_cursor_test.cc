/*
 * Feeds LineCursor the same data in pieces of different sizes and checks the lines that Lines
 * collects and the LF count. The result must not depend on where the cuts fall, except for a line
 * over a cut that exceeds kMaxCarried, of which only the start comes out. The tests call finish
 * before they look at seen, since a last line without LF appears only then.
 */
#include "formats/datev_lodas/line_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter::formats::datev_lodas {
namespace {

class Lines final : public LineSink {
 public:
  // Copies the line, since the view may point into carried_, which is cleared right after the
  // call.
  void line(std::string_view line) override { seen.emplace_back(line); }
  std::vector<std::string> seen;
};

// Four LF bytes but five lines: the last has none and comes from finish, which drops its CR too.
// The CR inside the quotes stays, as no LF follows it.
const std::string kData = "10;a\r\n\r\n\n20;\"b\r\";c\r\nlast\r";
const std::vector<std::string> kLines = {"10;a", "", "", "20;\"b\r\";c", "last"};

TEST(LineCursorTest, WholeLinesWhereverTheDataIsCut) {
  // Two pieces cut at every position: CR LF split between them among them.
  for (std::size_t cut = 0; cut <= kData.size(); ++cut) {
    SCOPED_TRACE(cut);
    Lines lines;
    LineCursor cursor(&lines);
    cursor.feed(std::string_view(kData).substr(0, cut));
    cursor.feed(std::string_view(kData).substr(cut));
    cursor.finish();
    EXPECT_EQ(lines.seen, kLines);
    EXPECT_EQ(cursor.lf_count(), 4u);
  }
  // Pieces shorter than a line.
  for (std::size_t step = 1; step < 6; ++step) {
    SCOPED_TRACE(step);
    Lines lines;
    LineCursor cursor(&lines);
    for (std::size_t at = 0; at < kData.size(); at += step) {
      cursor.feed(std::string_view(kData).substr(at, step));
    }
    cursor.finish();
    EXPECT_EQ(lines.seen, kLines);
  }
}

TEST(LineCursorTest, CountsWithoutACheckAndEndsWithoutALastLine) {
  LineCursor counting(nullptr);
  counting.feed(kData);
  // Nothing was carried without a sink, so finish returns before it would use the null pointer.
  counting.finish();
  EXPECT_EQ(counting.lf_count(), 4u);

  Lines lines;
  LineCursor cursor(&lines);
  cursor.feed("a\n");
  cursor.finish();
  EXPECT_EQ(lines.seen, std::vector<std::string>{"a"});
}

TEST(LineCursorTest, ALineLongerThanWhatIsCarriedGivesItsStart) {
  const std::string start = "10;01/10/2026;";
  const std::string longer = start + std::string(LineCursor::kMaxCarried, 'x') + "\r\n";
  Lines lines;
  LineCursor cursor(&lines);
  // 65,552 bytes: 65 pieces carry 65,000, and of the 551 bytes in front of the last piece's LF 536
  // still fit.
  for (std::size_t at = 0; at < longer.size(); at += 1000) {
    cursor.feed(std::string_view(longer).substr(at, 1000));
  }
  cursor.feed("next\r\n");
  cursor.finish();
  ASSERT_EQ(lines.seen.size(), 2u);
  EXPECT_EQ(lines.seen[0].size(), LineCursor::kMaxCarried);
  EXPECT_EQ(lines.seen[0].substr(0, start.size()), start);
  EXPECT_EQ(lines.seen[1], "next");
  EXPECT_EQ(cursor.lf_count(), 2u);
}

TEST(LineCursorTest, ACRAtTheCapIsStrippedOnlyFromALineThatWasNotCut) {
  constexpr std::size_t kCap = LineCursor::kMaxCarried;
  const struct {
    const char* name;
    std::string line;  // without its LF
    std::string handed;
  } cases[] = {
      // Its CR LF is its own: the line break goes.
      {"the cap with its CR", std::string(kCap - 1, 'a') + "\r", std::string(kCap - 1, 'a')},
      // The cut drops the line's end, its CR with it.
      {"one byte beyond", std::string(kCap, 'a') + "\r", std::string(kCap, 'a')},
      // The last byte kept is a CR inside the line, not the line's own.
      {"a CR at the cut", std::string(kCap - 1, 'a') + "\rb\r", std::string(kCap - 1, 'a') + "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = c.line + "\nnext\r\n";
    // No step is over kCap, and the LF lies at offset kCap or later, so the line is always
    // carried; within one piece it would be handed whole.
    for (std::size_t step : {std::size_t{1000}, kCap - 1, kCap}) {
      SCOPED_TRACE(step);
      Lines lines;
      LineCursor cursor(&lines);
      for (std::size_t at = 0; at < data.size(); at += step) {
        cursor.feed(std::string_view(data).substr(at, step));
      }
      cursor.finish();
      ASSERT_EQ(lines.seen.size(), 2u);
      EXPECT_EQ(lines.seen[0].size(), c.handed.size());
      EXPECT_TRUE(lines.seen[0] == c.handed);
      EXPECT_EQ(lines.seen[1], "next");
    }
  }
}

}  // namespace
}  // namespace converter::formats::datev_lodas
