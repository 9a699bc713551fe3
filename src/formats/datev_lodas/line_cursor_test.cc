#include "formats/datev_lodas/line_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter::formats::datev_lodas {
namespace {

class Lines final : public LineSink {
 public:
  void line(std::string_view line) override { seen.emplace_back(line); }
  std::vector<std::string> seen;
};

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

}  // namespace
}  // namespace converter::formats::datev_lodas
