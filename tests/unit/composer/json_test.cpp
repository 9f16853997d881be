#include <gtest/gtest.h>

#include <string>

#include "platform/composer/shaders/json.h"

namespace lp::shaders {
namespace {

TEST(JsonTest, ObjectsKeepKeyOrderAndStringsDecodeEscapes) {
  auto value = parseJson(R"({"b": 1, "a": [true, false, null], "c": "q\"\\\/\n\u00e9\ud83d\ude00", "b": 2})");
  ASSERT_TRUE(value.ok()) << value.error();
  std::vector<std::string> keys;
  for (const auto& [key, member] : value->items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(jsonMember(*value, "c")->get<std::string>(), "q\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
  // A repeated key reads as its last value.
  EXPECT_EQ(jsonMember(*value, "b")->get<double>(), 2.0);
  const Json& list = *jsonMember(*value, "a");
  EXPECT_TRUE(list[0].get<bool>());
  EXPECT_FALSE(list[1].get<bool>());
  EXPECT_TRUE(list[2].is_null());
  EXPECT_EQ(jsonMember(*value, "missing"), nullptr);
  EXPECT_EQ(jsonMember(*value, "B"), nullptr);
  EXPECT_NE(jsonMember(*value, "B", true), nullptr);
}

TEST(JsonTest, AcceptsWhatHandWrittenHeadersContain) {
  struct Case {
    const char* text;
    double number;
  };
  const Case numbers[] = {
      {"+1", 1.0},       {".5", 0.5},     {"-.5", -0.5},  {"5.", 5.0},
      {"-0.25e1", -2.5}, {"1E+2", 100.0}, {"2.e1", 20.0}, {"// a comment\n 7 /* and another */", 7.0},
  };
  for (const Case& c : numbers) {
    auto value = parseJson(c.text);
    ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
    EXPECT_EQ(value->get<double>(), c.number) << c.text;
  }

  auto trailing = parseJson("{\"list\": [1, 2, /* c */ ], \"last\": \"a,]\", // note\n }");
  ASSERT_TRUE(trailing.ok()) << trailing.error();
  EXPECT_EQ(jsonMember(*trailing, "list")->size(), 2u);
  EXPECT_EQ(jsonMember(*trailing, "last")->get<std::string>(), "a,]");

  auto raw = parseJson("\"tab\there\nand \\q\"");
  ASSERT_TRUE(raw.ok()) << raw.error();
  EXPECT_EQ(raw->get<std::string>(), "tab\there\nand q");
}

TEST(JsonTest, ErrorsNameWhatAndWhereInTheTextAsWritten) {
  struct Case {
    std::string text;
    std::string where;  // the end of the one-line error
  };
  const Case cases[] = {
      {R"({"a" 1})", " at line 1, column 6"},
      {"[1, 2", " at line 1, column 6"},
      {"{\n  \"a\": @\n}", " at line 2, column 8"},
      // The mended spellings before the fault do not shift its column.
      {"{\"a\": [+1, .5, \"x\ty\", 3.,], \"b\": @}", " at line 1, column 34"},
      {"/* \n note */ {\"a\": tru}", " at line 2, column 19"},
      {R"("abc)", " at line 1, column 1"},
      {"{} x", " at line 1, column 4"},
      {"1e999", " at line 1, column 5"},
      {"[1 2]", " at line 1, column 4"},
      {"{1: 2}", " at line 1, column 2"},
      {"/* open", " at line 1, column 1"},
      {"", " at line 1, column 1"},
  };
  for (const Case& c : cases) {
    auto value = parseJson(c.text);
    ASSERT_FALSE(value.ok()) << c.text;
    const std::string& error = value.error();
    EXPECT_EQ(error.rfind("JSON: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    ASSERT_GE(error.size(), c.where.size());
    EXPECT_EQ(error.substr(error.size() - c.where.size()), c.where) << c.text << ": " << error;
  }
  EXPECT_EQ(parseJson("/* open").error(), "JSON: unterminated comment at line 1, column 1");
  EXPECT_EQ(parseJson("[\"abc").error(), "JSON: unterminated string at line 1, column 2");
}

TEST(JsonTest, HostileNestingAndSizeAreRefused) {
  const std::string deep(200000, '[');
  auto refused = parseJson(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "JSON: nesting deeper than 64 levels at line 1, column 65");

  const std::string limit = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(parseJson(limit).ok());
  const std::string beyond = std::string(65, '[') + std::string(65, ']');
  EXPECT_FALSE(parseJson(beyond).ok());

  JsonLimits small;
  small.maxBytes = 1u << 20;
  const std::string big = "\"" + std::string(small.maxBytes, 'x') + "\"";
  auto tooBig = parseJson(big, small);
  ASSERT_FALSE(tooBig.ok());
  EXPECT_EQ(tooBig.error(), "JSON: the text is larger than 1 MiB");
}

TEST(JsonTest, ValueAtAnOffsetReportsPositionsInTheWholeText) {
  const std::string text = "/*\n{ \"a\": [1, 2] } trailing words\n*/ rest";
  std::size_t end = 0;
  auto value = parseJsonValueAt(text, 3, &end);
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(text.substr(end, 9), " trailing");

  auto broken = parseJsonValueAt("/*\n{ \"a\": ] }", 3, &end);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find(" at line 2, column 8"), std::string::npos) << broken.error();
}

}  // namespace
}  // namespace lp::shaders
