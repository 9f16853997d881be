// The library functions the sandbox replaces (the pattern functions, and
// string.rep, table.move, table.insert and table.remove) against Lua's own:
// the same calls must give the same results and the same errors, and work
// that would run for ever inside one call must be stopped by the budget.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstring>
#include <string>

#include "tests/unit/composer/lua_test_support.h"

namespace lp::lua {
namespace {

using testing::Harness;
using testing::output;

// Defines run(), which calls string.find, match, gmatch and gsub on a table
// of cases and writes every result (kind and value) or error, one case a
// line.
constexpr const char* kCases = R"lua(
local cases = {
  {"find", "hello world", "o w"}, {"find", "hello world", "o", 6}, {"find", "hello", "l+"},
  {"find", "hello", ".-l"}, {"find", "a.b", ".", 1, true}, {"find", "a.b", "%."},
  {"find", "abc", "", 10}, {"find", "abc", "", 4}, {"find", "abc", "^b"}, {"find", "abc", "^a"},
  {"find", "abc", "c$"}, {"find", "a$b", "$b"}, {"find", "abc", "b", -1}, {"find", "abc", "b", -10},
  {"find", "abc", "b", 0}, {"find", "a+b", "+", 1, true}, {"find", "abc", "(b)(c)"}, {"find", "", ""},
  {"find", "a\0b", "\0"}, {"find", "a\0b", "%z"},
  {"match", "key = value", "(%w+)%s*=%s*(%w+)"}, {"match", "  trim  ", "^%s*(.-)%s*$"},
  {"match", "hello", "()ll()"}, {"match", "THE (quick) fox", "%((%a+)%)"}, {"match", "f(a(b)c)d", "%b()"},
  {"match", "f(a(b", "%b()"}, {"match", "THE (quick) fox", "%f[%a]%a+", 5}, {"match", "the cat", "%f[%w]%w+$"},
  {"match", "abcabc", "(abc)%1"}, {"match", "abcabd", "(abc)%1"}, {"match", "x = 0x1F;", "0[xX](%x+)"},
  {"match", "[]]", "[]]+"}, {"match", "a-b", "[a%-]+"}, {"match", "a^b", "[^^]+"}, {"match", "a-z", "[%a-]+"},
  {"match", "2024-01-05", "(%d+)-(%d+)-(%d+)"}, {"match", "\195\188ber", "[\128-\255]+"},
  {"match", "aaa", "a-b"}, {"match", "aaab", "a-b"}, {"match", "ab", "a?b"}, {"match", "b", "a?b"},
  {"match", "hello", "%u"}, {"match", "Hello", "%U+"}, {"match", "tab\there", "%c"}, {"match", "x!y", "%p"},
  {"match", "  x", "%S"}, {"match", "Ab1_", "[%w_]+"}, {"match", "abc", "[^%a]"}, {"match", "a.b", "a.b"},
  {"match", "hello", "(h)(e)(l)(l)(o)"}, {"match", "hello", "((h)(e))"}, {"match", "abc", "a*", 2},
  {"match", "abc", "()", 4}, {"match", "end$", "d%$"}, {"match", "x", ""},
  {"match", ("a"):rep(300), ("a?"):rep(300)},
  {"find", "abc", "%"}, {"find", "abc", "[a"}, {"find", "abc", "[a%"}, {"find", "abc", "(a"},
  {"find", "abc", "a)"}, {"find", "abc", "%1"}, {"find", "abc", "%b"}, {"find", "abc", "%ba"},
  {"find", "abc", "%fa"}, {"match", "abc", "(a)%2"}, {"match", "aa", "(a%1)"}, {"match", "abc", "%0"},
  {"match", ("a"):rep(40), ("(a)"):rep(33)}, {"find", 12345, 3}, {"find", {}, "x"},
  {"gsub", "hello world", "o", "0"}, {"gsub", "hello world", "(o)", "[%1]"},
  {"gsub", "hello world", "%w+", "%0 %0", 1}, {"gsub", "abc", "", "-"}, {"gsub", "hello", "l", {l = "L"}},
  {"gsub", "hello", "(h)(e)", function(a, b) return b .. a end}, {"gsub", "hello", "l", function() return false end},
  {"gsub", "hello", "l", function() return 7 end}, {"gsub", "abc", "%w", "%2"}, {"gsub", "abc", "b", "%x"},
  {"gsub", "abc", "b", "100%%"}, {"gsub", "abc", "b", "%"}, {"gsub", "abc", "b", {b = {}}},
  {"gsub", "abc", "b", 5}, {"gsub", "abc", "^a", "X"}, {"gsub", "aaa", "^a", "X"}, {"gsub", "abc", "()", "%1"},
  {"gsub", "hello world", "", "x", 3}, {"gsub", "abc", "b*", "-"}, {"gsub", "a,b,,c", ",", ";", 2},
  {"gsub", "a,b,,c", ",", ";", 0}, {"gsub", "abc", "x", true}, {"gsub", "abc", "(b)", "%2"},
  {"gsub", "abc", "%w", "%1%1"}, {"gsub", "x=1, y=2", "(%w+)=(%w+)", "%2=%1"},
  {"gmatch", "one two  three", "%a+"}, {"gmatch", "k=v, a=b", "(%w+)=(%w+)"}, {"gmatch", "abc", ""},
  {"gmatch", "abc", "b*"}, {"gmatch", "hello", "l", 4}, {"gmatch", "^a^a", "^a"}, {"gmatch", "abc", "()", 10},
  {"gmatch", "abc", ".", -1}, {"gmatch", "a1b22c333", "%d+()"}, {"gmatch", "abc", "(a"},
}

local function show(...)
  local parts = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    parts[#parts + 1] = (math.type(v) or type(v)) .. ":" .. tostring(v)
  end
  return table.concat(parts, " ")
end

local function gmatchAll(s, p, init)
  local found = {}
  for a, b in string.gmatch(s, p, init) do found[#found + 1] = show(a, b) end
  return table.concat(found, " | ")
end

-- A table's entries, in a fixed order, so that results can be compared.
local function entries(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return show(a) < show(b) end)
  for i, k in ipairs(keys) do keys[i] = show(k) .. "=" .. show(t[k]) end
  return "{" .. table.concat(keys, ",") .. "}"
end

local function proxy(store)
  return setmetatable({}, {__index = store, __newindex = store, __len = function() return #store end})
end

local listCases = {
  function() local t = {1, 2, 3} table.insert(t, 4) return entries(t) end,
  function() local t = {1, 2, 3} table.insert(t, 1, 0) return entries(t) end,
  function() local t = {1, 2, 3} table.insert(t, 4, 9) return entries(t) end,
  function() local t = {1, 2, 3} table.insert(t, 5, 9) return entries(t) end,
  function() local t = {1, 2, 3} table.insert(t, 0, 9) return entries(t) end,
  function() local t = {} table.insert(t, 1, "a") return entries(t) end,
  function() local t = {1, 2} table.insert(t, "2", "x") return entries(t) end,
  function() local t = {1, 2} table.insert(t, 1.5, "x") return entries(t) end,
  function() table.insert({}, 1, 2, 3) end,
  function() table.insert({}) end,
  function() table.insert(nil, 1) end,
  function() table.insert("abc", 1) end,
  function() local t = {1, 2, 3} return table.remove(t), entries(t) end,
  function() local t = {1, 2, 3} return table.remove(t, 1), entries(t) end,
  function() local t = {1, 2, 3} return table.remove(t, 4), entries(t) end,
  function() local t = {1, 2, 3} return table.remove(t, 5), entries(t) end,
  function() local t = {} return table.remove(t), entries(t) end,
  function() local t = {[0] = "z"} return table.remove(t, 0), entries(t) end,
  function() local t = {} return table.remove(t, -1) end,
  function() local s = {1, 2} table.insert(proxy(s), 1, 0) return entries(s) end,
  function() local s = {1, 2, 3} return table.remove(proxy(s), 1), entries(s) end,
  function() table.insert(setmetatable({}, {__len = function() return 2.5 end}), 1) end,
  function() return entries(table.move({1, 2, 3}, 1, 3, 2)) end,
  function() return entries(table.move({1, 2, 3}, 1, 3, 1, {})) end,
  function() return entries(table.move({1, 2, 3}, 2, 1, 1)) end,
  function() return entries(table.move({1, 2, 3}, -1, 1, 5)) end,
  function() return table.move({}, 1, math.maxinteger, 2) end,
  function() return table.move({}, math.mininteger, 0, 1) end,
  function() return table.move({}, 1, 2, "x") end,
  function() return string.rep("", 5), string.rep("", 0), string.rep("", -1), string.rep("", 3, "") end,
  function() return string.rep("", 3, ","), string.rep("ab", 3, "-"), string.rep(5, 2), string.rep("", "2") end,
  function() return string.rep("", 1.5) end,
  function() return string.rep({}, 2) end,
  function() return string.rep("", 2, {}) end,
}

function run()
  local lines = {}
  for i, c in ipairs(cases) do
    local name = c[1]
    local f = name == "gmatch" and gmatchAll or string[name]
    lines[#lines + 1] = i .. " " .. name .. ": " .. show(pcall(f, table.unpack(c, 2)))
  end
  for i, c in ipairs(listCases) do
    lines[#lines + 1] = "list " .. i .. ": " .. show(pcall(c))
  end
  return table.concat(lines, "\n")
end
)lua";

std::string referenceResults() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  std::string text;
  // The script's chunk name, so that errors carrying a place read the same.
  if (luaL_loadbuffer(L, kCases, std::strlen(kCases), "=script") == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK &&
      lua_getglobal(L, "run") == LUA_TFUNCTION && lua_pcall(L, 0, 1, 0) == LUA_OK) {
    text = lua_tostring(L, -1);
  } else {
    text = std::string("reference failed: ") + lua_tostring(L, -1);
  }
  lua_close(L);
  return text;
}

TEST(LuaLibrary, ReplacedFunctionsAnswerAsLuaDoes) {
  const std::string expected = referenceResults();
  ASSERT_EQ(expected.rfind("reference failed", 0), std::string::npos) << expected;
  Harness h;
  auto script = h.compile(std::string(kCases) + "\nfunction main() return {text = run()} end");
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  auto* text = lp::as<NSString>(output(outputs, "text"));
  ASSERT_TRUE(text);
  // Line by line, so that a difference names its case.
  std::size_t a = 0, b = 0;
  const std::string& got = text->str();
  while (a < expected.size() || b < got.size()) {
    const std::size_t ea = expected.find('\n', a), eb = got.find('\n', b);
    EXPECT_EQ(got.substr(b, eb - b), expected.substr(a, ea - a));
    if (ea == std::string::npos || eb == std::string::npos) {
      EXPECT_EQ(ea, eb) << "a different number of cases";
      break;
    }
    a = ea + 1;
    b = eb + 1;
  }
}

TEST(LuaLibrary, EndlessWorkInsideOneCallIsStoppedByTheBudget) {
  Limits limits;
  limits.instructionsPerCall = 1'000'000;
  const char* statements[] = {
      "string.find(('a'):rep(40), ('a*'):rep(40) .. 'b')",
      "string.match(('a'):rep(30), ('.-'):rep(30) .. '$b')",
      "string.gsub(('a'):rep(40), ('a*'):rep(40) .. 'b', '')",
      "for x in ('a'):rep(40):gmatch(('a*'):rep(40) .. 'b') do end",
      "string.find(('(' ):rep(20000), '%b()')",  // linear each, quadratic over the starts
      "table.move({}, 1, 1e13, 2)",
      "table.insert(setmetatable({}, {__len = function() return 1e13 end}), 1, 'x')",
      "table.remove(setmetatable({}, {__len = function() return 1e13 end}), 1)",
  };
  for (const char* statement : statements) {
    Harness h;
    auto script = h.compile(std::string("function main()\n") + statement + "\nend", limits);
    ASSERT_TRUE(script) << h.compileError;
    Ref<NSDictionary> outputs;
    EXPECT_FALSE(script->call(nullptr, {}, &outputs)) << statement;
    EXPECT_EQ(script->lastError(), "script:2: stopped after 1000000 instructions in one call (an endless loop?)")
        << statement;
  }
}

TEST(LuaLibrary, RepeatingNothingTakesNoTime) {
  Limits limits;
  limits.instructionsPerCall = 1'000'000;
  Harness h;
  auto script = h.compile("function main() return {n = #string.rep('', 1e15) + #(''):rep(1e15, '')} end", limits);
  ASSERT_TRUE(script) << h.compileError;
  Ref<NSDictionary> outputs;
  ASSERT_TRUE(script->call(nullptr, {}, &outputs)) << script->lastError();
  EXPECT_EQ(testing::describe(output(outputs, "n")), "int:0");
}

}  // namespace
}  // namespace lp::lua
