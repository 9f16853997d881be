// lp::lua::Script: one Lua 5.4 script of a composition, compiled once and
// called once a frame. The script defines main(inputs, context), which
// returns a table of outputs; whatever it keeps in globals lasts from one
// call to the next.
//
// The script runs in a sandbox: the base library (without dofile, loadfile
// and warn; load takes text chunks only and gives them the script's globals
// unless told otherwise; collectgarbage knows "count", "step" and "collect";
// setmetatable refuses __gc, as finalizers would run outside the budget),
// table, string (without string.dump; its pattern matching counts against
// the instruction budget), math and utf8. There is no io, os, package,
// require, debug or coroutine. print() goes to the log hook, a limited
// number of lines a second.
//
// A call runs within an instruction budget and a time limit, the state
// within a memory cap. A script that exceeds one, or raises an error, is
// stopped: the call answers false, leaves the caller's outputs as they
// were, and the error, with its line, goes to the report hook once (the
// same text is not reported again on later calls). A script that fails to
// compile is reported the same way and never runs.
//
// Values cross over like this (inputs into Lua, outputs out of it):
//   dictionary <-> table with string keys     array <-> sequence 1..n
//   integer number <-> integer                float number <-> float
//   kCFBooleanTrue/False <-> true/false       string <-> string (UTF-8)
//   data -> string (bytes); a string that is not UTF-8 -> data
//   point value -> {x=, y=}; size value -> {w=, h=}; rect -> {x=, y=, w=, h=}
//   colour (through the Bridge) <-> colour userdata: color(r, g, b[, a]),
//     fields r, g, b, a readable
//   any other object -> an opaque userdata that comes back out as itself
// A table is a sequence when its keys are exactly 1..n with n > 0; an empty
// table is an empty dictionary. Dictionaries from Lua hold their keys in a
// fixed order (numbers by value, then strings by bytes), numeric keys
// turned into their text. A table with x, y (w, h) stays a dictionary unless
// its output is declared a point (rectangle) with declareOutput.
// Tables are read raw: metatables (__index, __pairs) are not consulted.
// Tables nested deeper than Limits::maxNesting, or containing themselves,
// are refused with an error; a table reached twice is converted once.
//
// A Script is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/composer/lua/bridge.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_geometry.h"

struct lua_State;

namespace lp::lua {

struct Limits {
  // Lua instructions that one call may run (main, or the script's top
  // level when it is compiled); checked every thousand instructions.
  std::uint64_t instructionsPerCall = 10'000'000;
  // Time one call may take, seconds; 0 for no limit. A safety net for work
  // that instructions do not measure (a loop copying huge strings); a
  // script meant for frames never comes near it.
  double secondsPerCall = 1.0;
  // Bytes the script's Lua state may hold at once.
  std::size_t memoryBytes = std::size_t(64) << 20;
  // How deeply tables may nest, on the way in and on the way out.
  int maxNesting = 100;
  // print(): a burst of this many lines, then this many lines a second;
  // the rest is dropped and counted.
  int printBurst = 40;
  double printLinesPerSecond = 20;
};

// Where an iterator is when it runs the script: index counts from 0 up to
// count - 1; position is the iterator's own 0..1 reading of it.
struct Iteration {
  std::int64_t index = 0;
  std::int64_t count = 0;
  double position = 0;
};

// Where a shared clock stands: the session's beat count, the beat within
// the phase quantum, and the tempo in beats a minute.
struct Beat {
  double beat = 0;
  double phase = 0;
  double tempo = 0;
};

// What the script sees as its second argument.
struct Context {
  double time = 0;                     // context.time, seconds
  NSPoint mouse{};                     // context.mouse.x, .y: the normalised mouse location
  const NSObject* event = nullptr;     // context.event, read through the Bridge; nil when none
  std::optional<Iteration> iteration;  // context.iteration, inside an iterator only
  std::optional<Beat> beat;            // context.beat, .phase, .tempo, with a shared clock only
};

struct Hooks {
  // Not owned; must outlive the script. nullptr: defaultBridge().
  Bridge* bridge = nullptr;
  // Receives each error text once, with its line ("script:12: ...").
  // Default: a line on stderr.
  std::function<void(const std::string&)> report;
  // Receives the lines the script prints. Default: a line on stderr.
  std::function<void(const std::string&)> log;
};

// How a declared output port wants its value.
enum class OutputShape {
  Any,    // the general conversion above
  Point,  // a table with numbers x, y -> a point value
  Rect,   // a table with numbers x, y, w, h -> a rectangle value
  Data,   // a string -> data, whatever its bytes
};

class Script {
 public:
  // Loads the source (text only) under chunkName, the name its errors
  // carry, and runs its top level once. nullptr when it does not compile,
  // its top level fails, or it defines no function main; the error is
  // reported through hooks.report and also stored in *error when given.
  static std::unique_ptr<Script> compile(std::string_view source, std::string_view chunkName, std::string* error,
                                         const Limits& limits = {}, Hooks hooks = {});
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Declares how the output named key converts (OutputShape::Any undoes it).
  void declareOutput(std::string_view key, OutputShape shape);

  // Runs main(inputs, context). True: *outputs holds a new dictionary of
  // what main returned (nil returns an empty one). False: the script was
  // stopped or raised, *outputs is left as it was, and lastError() says why.
  bool call(const NSDictionary* inputs, const Context& context, Ref<NSDictionary>* outputs);

  // The error of the last call or of compiling; empty after a call that
  // succeeded.
  const std::string& lastError() const { return lastError_; }
  // Bytes the Lua state holds now.
  std::size_t memoryInUse() const;

  struct State;  // the per-state data the Lua-side functions reach

 private:
  explicit Script(std::unique_ptr<State> state);
  bool fail(std::string message);
  // The error text of a protected call that answered status.
  std::string stopReason(int status) const;

  std::unique_ptr<State> state_;
  lua_State* L_ = nullptr;
  std::vector<std::pair<std::string, OutputShape>> shapes_;
  std::string lastError_;
};

}  // namespace lp::lua
