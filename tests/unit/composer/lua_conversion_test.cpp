// Values crossing between the player and a script, both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "tests/unit/composer/lua_test_support.h"

namespace lp::lua {
namespace {

using testing::describe;
using testing::FakeColor;
using testing::Harness;
using testing::output;

// Writes what the script sees of inputs.v, with Lua's own types: keys and
// values alike, keys sorted, so that a sequence shows as integer keys.
constexpr const char* kDescribeInput = R"lua(
local function describe(v)
  local t = type(v)
  if t == "number" then return math.type(v) .. ":" .. tostring(v) end
  if t == "string" then return "str:" .. v end
  if t == "boolean" or t == "nil" then return tostring(v) end
  if t == "userdata" then
    local s = tostring(v)
    return s:match("^color%(") and s or "object"
  end
  if t ~= "table" then return t end
  local keys, parts = {}, {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return describe(a) < describe(b) end)
  for _, k in ipairs(keys) do parts[#parts + 1] = describe(k) .. "=" .. describe(v[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end
function main(inputs) return {seen = describe(inputs.v)} end
)lua";

struct InCase {
  const char* name;
  Ref<NSObject> value;
  std::string expected;
};

TEST(LuaConversion, InputsArriveWithTheirKinds) {
  const std::uint8_t bytes[] = {0x00, 0xff, 'a'};
  const InCase cases[] = {
      {"integer", NSNumber::numberWithInt(42), "integer:42"},
      {"large integer", NSNumber::numberWithLongLong(std::int64_t(1) << 62), "integer:4611686018427387904"},
      {"unsigned beyond int64", NSNumber::numberWithUnsignedLongLong(std::numeric_limits<std::uint64_t>::max()),
       "float:1.844674407371e+19"},
      {"double", NSNumber::numberWithDouble(1.5), "float:1.5"},
      {"integral double stays float", NSNumber::numberWithDouble(2), "float:2.0"},
      {"single float", NSNumber::numberWithFloat(0.25f), "float:0.25"},
      {"true", kCFBooleanTrue, "true"},
      {"false", kCFBooleanFalse, "false"},
      {"non-ASCII string", NSString::create("h\xc3\xa9llo \xe2\x9c\x93"), "str:h\xc3\xa9llo \xe2\x9c\x93"},
      {"data as bytes", NSData::dataWithBytes(bytes, sizeof bytes),
       std::string("str:\0\xff"
                   "a",
                   7)},
      {"array", NSArray::arrayWithObjects({NSNumber::numberWithInt(1), NSString::create("a")}),
       "{integer:1=integer:1,integer:2=str:a}"},
      {"nested",
       NSDictionary::dictionaryWithPairs(
           {{LP_STR("a"),
             NSDictionary::dictionaryWithPairs({{LP_STR("b"), NSArray::arrayWithObjects({kCFBooleanTrue})}})}}),
       "{str:a={str:b={integer:1=true}}}"},
      {"empty dictionary", NSDictionary::dictionary(), "{}"},
      {"number keys", NSDictionary::dictionaryWithPairs({{NSNumber::numberWithInt(7), LP_STR("x")}}),
       "{integer:7=str:x}"},
      {"point", NSValue::valueWithPoint(NSMakePoint(1.5, -2)), "{str:x=float:1.5,str:y=float:-2.0}"},
      {"rectangle", NSValue::valueWithRect(NSMakeRect(1, 2, 3, 4)),
       "{str:h=float:4.0,str:w=float:3.0,str:x=float:1.0,str:y=float:2.0}"},
      {"colour through the bridge", makeRef<FakeColor>(0.1, 0.2, 0.3, 0.4), "color(0.1, 0.2, 0.3, 0.4)"},
      {"unknown object", makeRef<NSObject>(), "object"},
  };
  Harness h;
  auto script = h.compile(kDescribeInput);
  ASSERT_TRUE(script) << h.compileError;
  script->declareOutput("seen", OutputShape::Data);  // the bytes exactly, whatever they are
  for (const InCase& c : cases) {
    Ref<NSDictionary> outputs;
    auto inputs = NSDictionary::dictionaryWithPairs({{LP_STR("v"), c.value.get()}});
    ASSERT_TRUE(script->call(inputs, {}, &outputs)) << c.name << ": " << script->lastError();
    auto* seen = lp::as<NSData>(output(outputs, "seen"));
    ASSERT_TRUE(seen) << c.name;
    EXPECT_EQ(std::string(seen->view()), c.expected) << c.name;
  }
}

struct OutCase {
  const char* expression;
  const char* expected;
};

TEST(LuaConversion, OutputsLeaveWithTheirKinds) {
  const OutCase cases[] = {
      {"42", "int:42"},
      {"7 // 2", "int:3"},
      {"6 / 2", "float:3"},
      {"1.5", "float:1.5"},
      {"2^53", "float:9007199254740992"},
      {"math.maxinteger", "int:9223372036854775807"},
      {"true", "true"},
      {"false", "false"},
      {"'h\\u{e9}llo \\u{2713} \\u{65e5}\\u{672c}'", "str:h\xc3\xa9llo \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac"},
      {"''", "str:"},
      {"'\\xff\\xfe\\0'", "data:fffe00"},    // not UTF-8: data, nothing lost
      {"'\\xed\\xa0\\x80'", "data:eda080"},  // an encoded surrogate is no UTF-8 either
      {"{}", "{}"},
      {"{1, 2, 3}", "[int:1,int:2,int:3]"},
      {"{{1}, {a = {}}, {'x', {true}}}", "[[int:1],{a={}},[str:x,[true]]]"},
      {"{b = 1, a = 2, [3] = 'x', [1.5] = 'y', [-1] = 'z'}", "{-1=str:z,1.5=str:y,3=str:x,a=int:2,b=int:1}"},
      {"{1, 2, x = 3}", "{1=int:1,2=int:2,x=int:3}"},
      {"{[1] = 'a', [3] = 'c'}", "{1=str:a,3=str:c}"},
      {"{[0] = 'z', 'a'}", "{0=str:z,1=str:a}"},
      {"{x = 1, y = 2}", "{x=int:1,y=int:2}"},  // a point only when declared so
      {"{x = 1, y = 2, w = 3, h = 4}", "{h=int:4,w=int:3,x=int:1,y=int:2}"},
      {"color(1, 0.5, 0)", "color(1,0.5,0,1)"},
      {"color(0, 0, 0, 0.25)", "color(0,0,0,0.25)"},
  };
  Harness h;
  for (const OutCase& c : cases) {
    auto script = h.compile(std::string("function main() return {v = ") + c.expression + "} end");
    ASSERT_TRUE(script) << c.expression << ": " << h.compileError;
    Ref<NSDictionary> outputs;
    ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << c.expression << ": " << script->lastError();
    EXPECT_EQ(describe(output(outputs, "v")), c.expected) << c.expression;
  }
}

TEST(LuaConversion, DeclaredShapesChooseTheValueKind) {
  Harness h;
  auto script = h.compile(R"lua(
    function main()
      local p = {x = 1, y = 2.5, label = "ignored"}
      return {p = p, r = {x = 1, y = 2, w = 3, h = 4}, d = "text", plain = {x = 1, y = 2}}
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  script->declareOutput("p", OutputShape::Point);
  script->declareOutput("r", OutputShape::Rect);
  script->declareOutput("d", OutputShape::Data);
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  EXPECT_EQ(describe(output(outputs, "p")), "point(1,2.5)");
  EXPECT_EQ(describe(output(outputs, "r")), "rect(1,2,3,4)");
  EXPECT_EQ(describe(output(outputs, "d")), "data:74657874");
  EXPECT_EQ(describe(output(outputs, "plain")), "{x=int:1,y=int:2}");

  // Undoing the declaration gives the dictionary back.
  script->declareOutput("p", OutputShape::Any);
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  EXPECT_EQ(describe(output(outputs, "p")), "{label=str:ignored,x=int:1,y=float:2.5}");
}

TEST(LuaConversion, OutputsInFixedOrder) {
  Harness h;
  auto script = h.compile("function main() return {zeta = 1, alpha = 2, mid = 3, ['Z'] = 4} end");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs));
  EXPECT_EQ(describe(outputs), "{Z=int:4,alpha=int:2,mid=int:3,zeta=int:1}");
}

struct BadOutCase {
  const char* body;  // the statements of main
  OutputShape shape;
  const char* expected;  // the whole error after "script: "
};

TEST(LuaConversion, BadOutputsAreErrorsNamingThePlace) {
  const BadOutCase cases[] = {
      {"local t = {} t.me = t return {v = t}", OutputShape::Any, "output \"v\".me: the table contains itself"},
      {"local t = {} t[1] = {t} return {v = t}", OutputShape::Any, "output \"v\"[1][1]: the table contains itself"},
      {"local t = {} return {v = t, w = {t}}", OutputShape::Any, ""},  // shared, not a cycle: fine
      {"local t = {} for i = 1, 200 do t = {t} end return {v = t}", OutputShape::Any,
       "tables nested deeper than 100 levels"},
      {"return {v = {{}, {print}}}", OutputShape::Any,
       "output \"v\"[2][1]: a function has no value outside the script"},
      {"return {v = {a = {['odd key'] = print}}}", OutputShape::Any,
       "output \"v\".a[\"odd key\"]: a function has no value outside the script"},
      {"return {v = {[true] = 1}}", OutputShape::Any,
       "output \"v\": a table key must be a string or a number, not a boolean"},
      {"return {v = {[1] = 'a', ['1'] = 'b'}}", OutputShape::Any,
       "output \"v\": two keys of one table have the same text (such as 1 and \"1\")"},
      {"return 5", OutputShape::Any, "main returned a number; it must return a table of outputs"},
      {"return {1, 2}", OutputShape::Any, "main returned a table with a number key; outputs are named by strings"},
      {"return {v = {x = 1}}", OutputShape::Point, "output \"v\": expected a point: a table with numbers x and y"},
      {"return {v = {x = 1, y = 2, w = 3, h = 'tall'}}", OutputShape::Rect,
       "output \"v\": expected a rectangle: a table with numbers x, y, w and h"},
      {"return {v = 12}", OutputShape::Data, "output \"v\": expected a string (the bytes of the data)"},
  };
  for (const BadOutCase& c : cases) {
    Harness h;
    auto script = h.compile(std::string("function main()\n") + c.body + "\nend");
    ASSERT_TRUE(script) << c.body << ": " << h.compileError;
    script->declareOutput("v", c.shape);
    Ref<NSDictionary> outputs = NSDictionary::dictionary();
    NSDictionary* before = outputs.get();
    const bool ok = script->call(nullptr, {}, &outputs);
    if (!*c.expected) {
      EXPECT_TRUE(ok) << c.body << ": " << script->lastError();
      continue;
    }
    EXPECT_FALSE(ok) << c.body;
    EXPECT_EQ(outputs.get(), before) << c.body << ": the old outputs stay";
    const std::string message = script->lastError();
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.body << "\n  got: " << message;
    EXPECT_EQ(message.rfind("script: ", 0), 0u) << message;
  }
}

TEST(LuaConversion, NilReturnIsNoOutputs) {
  Harness h;
  auto script = h.compile("function main() end");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs));
  ASSERT_TRUE(outputs);
  EXPECT_EQ(outputs->count(), 0u);
}

// A structure that shares its parts, as a script builds it cheaply, must
// not grow exponentially on either crossing: 2^40 paths, 40 tables.
TEST(LuaConversion, SharedPartsConvertOnceBothWays) {
  Harness h;
  auto maker = h.compile("function main() local t = {} for i = 1, 40 do t = {t, t} end return {v = t} end");
  ASSERT_TRUE(maker) << h.compileError;
  Ref<NSDictionary> made;
  ASSERT_TRUE(maker->call(nullptr, {}, &made)) << maker->lastError();
  auto* top = lp::as<NSArray>(output(made, "v"));
  ASSERT_TRUE(top);
  ASSERT_EQ(top->count(), 2u);
  EXPECT_EQ(top->objectAtIndex(0), top->objectAtIndex(1));

  auto walker = h.compile(R"lua(
    function main(inputs)
      local t, depth = inputs.v, 0
      while t[1] do assert(t[1] == t[2]); t = t[1]; depth = depth + 1 end
      return {depth = depth}
    end)lua");
  ASSERT_TRUE(walker) << h.compileError;
  Ref<NSDictionary> walked;
  ASSERT_TRUE(walker->call(made, {}, &walked)) << walker->lastError();
  EXPECT_EQ(describe(output(walked, "depth")), "int:40");
}

TEST(LuaConversion, DeeplyNestedInputIsRefused) {
  Ref<NSObject> deep = NSNumber::numberWithInt(1);
  for (int i = 0; i < 150; ++i) deep = NSArray::arrayWithObjects({deep.get()});
  Harness h;
  auto script = h.compile("function main(inputs) return {} end");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  EXPECT_FALSE(script->call(NSDictionary::dictionaryWithPairs({{LP_STR("v"), deep.get()}}), {}, &outputs));
  EXPECT_NE(script->lastError().find("nested deeper than 100 levels"), std::string::npos) << script->lastError();
}

TEST(LuaConversion, ColoursCrossThroughTheBridge) {
  Harness h;
  auto script = h.compile(R"lua(
    kept = color(0.5, 0.25, 1)
    function main(inputs)
      local c = inputs.c
      local ok, err = pcall(function() c.r = 1 end)
      return {
        fields = {c.r, c.g, c.b, c.a},
        missing = c.z == nil and c[1] == nil,
        readOnly = not ok and err:find("cannot be changed") ~= nil,
        hidden = getmetatable(c) == "lumenplay.color",
        same = inputs.c,
        kept = kept,
        equal = color(1, 0, 0) == color(1, 0, 0, 1),
      }
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  auto input = makeRef<FakeColor>(0.1, 0.2, 0.3, 0.4);
  auto inputs = NSDictionary::dictionaryWithPairs({{LP_STR("c"), input.get()}});
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(inputs, {}, &outputs)) << script->lastError();
  EXPECT_EQ(describe(output(outputs, "fields")),
            "[float:0.10000000000000001,float:0.20000000000000001,float:0.29999999999999999,"
            "float:0.40000000000000002]");
  EXPECT_EQ(output(outputs, "missing"), kCFBooleanTrue);
  EXPECT_EQ(output(outputs, "readOnly"), kCFBooleanTrue);
  EXPECT_EQ(output(outputs, "hidden"), kCFBooleanTrue);
  EXPECT_EQ(output(outputs, "equal"), kCFBooleanTrue);
  EXPECT_EQ(output(outputs, "same"), input.get()) << "an input colour goes back out as itself";
  EXPECT_EQ(describe(output(outputs, "kept")), "color(0.5,0.25,1,1)");

  // A colour kept in a global becomes one colour object, not one a frame.
  NSObject* first = output(outputs, "kept");
  ASSERT_TRUE(script->call(inputs, {}, &outputs)) << script->lastError();
  EXPECT_EQ(output(outputs, "kept"), first);
  EXPECT_EQ(h.bridge.colorsMade, 1);
}

TEST(LuaConversion, WithoutColourSupportAColourCannotLeave) {
  Harness h;
  auto script = h.compile("function main() return {c = color(1, 0, 0)} end", {}, /*withBridge=*/false);
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  EXPECT_FALSE(script->call(nullptr, {}, &outputs));
  EXPECT_EQ(script->lastError(), "script: output \"c\": colours cannot leave the script here (no colour support)");
}

TEST(LuaConversion, UnknownObjectsPassThroughUnchanged) {
  Harness h;
  auto script = h.compile(R"lua(
    function main(inputs)
      return {same = inputs.o, list = {inputs.o}, text = tostring(inputs.o):match("^NSObject: ") ~= nil}
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  auto object = makeRef<NSObject>();
  const std::uint32_t refs = object->retainCount();
  {
    Ref<NSDictionary> outputs;
    ASSERT_TRUE(script->call(NSDictionary::dictionaryWithPairs({{LP_STR("o"), object.get()}}), {}, &outputs));
    EXPECT_EQ(output(outputs, "same"), object.get());
    EXPECT_EQ(lp::as<NSArray>(output(outputs, "list"))->objectAtIndex(0), object.get());
    EXPECT_EQ(output(outputs, "text"), kCFBooleanTrue);
  }
  script.reset();  // closing the state lets go of the script's references
  EXPECT_EQ(object->retainCount(), refs);
}

}  // namespace
}  // namespace lp::lua
