// Compiling and calling a script: its limits, its errors, its state and
// what it sees of the frame.
#include <gtest/gtest.h>

#include "tests/unit/composer/lua_test_support.h"

namespace lp::lua {
namespace {

using testing::describe;
using testing::FakeEvent;
using testing::Harness;
using testing::output;

Ref<NSDictionary> inputsWith(const char* key, NSObject* value) {
  return NSDictionary::dictionaryWithPairs({{NSString::create(key).get(), value}});
}

// A call that fails must leave the caller's outputs alone, every time, and
// its error must go out once however often it recurs.
void expectStoppedThreeTimes(Script& script, const Harness& h, const Ref<NSDictionary>& inputs,
                             const Ref<NSDictionary>& good, const std::string& fragment) {
  for (int frame = 0; frame < 3; ++frame) {
    Ref<NSDictionary> outputs = good;
    EXPECT_FALSE(script.call(inputs, {}, &outputs)) << "frame " << frame;
    EXPECT_EQ(outputs.get(), good.get()) << "frame " << frame;
    EXPECT_NE(script.lastError().find(fragment), std::string::npos) << script.lastError();
  }
  ASSERT_EQ(h.reports.size(), 1u);
  EXPECT_EQ(h.reports[0], script.lastError());
}

TEST(LuaScript, EndlessLoopIsStoppedAndReportedOnce) {
  Limits limits;
  limits.instructionsPerCall = 100'000;
  Harness h;
  auto script = h.compile(R"lua(
    function main(inputs)
      if inputs.spin then
        while true do end
      end
      return {n = inputs.n}
    end)lua",
                          limits);
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> good;
  ASSERT_TRUE(script->call(inputsWith("n", NSNumber::numberWithInt(1)), {}, &good));
  expectStoppedThreeTimes(*script, h, inputsWith("spin", kCFBooleanTrue), good,
                          "stopped after 100000 instructions in one call");
  EXPECT_EQ(script->lastError().rfind("script:4: ", 0), 0u) << script->lastError();

  // The next frame that behaves runs with a fresh budget.
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(inputsWith("n", NSNumber::numberWithInt(2)), {}, &outputs)) << script->lastError();
  EXPECT_EQ(describe(outputs), "{n=int:2}");
  EXPECT_TRUE(script->lastError().empty());
}

TEST(LuaScript, CatchingTheBudgetErrorDoesNotKeepAScriptRunning) {
  Limits limits;
  limits.instructionsPerCall = 100'000;
  const char* sources[] = {
      "function main() while true do pcall(function() while true do end end) end end",
      "function main() while true do xpcall(function() while true do end end, function(e) return e end) end end",
      "function main() local ok repeat ok = pcall(string.rep, 'x', 10) until false end",
  };
  for (const char* source : sources) {
    Harness h;
    auto script = h.compile(source, limits);
    ASSERT_TRUE(script) << h.compileError;
    Ref<NSDictionary> outputs;
    EXPECT_FALSE(script->call(nullptr, {}, &outputs)) << source;
    EXPECT_NE(script->lastError().find("stopped after 100000 instructions"), std::string::npos)
        << source << ": " << script->lastError();
  }
}

TEST(LuaScript, TheDeadlineStopsWorkThatInstructionsDoNotMeasure) {
  Limits limits;
  limits.instructionsPerCall = 1'000'000'000'000;
  limits.secondsPerCall = 0.05;
  Harness h;
  // Each turn copies four megabytes in a handful of instructions.
  auto script = h.compile(R"lua(
    local s = ("x"):rep(1 << 22)
    function main()
      local n = 0
      while true do n = n + #(s .. "") end
    end)lua",
                          limits);
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  EXPECT_FALSE(script->call(nullptr, {}, &outputs));
  EXPECT_EQ(script->lastError(), "script:5: stopped after 0.05 seconds in one call (an endless loop?)");
}

TEST(LuaScript, RunawayMemoryIsStopped) {
  Limits limits;
  limits.memoryBytes = std::size_t(4) << 20;
  // The memory cap is under test: on a slow machine the per-call deadline
  // must not stop a script first.
  limits.secondsPerCall = 0;
  const char* bodies[] = {
      "local t = {} while true do t[#t + 1] = {} end",  // many small blocks
      "local s = string.rep('x', 1 << 30)",             // one large one
      "local s = 'x' while true do s = s .. s end",     // growing strings
  };
  for (const char* body : bodies) {
    Harness h;
    auto script = h.compile(
        std::string("function main(inputs)\nif inputs.grow then\n") + body + "\nend\nreturn {ok = true}\nend", limits);
    ASSERT_TRUE(script) << h.compileError;
    Ref<NSDictionary> good;
    ASSERT_TRUE(script->call(nullptr, {}, &good)) << script->lastError();
    expectStoppedThreeTimes(*script, h, inputsWith("grow", kCFBooleanTrue), good, "memory limit of 4 MiB");
    EXPECT_LE(script->memoryInUse(), limits.memoryBytes);
    // What the failed frame held was garbage; the script goes on.
    Ref<NSDictionary> outputs;
    EXPECT_TRUE(script->call(nullptr, {}, &outputs)) << body << ": " << script->lastError();
  }
}

TEST(LuaScript, RuntimeErrorIsReportedOnceWithItsLine) {
  Harness h;
  auto script = h.compile(R"lua(
    function main(inputs)
      if inputs.fail then
        local t = nil
        return {v = t.field}
      end
      if inputs.other then error("something else") end
      return {v = 1}
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> good;
  ASSERT_TRUE(script->call(nullptr, {}, &good));
  expectStoppedThreeTimes(*script, h, inputsWith("fail", kCFBooleanTrue), good, "attempt to index a nil value");
  EXPECT_EQ(script->lastError().rfind("script:5: ", 0), 0u) << script->lastError();

  // A good frame between two bad ones does not make the old error new.
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs));
  EXPECT_FALSE(script->call(inputsWith("fail", kCFBooleanTrue), {}, &outputs));
  EXPECT_EQ(h.reports.size(), 1u);
  // Another error is news.
  EXPECT_FALSE(script->call(inputsWith("other", kCFBooleanTrue), {}, &outputs));
  ASSERT_EQ(h.reports.size(), 2u);
  EXPECT_EQ(h.reports[1], "script:7: something else");
}

TEST(LuaScript, ErrorValuesOfEveryKindBecomeOneLine) {
  const struct {
    const char* statement;
    const char* expected;
  } cases[] = {
      {"error({})", "script:2: (error object is a table value)"},
      {"error(42)", "script:2: 42"},
      {"error(setmetatable({}, {__tostring = function() return 'custom' end}))", "script:2: custom"},
      {"error('no place', 0)", "script: no place"},
      {"error()", "script:2: (error object is a nil value)"},
      {"local f = load('error(\"inner\")', '=loaded') f()", "script: loaded:1: inner"},
      // Endless recursion meets the stack's limit or the memory cap first;
      // either way it is stopped at its line.
      {"local function f() return f() + 1 end f()", "script:2: "},
  };
  for (const auto& c : cases) {
    Harness h;
    auto script = h.compile(std::string("function main()\n") + c.statement + "\nend");
    ASSERT_TRUE(script) << h.compileError;
    Ref<NSDictionary> outputs;
    EXPECT_FALSE(script->call(nullptr, {}, &outputs));
    EXPECT_NE(script->lastError().find(c.expected), std::string::npos)
        << c.statement << "\n  got: " << script->lastError();
    EXPECT_EQ(script->lastError().find('\n'), std::string::npos) << script->lastError();
  }
}

TEST(LuaScript, AScriptThatKeepsFailingInNewWaysIsCutOff) {
  Harness h;
  auto script = h.compile("function main(inputs) error('frame ' .. inputs.n) end");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  for (int n = 0; n < 100; ++n) {
    EXPECT_FALSE(script->call(inputsWith("n", NSNumber::numberWithInt(n)), {}, &outputs));
  }
  ASSERT_EQ(h.reports.size(), 33u);
  EXPECT_EQ(h.reports[31], "script:1: frame 31");
  EXPECT_EQ(h.reports[32], "script: keeps failing in new ways; its further errors are not reported");
}

TEST(LuaScript, ScriptsThatDoNotCompileAreReportedOnceAndNeverRun) {
  Limits tight;
  tight.instructionsPerCall = 10'000;
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"function main()\n  return {\nend", "script:3: "},
      {"x = 1\nlocal y = = 2", "script:2: unexpected symbol near '='"},
      {"function mian() end", "script: defines no function main(inputs, context)"},
      {"main = 5", "script: defines no function main(inputs, context)"},
      {"print('top')\nerror('at the top')\nfunction main() end", "script:2: at the top"},
      {"while true do end", "stopped after 10000 instructions"},
  };
  for (const auto& c : cases) {
    Harness h;
    EXPECT_FALSE(h.compile(c.source, tight)) << c.source;
    EXPECT_NE(h.compileError.find(c.expected), std::string::npos) << c.source << "\n  got: " << h.compileError;
    ASSERT_EQ(h.reports.size(), 1u) << c.source;
    EXPECT_EQ(h.reports[0], h.compileError);
  }
  Limits starved;
  starved.memoryBytes = 1024;
  Harness h;
  EXPECT_FALSE(h.compile("function main() end", starved));
  EXPECT_NE(h.compileError.find("memory limit"), std::string::npos) << h.compileError;
}

TEST(LuaScript, GlobalsLastFromFrameToFrame) {
  Harness h;
  auto script = h.compile(R"lua(
    count = 0
    local history = {}
    function main(inputs)
      count = count + 1
      history[#history + 1] = inputs.x
      return {count = count, history = history}
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  for (int x = 10; x <= 30; x += 10) {
    ASSERT_TRUE(script->call(inputsWith("x", NSNumber::numberWithInt(x)), {}, &outputs));
  }
  EXPECT_EQ(describe(outputs), "{count=int:3,history=[int:10,int:20,int:30]}");
}

TEST(LuaScript, TheContextShowsTimeMouseAndIteration) {
  Harness h;
  auto script = h.compile(R"lua(
    function main(inputs, context)
      return {time = context.time, mouse = context.mouse, iteration = context.iteration,
              event = context.event == nil}
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  Context context;
  context.time = 12.5;
  context.mouse = NSMakePoint(0.25, -0.75);
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, context, &outputs));
  EXPECT_EQ(describe(outputs), "{event=true,mouse={x=float:0.25,y=float:-0.75},time=float:12.5}");

  context.iteration = Iteration{2, 5, 0.5};
  ASSERT_TRUE(script->call(nullptr, context, &outputs));
  EXPECT_EQ(describe(output(outputs, "iteration")), "{count=int:5,index=int:2,position=float:0.5}");
}

TEST(LuaScript, TheContextShowsTheEventThroughTheBridge) {
  EventFields key;
  key.type = 10;
  key.characters = "\xc3\xa9";
  key.charactersIgnoringModifiers = "E";
  key.keyCode = 14;
  key.modifierFlags = 1u << 17;
  key.location = NSMakePoint(40, 30);
  EventFields click;
  click.type = 1;
  click.location = NSMakePoint(5.5, 6);
  click.clickCount = 2;
  EventFields scroll;
  scroll.type = 22;
  scroll.deltaX = -1.5;
  scroll.deltaY = 3;
  const struct {
    EventFields fields;
    const char* expected;
  } cases[] = {
      {key,
       "{characters=str:\xc3\xa9,charactersIgnoringModifiers=str:E,deltaX=float:0,deltaY=float:0,keyCode=int:14,"
       "location={x=float:40,y=float:30},modifierFlags=int:131072,type=int:10}"},
      {click,
       "{clickCount=int:2,deltaX=float:0,deltaY=float:0,location={x=float:5.5,y=float:6},modifierFlags=int:0,"
       "type=int:1}"},
      {scroll, "{deltaX=float:-1.5,deltaY=float:3,location={x=float:0,y=float:0},modifierFlags=int:0,type=int:22}"},
  };
  Harness h;
  auto script = h.compile("function main(inputs, context) return {event = context.event} end");
  ASSERT_TRUE(script) << h.compileError;
  for (const auto& c : cases) {
    auto event = makeRef<FakeEvent>(c.fields);
    Context context;
    context.event = event.get();
    Ref<NSDictionary> outputs;
    ASSERT_TRUE(script->call(nullptr, context, &outputs)) << script->lastError();
    EXPECT_EQ(describe(output(outputs, "event")), c.expected);
  }

  // An event the bridge cannot read is no event.
  auto stranger = makeRef<NSObject>();
  Context strange;
  strange.event = stranger.get();
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, strange, &outputs)) << script->lastError();
  EXPECT_EQ(describe(outputs), "{}");

  // Nor is any event without a bridge.
  Harness plain;
  auto unbridged = plain.compile("function main(inputs, context) return {none = context.event == nil} end", {},
                                 /*withBridge=*/false);
  ASSERT_TRUE(unbridged) << plain.compileError;
  auto event = makeRef<FakeEvent>(key);
  Context known;
  known.event = event.get();
  ASSERT_TRUE(unbridged->call(nullptr, known, &outputs)) << unbridged->lastError();
  EXPECT_EQ(output(outputs, "none"), kCFBooleanTrue);
}

}  // namespace
}  // namespace lp::lua
