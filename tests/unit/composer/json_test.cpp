#include <gtest/gtest.h>

#include <string>

#include "platform/composer/shaders/json.h"

namespace lp::shaders {
namespace {

TEST(JsonTest, ObjectsKeepKeyOrderAndStringsDecodeEscapes)
{
    auto value = parseJson(R"({"b": 1, "a": [true, false, null], "c": "q\"\\\/\n\u00e9\ud83d\ude00", "b": 2})");
    ASSERT_TRUE(value.ok()) << value.error();
    const JsonValue::Object& members = value->asObject();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first, "a");
    EXPECT_EQ(members[2].first, "c");
    EXPECT_EQ(members[2].second.asString(), "q\"\\/\n\xC3\xA9\xF0\x9F\x98\x80");
    // A repeated key reads as its last value.
    EXPECT_EQ(value->find("b")->asNumber(), 2.0);
    const JsonValue::Array& list = value->find("a")->asArray();
    EXPECT_TRUE(list[0].asBool());
    EXPECT_FALSE(list[1].asBool());
    EXPECT_TRUE(list[2].isNull());
    EXPECT_EQ(value->find("missing"), nullptr);
}

TEST(JsonTest, AcceptsWhatHandWrittenHeadersContain)
{
    struct Case {
        const char* text;
        double number;
    };
    const Case numbers[] = {
        {"+1", 1.0}, {".5", 0.5}, {"5.", 5.0}, {"-0.25e1", -2.5}, {"1E+2", 100.0},
        {"// a comment\n 7 /* and another */", 7.0},
    };
    for (const Case& c : numbers) {
        auto value = parseJson(c.text);
        ASSERT_TRUE(value.ok()) << c.text << ": " << value.error();
        EXPECT_EQ(value->asNumber(), c.number) << c.text;
    }

    auto trailing = parseJson(R"({"list": [1, 2, ], "last": true, })");
    ASSERT_TRUE(trailing.ok()) << trailing.error();
    EXPECT_EQ(trailing->find("list")->asArray().size(), 2u);

    auto raw = parseJson("\"tab\there\nand \\q\"");
    ASSERT_TRUE(raw.ok()) << raw.error();
    EXPECT_EQ(raw->asString(), "tab\there\nand q");
}

TEST(JsonTest, ErrorsNameWhatAndWhere)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"a" 1})", "JSON: expected ':' after key \"a\" at line 1, column 6"},
        {"[1, 2", "JSON: unterminated array at line 1, column 6"},
        {"{\n  \"a\": @\n}", "JSON: unexpected character '@' at line 2, column 8"},
        {R"({"a": tru})", "JSON: unknown word at line 1, column 7"},
        {R"("abc)", "JSON: unterminated string at line 1, column 1"},
        {"{} x", "JSON: unexpected text after the value at line 1, column 4"},
        {"1e999", "JSON: number out of range at line 1, column 1"},
        {"-", "JSON: malformed number at line 1, column 1"},
        {"[1 2]", "JSON: expected ',' or ']' at line 1, column 4"},
        {"{1: 2}", "JSON: expected a quoted key at line 1, column 2"},
        {R"("\u12G4")", "JSON: bad \\u escape at line 1, column 4"},
        {"/* open", "JSON: unterminated comment at line 1, column 1"},
        {"", "JSON: unexpected end of input at line 1, column 1"},
    };
    for (const Case& c : cases) {
        auto value = parseJson(c.text);
        ASSERT_FALSE(value.ok()) << c.text;
        EXPECT_EQ(value.error(), c.error) << c.text;
    }
}

TEST(JsonTest, HostileNestingIsRefusedWithoutExhaustingTheStack)
{
    const std::string deep(200000, '[');
    auto refused = parseJson(deep);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("nesting deeper than 64 levels"), std::string::npos) << refused.error();

    auto objects = parseJson(std::string(100000, '{'));
    ASSERT_FALSE(objects.ok());

    const std::string limit = std::string(64, '[') + std::string(64, ']');
    EXPECT_TRUE(parseJson(limit).ok());
    const std::string beyond = std::string(65, '[') + std::string(65, ']');
    EXPECT_FALSE(parseJson(beyond).ok());
}

TEST(JsonTest, ValueAtAnOffsetReportsPositionsInTheWholeText)
{
    const std::string text = "/*\n{ \"a\": [1, 2] }\n*/ rest";
    std::size_t end = 0;
    auto value = parseJsonValueAt(text, 3, &end);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(text.substr(end, 3), "\n*/");

    auto broken = parseJsonValueAt("/*\n{ \"a\": ] }", 3, &end);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "JSON: unexpected character ']' at line 2, column 8");
}

} // namespace
} // namespace lp::shaders
