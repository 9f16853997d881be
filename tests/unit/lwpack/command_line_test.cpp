// The command line and the values it carries: literal typing, option
// parsing with its refusals, and the names a bundle derives from its name.
#include <gtest/gtest.h>

#include "platform/foundation/ns_number.h"
#include "platform/foundation/value_conversions.h"
#include "tools/lwpack/bundle_info.h"
#include "tools/lwpack/command_line.h"
#include "authoring/source_error.h"
#include "authoring/typed_value.h"

namespace {

using namespace lp::lwpack;

enum class Kind { Bool, Integer, Real, String };

TEST(TypedValue, ALiteralsShapeDecidesItsType) {
  struct Case {
    const char* text;
    Kind kind;
    double number;  // for the numeric kinds
  } cases[] = {
      {"true", Kind::Bool, 1},      {"false", Kind::Bool, 0},     {"42", Kind::Integer, 42},
      {"-7", Kind::Integer, -7},    {"+3", Kind::Integer, 3},     {"0", Kind::Integer, 0},
      {"1.5", Kind::Real, 1.5},     {"-0.25", Kind::Real, -0.25}, {".5", Kind::Real, 0.5},
      {"5.", Kind::Real, 5},        {"1e3", Kind::Real, 1000},    {"2.5E-1", Kind::Real, 0.25},
      {"True", Kind::String, 0},    {"yes", Kind::String, 0},     {"", Kind::String, 0},
      {" 1", Kind::String, 0},      {"1 ", Kind::String, 0},      {"0x10", Kind::String, 0},
      {"1e", Kind::String, 0},      {"inf", Kind::String, 0},     {"nan", Kind::String, 0},
      {"-", Kind::String, 0},       {".", Kind::String, 0},       {"1.2.3", Kind::String, 0},
      {"640x480", Kind::String, 0}, {"My Demo", Kind::String, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Ref<NSObject> value = typedValue(c.text);
    if (c.kind == Kind::String) {
      auto* s = lp::as<NSString>(value.get());
      ASSERT_TRUE(s);
      EXPECT_EQ(s->str(), c.text);
      continue;
    }
    auto* n = lp::as<NSNumber>(value.get());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->isBoolean(), c.kind == Kind::Bool);
    EXPECT_EQ(n->isFloatingPoint(), c.kind == Kind::Real);
    EXPECT_EQ(n->doubleValue(), c.number);
  }
}

TEST(TypedValue, NumbersBeyondRangeAreRefusedNotBent) {
  EXPECT_EQ(lp::as<NSNumber>(typedValue("9223372036854775807").get())->longLongValue(), 9223372036854775807LL);
  EXPECT_THROW(typedValue("9223372036854775808"), SourceError);
  EXPECT_THROW(typedValue("-99999999999999999999"), SourceError);
  EXPECT_THROW(typedValue("1e999"), SourceError);
}

TEST(Assignment, SplitsAtTheFirstEqualsSign) {
  Assignment a = parseAssignment("net.morvane.lw.autosaveName=a=b", "--set");
  EXPECT_EQ(a.key, "net.morvane.lw.autosaveName");
  EXPECT_EQ(a.value, "a=b");
  EXPECT_EQ(parseAssignment("name=", "--set").value, "");
  EXPECT_THROW(parseAssignment("name", "--set"), SourceError);
  EXPECT_THROW(parseAssignment("=1", "--set"), SourceError);
}

Command parse(std::vector<std::string> args) { return parseCommandLine(args); }

TEST(CommandLine, ReadsEveryOptionKeepingTheOrderOfEntries) {
  const Command c = parse({"shader.fs",
                           "-o",
                           "Demo.app",
                           "--script",
                           "s.lua",
                           "--protocol",
                           "--set",
                           "net.morvane.lw.width=640",
                           "--name",
                           "2024",
                           "--set-string",
                           "net.morvane.lw.autosaveName=480",
                           "--set=net.morvane.lw.width=800",
                           "--info",
                           "helpURL=https://example.org/help",
                           "--info-string",
                           "CFBundleVersion=1.0",
                           "--plugin",
                           "A.plugin",
                           "--plugin=B.plugin",
                           "--player",
                           "/opt/lumenplay",
                           "--force"});
  ASSERT_EQ(c.action, Command::Action::Pack);
  const PackRequest& p = c.pack;
  EXPECT_EQ(p.input, "shader.fs");
  EXPECT_EQ(p.output, "Demo.app");
  EXPECT_EQ(p.script, "s.lua");
  EXPECT_TRUE(p.protocol);
  EXPECT_TRUE(p.force);
  EXPECT_EQ(p.player, "/opt/lumenplay");
  EXPECT_EQ(p.plugins, (std::vector<std::string>{"A.plugin", "B.plugin"}));

  ASSERT_EQ(p.compositionEntries.size(), 4u);
  EXPECT_EQ(p.compositionEntries[0].key, "net.morvane.lw.width");
  EXPECT_EQ(lp::intValue(p.compositionEntries[0].value.get()), 640);
  // --name is a string whatever it looks like.
  EXPECT_EQ(p.compositionEntries[1].key, "name");
  EXPECT_TRUE(lp::as<NSString>(p.compositionEntries[1].value.get()));
  EXPECT_TRUE(lp::as<NSString>(p.compositionEntries[2].value.get()));
  EXPECT_EQ(lp::intValue(p.compositionEntries[3].value.get()), 800);

  ASSERT_EQ(p.infoEntries.size(), 2u);
  EXPECT_EQ(lp::as<NSString>(p.infoEntries[0].value.get())->str(), "https://example.org/help");
  EXPECT_EQ(lp::as<NSString>(p.infoEntries[1].value.get())->str(), "1.0");
}

TEST(CommandLine, AScriptAloneIsAnInputAndTrailingSlashesLeaveTheBundleName) {
  const Command c = parse({"--script", "s.lua", "-o", "Out.app/"});
  EXPECT_EQ(c.pack.input, "");
  EXPECT_EQ(c.pack.output, "Out.app");
}

TEST(CommandLine, ExtractTakesABundleAndAFile) {
  const Command c = parse({"--extract", "Demo.app", "-o", "-"});
  ASSERT_EQ(c.action, Command::Action::Extract);
  EXPECT_EQ(c.extract.bundle, "Demo.app");
  EXPECT_EQ(c.extract.output, "-");
  EXPECT_EQ(parse({"--help"}).action, Command::Action::Help);
}

TEST(CommandLine, RefusesWhatItCannotUseWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"in.qtz", "-o", "Out.app", "--bogus"}, "unknown option --bogus"},
      {{"in.qtz", "-o", "Out.app", "-x"}, "unknown option -x"},
      {{"in.qtz", "-o"}, "-o needs a value"},
      {{"in.qtz", "-o", "Out.app", "--set"}, "--set needs a value"},
      {{"in.qtz", "-o", "Out.app", "--set", "width"}, "--set wants KEY=VALUE"},
      {{"in.qtz", "-o", "Out.app", "--set", "=3"}, "has no key"},
      {{"in.qtz", "-o", "Out.app", "--set", "net.morvane.lw.screen=99999999999999999999"}, "does not fit in 64 bits"},
      {{"in.qtz", "-o", "Out.app", "--name", ""}, "non-empty name"},
      {{"in.qtz", "-o", "Out.app", "--force=yes"}, "--force takes no value"},
      {{"in.qtz"}, "no output bundle given"},
      {{"-o", "Out.app"}, "no input given"},
      {{"a.qtz", "b.qtz", "-o", "Out.app"}, "more than one input"},
      {{"in.qtz", "-o", "Out"}, "should be a bundle named NAME.app"},
      {{"in.qtz", "-o", ".app"}, "should be a bundle named NAME.app"},
      {{"--extract", "Demo.app"}, "no output file given"},
      {{"--extract", "Demo.app", "-o", "x.qtz", "--set", "name=x"}, "--extract takes only"},
      {{"--extract", "Demo.app", "in.qtz", "-o", "x.qtz"}, "--extract takes only"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    try {
      parse(c.args);
      ADD_FAILURE() << "accepted";
    } catch (const SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST(BundleInfo, TheIdentifierKeepsOnlyWhatAnIdentifierMayHold) {
  struct Case {
    const char* name;
    const char* identifier;
  } cases[] = {
      {"Demo", "net.morvane.lw.app.Demo"},
      {"My Demo", "net.morvane.lw.app.My-Demo"},
      {"My  -  Demo!", "net.morvane.lw.app.My-Demo"},
      {"Caf\xc3\xa9 Noir", "net.morvane.lw.app.Caf-Noir"},
      {"a..b", "net.morvane.lw.app.a.b"},
      {"-.Lead.-", "net.morvane.lw.app.Lead"},
      {"v1.2-beta", "net.morvane.lw.app.v1.2-beta"},
      {"\xe2\x98\x83", "net.morvane.lw.app.app"},
  };
  for (const Case& c : cases) EXPECT_EQ(bundleIdentifierForName(c.name), c.identifier) << c.name;
  EXPECT_EQ(executableNameForName("A/B"), "A-B");
  EXPECT_EQ(executableNameForName(".."), "lumenplay");
}

TEST(BundleInfo, InfoEntriesReplaceComputedOnesInPlaceAndMustStayUsable) {
  std::vector<Setting> entries = {{"CFBundleIdentifier", NSString::create("org.example.demo")},
                                  {"helpURL", NSString::create("https://example.org")}};
  Ref<NSDictionary> info = makeInfoDictionary("My Demo", entries);
  std::vector<std::string> keys;
  for (const auto& e : *info) keys.push_back(lp::as<NSString>(e.key.get())->str());
  EXPECT_EQ(keys, (std::vector<std::string>{"CFBundleName", "CFBundleIdentifier", "CFBundleExecutable", "NSMainNibFile",
                                            "helpURL"}));
  EXPECT_EQ(lp::as<NSString>(info->objectForKey("CFBundleIdentifier"))->str(), "org.example.demo");
  EXPECT_EQ(executableFileName(info.get()), "My Demo");

  for (Ref<NSObject> bad : {Ref<NSObject>(NSNumber::numberWithInt(3)), Ref<NSObject>(NSString::create("a/b")),
                            Ref<NSObject>(NSString::create(""))}) {
    std::vector<Setting> e = {{"CFBundleExecutable", bad}};
    EXPECT_THROW(executableFileName(makeInfoDictionary("Demo", e).get()), SourceError);
  }
}

}  // namespace
