// The library functions whose C loops run as long as an argument says,
// where the count hook cannot reach them: string.rep of an empty string
// (a billion empty copies), table.move over a huge range, table.insert and
// table.remove on a table whose __len answers a huge length. Each is
// replaced by one of our own that gives the library's results and errors
// and charges its loop to the instruction budget, or skips a loop that has
// no effect.
#pragma once

struct lua_State;

namespace lp::lua {

// Replaces the functions in the string and table tables at the given stack
// indices. Call it protected; it allocates.
void installLibraryGuards(lua_State* L, int stringTable, int tableTable);

}  // namespace lp::lua
