// string.find, string.match, string.gmatch and string.gsub for scripts,
// with Lua's pattern language and results, but with the matcher's work
// counted against the script's instruction budget. Lua's own matcher
// backtracks inside one C call, where the count hook never fires, so a
// pattern like ("a*"):rep(40) .. "b" would hang the frame; here every step
// of matching is an instruction of the call.
#pragma once

struct lua_State;

namespace lp::lua {

// Replaces the four functions in the string library table at stack index
// stringTable. Call it protected; it allocates.
void installPatternFunctions(lua_State* L, int stringTable);

}  // namespace lp::lua
