// The libraries a script gets: base, table, string, math and utf8, and of
// those only what cannot reach outside the script: no dofile, loadfile or
// warn; load reads text chunks only and gives them the script's globals
// unless the script names another table; collectgarbage answers "count",
// "step" and "collect" and refuses the rest; setmetatable refuses __gc
// (finalizers run outside the budget); string.dump is gone; the
// pattern functions count their matching against the instruction budget,
// and so do the few functions whose loops an argument can make endless
// (library_guards.h); print writes to the script's log. No io, os, package, require, debug or
// coroutine library is opened.
#pragma once

struct lua_State;

namespace lp::lua {

// A lua_CFunction: opens the sandbox in L's globals. Call it protected; it
// allocates.
int openSandbox(lua_State* L);

}  // namespace lp::lua
