// What a script can and cannot reach.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/composer/lua/print_limiter.h"
#include "tests/unit/composer/lua_test_support.h"

namespace lp::lua {
namespace {

using testing::Harness;
using testing::output;

// Each probe is the body of a function that answers true when the sandbox
// holds: the thing is absent, or the attempt fails with an error.
struct Probe {
  const char* name;
  const char* body;
};

TEST(LuaSandbox, NothingReachesOutside) {
  const Probe probes[] = {
      {"no io", "return io == nil"},
      {"no os", "return os == nil"},
      {"no package", "return package == nil"},
      {"no require", "return require == nil"},
      {"no debug", "return debug == nil"},
      {"no coroutine", "return coroutine == nil"},
      {"no dofile", "return dofile == nil"},
      {"no loadfile", "return loadfile == nil"},
      {"no warn", "return warn == nil"},
      {"no string.dump", "return string.dump == nil and ('').dump == nil"},
      {"binary chunk refused by load",
       "local f, err = load('\\27Lua\\84\\0' .. ('\\0'):rep(32)) return f == nil and err:find('binary') ~= nil"},
      {"binary chunk refused even when mode b is asked for",
       "local f, err = load('\\27Lua\\84\\0', 'x', 'b') return f == nil and err:find('binary') ~= nil"},
      {"binary chunk refused through a reader function",
       "local parts = {'\\27Lua', '\\84\\0'} local f = load(function() return table.remove(parts, 1) end) "
       "return f == nil"},
      // Lua runs finalizers with hooks off: one that loops would escape
      // the budget, so a script cannot set any.
      {"no finalizers",
       "local ok, err = pcall(setmetatable, {}, {__gc = function() while true do end end}) "
       "return not ok and err:find('__gc') ~= nil"},
      {"other metatables still work",
       "return setmetatable({}, {__index = function(_, k) return k .. '!' end}).hi == 'hi!'"},
      {"collectgarbage cannot stop the collector",
       "local ok, err = pcall(collectgarbage, 'stop') return not ok and err:find('not available') ~= nil"},
      {"collectgarbage cannot retune it",
       "return not pcall(collectgarbage, 'generational') and not pcall(collectgarbage, 'setpause', 1000)"},
  };
  for (const Probe& p : probes) {
    Harness h;
    auto script = h.compile(std::string("function main()\nlocal function probe()\n") + p.body +
                            "\nend\nreturn {held = probe()}\nend");
    ASSERT_TRUE(script) << p.name << ": " << h.compileError;
    Ref<NSDictionary> outputs;
    ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << p.name << ": " << script->lastError();
    EXPECT_EQ(output(outputs, "held"), kCFBooleanTrue) << p.name;
  }
}

TEST(LuaSandbox, WhatScriptsMayUseWorks) {
  Harness h;
  auto script = h.compile(R"lua(
    shared = 5
    function main()
      local f = load("return shared * 2")            -- the script's own globals
      local g = load("return x", "chunk", "t", {x = 3})  -- or a table it names
      local before = collectgarbage("count")
      collectgarbage("collect")
      collectgarbage("step")
      return {
        f = f(), g = g(),
        count = type(before) == "number",
        text = string.format("%05.1f|%s", 3.14159, ("ab"):rep(2)) .. utf8.char(0x263A),
        sorted = (function() local t = {3, 1, 2} table.sort(t) return table.concat(t, ",") end)(),
        floor = math.floor(2.7),
      }
    end)lua");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  EXPECT_EQ(testing::describe(outputs),
            "{count=true,f=int:10,floor=int:2,g=int:3,sorted=str:1,2,3,text=str:003.1|abab\xe2\x98\xba}");
}

TEST(LuaSandbox, ABinarySourceDoesNotCompile) {
  Harness h;
  EXPECT_FALSE(h.compile(std::string("\x1bLua\x54\x00", 6) + std::string(40, '\0')));
  EXPECT_NE(h.compileError.find("binary"), std::string::npos) << h.compileError;
}

TEST(LuaSandbox, PrintGoesToTheLogHook) {
  Harness h;
  auto script = h.compile("function main() print('a', 1, 2.5, nil, true, {} ~= nil) end");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  ASSERT_EQ(h.logs.size(), 1u);
  EXPECT_EQ(h.logs[0], "a\t1\t2.5\tnil\ttrue\ttrue");
}

TEST(LuaSandbox, PrintIsRateLimited) {
  Limits limits;
  limits.printBurst = 5;
  limits.printLinesPerSecond = 0;  // no refill: the count is exact
  Harness h;
  auto script = h.compile("function main() for i = 1, 1000 do print(i) end end", limits);
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  EXPECT_EQ(h.logs, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(LuaSandbox, PrintLimiterRefillsAndCountsWhatItDropped) {
  using namespace std::chrono_literals;
  PrintLimiter limiter(/*burst=*/2, /*linesPerSecond=*/4);
  const auto t0 = PrintLimiter::Clock::time_point{} + 10s;
  EXPECT_TRUE(limiter.admit(t0));
  EXPECT_TRUE(limiter.admit(t0));
  EXPECT_FALSE(limiter.admit(t0));
  EXPECT_FALSE(limiter.admit(t0 + 100ms));
  EXPECT_TRUE(limiter.admit(t0 + 250ms));  // one line refilled after a quarter second
  EXPECT_EQ(limiter.takeDropped(), 2u);
  EXPECT_EQ(limiter.takeDropped(), 0u);
  // A long pause refills the burst, no more.
  EXPECT_TRUE(limiter.admit(t0 + 60s));
  EXPECT_TRUE(limiter.admit(t0 + 60s));
  EXPECT_FALSE(limiter.admit(t0 + 60s));
  // A clock that steps back refills nothing.
  EXPECT_FALSE(limiter.admit(t0));
}

}  // namespace
}  // namespace lp::lua
