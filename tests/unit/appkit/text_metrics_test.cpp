#include "platform/appkit/media/text_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

namespace lp {
namespace {

// Most checks need the real font; without it they say so instead of
// checking the fallback numbers twice.
#define REQUIRE_FONT()                   \
  if (!TextMeasurer::shared().hasFont()) \
  GTEST_SKIP() << "DejaVu Sans is not installed: " << TextMeasurer::shared().fontError()

double widthOf(std::string_view text, double size = 13) { return measureText(text, size).width; }

TEST(TextMetrics, LabelLineHasDejaVuSansHeight) {
  REQUIRE_FONT();
  EXPECT_EQ(systemFontSize(), 13.0);
  // DejaVu Sans: 2048 units to the em, ascender 1901, descender -483, no
  // line gap; a label line is 2384/2048 of the point size.
  EXPECT_NEAR(lineHeight(13), 2384.0 * 13 / 2048, 1e-9);
  const TextSize one = measureText("Hello", 13);
  EXPECT_DOUBLE_EQ(one.height, lineHeight(13));
  EXPECT_GT(one.width, 0);
}

TEST(TextMetrics, IsDeterministicAndScalesLinearly) {
  REQUIRE_FONT();
  const std::string_view text = "Lumenplay: Fullscreen (1920 x 1080)";
  const TextSize first = measureText(text, 13);
  TextMeasurer fresh;
  const TextSize again = fresh.measure(text, 13);
  EXPECT_EQ(first.width, again.width);
  EXPECT_EQ(first.height, again.height);
  EXPECT_EQ(first.width, measureText(text, 13).width);

  // Unhinted design units: doubling the size doubles both sides exactly.
  const TextSize doubled = measureText(text, 26);
  EXPECT_NEAR(doubled.width, 2 * first.width, 1e-9);
  EXPECT_NEAR(doubled.height, 2 * first.height, 1e-9);
}

TEST(TextMetrics, LongerIsWiderAndLargerIsTaller) {
  REQUIRE_FONT();
  EXPECT_LT(widthOf("Hello"), widthOf("Hello, world"));
  EXPECT_LT(widthOf("i"), widthOf("W"));
  EXPECT_LT(measureText("Hello", 11).height, measureText("Hello", 13).height);
  EXPECT_LT(measureText("Hello", 11).width, measureText("Hello", 13).width);
}

TEST(TextMetrics, AppliesPairKerning) {
  REQUIRE_FONT();
  // DejaVu Sans pulls "A" and "V" together.
  EXPECT_LT(widthOf("AV"), widthOf("A") + widthOf("V"));
  // Kerning acts within a line, never across a break.
  EXPECT_DOUBLE_EQ(widthOf("A\nV"), std::max(widthOf("A"), widthOf("V")));
}

TEST(TextMetrics, LinesSetWidthAndHeight) {
  REQUIRE_FONT();
  const double line = lineHeight(13);
  const struct {
    const char* text;
    const char* widest;
    int lines;
  } cases[] = {
      {"", "", 1},
      {"short\nmuch longer line\nmid", "much longer line", 3},
      {"a\n", "a", 2},
      {"\n\n", "", 3},
      {"one\r\ntwo", "one", 2},  // "one" is wider than "two" in DejaVu Sans
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    const TextSize size = measureText(c.text, 13);
    EXPECT_DOUBLE_EQ(size.width, widthOf(c.widest));
    EXPECT_DOUBLE_EQ(size.height, c.lines * line);
  }
  EXPECT_EQ(widthOf(""), 0.0);
  EXPECT_GT(widthOf("one"), widthOf("two"));
}

TEST(TextMetrics, MeasuresUtf8ByCharacter) {
  REQUIRE_FONT();
  // "é" as one character, not as two bytes: DejaVu gives accented letters
  // their base letter's advance.
  EXPECT_DOUBLE_EQ(widthOf("\xC3\xA9"), widthOf("e"));
  EXPECT_DOUBLE_EQ(widthOf("caf\xC3\xA9"), widthOf("cafe"));
  EXPECT_GT(widthOf("\xCE\xA9"), 0);                    // Greek capital omega
  EXPECT_GT(widthOf("\xE2\x82\xAC 5"), widthOf(" 5"));  // euro sign
  EXPECT_GT(widthOf("\xF0\x9F\x99\x82"), 0);            // outside the font: its missing-glyph box

  // Each byte that is not UTF-8 is one replacement character.
  const double replacement = widthOf("\xEF\xBF\xBD");
  ASSERT_GT(replacement, 0);
  EXPECT_DOUBLE_EQ(widthOf("\xFF"), replacement);
  EXPECT_DOUBLE_EQ(widthOf("\xE2\x82"), 2 * replacement);      // cut short
  EXPECT_DOUBLE_EQ(widthOf("\xC0\xAF"), 2 * replacement);      // overlong "/"
  EXPECT_DOUBLE_EQ(widthOf("\xED\xA0\x80"), 3 * replacement);  // a surrogate
  EXPECT_DOUBLE_EQ(widthOf("a\xFF"
                           "b"),
                   widthOf("a\xEF\xBF\xBD"
                           "b"));
}

TEST(TextMetrics, UnusablePointSizesMeasureZero) {
  for (double size : {0.0, -13.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(size);
    const TextSize s = measureText("Hello", size);
    EXPECT_EQ(s.width, 0.0);
    EXPECT_EQ(s.height, 0.0);
    EXPECT_EQ(lineHeight(size), 0.0);
  }
}

TEST(TextMetrics, WithoutAFontUsesTheFallbackMetric) {
  const auto junk = std::filesystem::temp_directory_path() / "lp_text_metrics_not_a_font.ttf";
  std::ofstream(junk) << "not a font";
  const TextMeasurer measurer({"/nonexistent/DejaVuSans.ttf", junk.string()});
  std::filesystem::remove(junk);

  EXPECT_FALSE(measurer.hasFont());
  EXPECT_EQ(measurer.fontPath(), "");
  EXPECT_NE(measurer.fontError().find("/nonexistent/DejaVuSans.ttf"), std::string::npos) << measurer.fontError();
  // 0.6 em a character (the two-byte "é" is one), 1.2 em a line.
  const TextSize size = measurer.measure("ab\ncaf\xC3\xA9", 10);
  EXPECT_NEAR(size.width, 4 * 6.0, 1e-9);
  EXPECT_NEAR(size.height, 2 * 12.0, 1e-9);
  EXPECT_NEAR(measurer.lineHeight(13), 15.6, 1e-9);
  EXPECT_EQ(measurer.measure("", 10).width, 0.0);
}

TEST(TextMetrics, SearchPathTakesTheFirstFileThatIsAFont) {
  REQUIRE_FONT();
  const auto junk = std::filesystem::temp_directory_path() / "lp_text_metrics_junk.ttf";
  std::ofstream(junk) << "not a font either";
  const std::string font = TextMeasurer::shared().fontPath();
  const TextMeasurer measurer({"/nonexistent/font.ttf", junk.string(), font, junk.string()});
  std::filesystem::remove(junk);
  EXPECT_TRUE(measurer.hasFont());
  EXPECT_EQ(measurer.fontPath(), font);
  EXPECT_EQ(measurer.fontError(), "");
  EXPECT_EQ(measurer.measure("Hello", 13).width, widthOf("Hello"));
}

TEST(TextMetrics, ConcurrentMeasuringAgrees) {
  REQUIRE_FONT();
  const std::string_view texts[] = {"Hello", "caf\xC3\xA9 au lait", "AVAVAV\nWWW", "x"};
  std::vector<double> expected;
  for (auto t : texts) expected.push_back(widthOf(t));

  // A fresh measurer, so the threads also race to fill its glyph cache.
  const TextMeasurer measurer;
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        const size_t k = size_t(round + t) % std::size(texts);
        if (measurer.measure(texts[k], 13).width != expected[k]) ++mismatches[size_t(t)];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace lp
