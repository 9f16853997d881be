#include "platform/composer/lua/script.h"

#include <cstdio>
#include <string>

#include "platform/composer/lua/sandbox.h"
#include "platform/composer/lua/script_state.h"
#include "platform/composer/lua/to_lua.h"

namespace lp::lua {

namespace {

// What runMain needs, handed over as a light userdata: plain pointers only,
// since a Lua error may jump over the frame that reads them.
struct CallArgs {
  const NSDictionary* inputs;
  const Context* context;
  const EventFields* event;
  Bridge* bridge;
  int maxNesting;
};

std::string describeBytes(std::size_t bytes) {
  constexpr std::size_t MiB = std::size_t(1) << 20, KiB = std::size_t(1) << 10;
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// The message handler of every protected call: turns the error into one
// line that says where it was raised. Lua's own errors and error("text")
// carry their place already; an error raised with another value gets the
// place of the innermost Lua function.
int messageHandler(lua_State* L) {
  if (lua_type(L, 1) == LUA_TSTRING) return 1;
  const char* what = nullptr;
  if (lua_type(L, 1) == LUA_TNUMBER || luaL_getmetafield(L, 1, "__tostring") != LUA_TNIL) {
    if (lua_type(L, 1) != LUA_TNUMBER) lua_pop(L, 1);
    what = luaL_tolstring(L, 1, nullptr);
  } else {
    what = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  lua_Debug ar;
  for (int level = 1; lua_getstack(L, level, &ar); ++level) {
    if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
      lua_pushfstring(L, "%s:%d: %s", ar.short_src, ar.currentline, what);
      return 1;
    }
  }
  return 1;
}

void pushGlobal(lua_State* L, const char* name) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushstring(L, name);
  lua_rawget(L, -2);
  lua_remove(L, -2);
}

// Protected: runs the chunk at 1 and checks that it defined main.
int runTopLevel(lua_State* L) {
  lua_call(L, 0, 0);
  pushGlobal(L, "main");
  if (!lua_isfunction(L, -1)) {
    return luaL_error(L, "%s: defines no function main(inputs, context)", stateOf(L).chunkName.c_str());
  }
  return 0;
}

// Protected: main(inputs, context), with the CallArgs at 1; leaves what
// main returned.
int runMain(lua_State* L) {
  const auto* args = static_cast<const CallArgs*>(lua_touserdata(L, 1));
  lua_newtable(L);
  const PushOptions options{args->bridge, args->maxNesting, lua_gettop(L)};
  pushGlobal(L, "main");
  if (!lua_isfunction(L, -1)) {
    return luaL_error(L, "%s: main is no longer a function", stateOf(L).chunkName.c_str());
  }
  if (args->inputs) {
    pushValue(L, args->inputs, options);
  } else {
    lua_newtable(L);
  }
  pushContext(L, *args->context, args->event);
  lua_call(L, 2, 1);
  return 1;
}

int panic(lua_State* L) {
  const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "an error outside a protected call";
  std::fprintf(stderr, "Lua: fatal: %s\n", message);
  return 0;  // Lua aborts
}

}  // namespace

Script::State::State(const Limits& limits, Hooks hooks, std::string_view name)
    : limits(limits),
      memory(limits.memoryBytes),
      bridge(hooks.bridge ? hooks.bridge : &defaultBridge()),
      hooks(std::move(hooks)),
      chunkName(name.empty() ? "script" : name),
      printLimiter(limits.printBurst, limits.printLinesPerSecond) {}

void Script::State::report(const std::string& message) {
  std::string line;
  switch (reported.admit(message)) {
    case ReportOnce::Verdict::Report:
      line = message;
      break;
    case ReportOnce::Verdict::CutOff:
      line = chunkName + ": keeps failing in new ways; its further errors are not reported";
      break;
    case ReportOnce::Verdict::Skip:
      return;
  }
  try {
    if (hooks.report) {
      hooks.report(line);
    } else {
      std::fprintf(stderr, "Lua: %s\n", line.c_str());
    }
  } catch (...) {
    // A failing report hook must not take the frame down with it.
  }
}

void Script::State::log(std::string_view text) {
  // Called from print(), inside Lua: nothing may escape from here.
  try {
    auto emit = [this](const std::string& line) {
      if (hooks.log) {
        hooks.log(line);
      } else {
        std::fprintf(stderr, "Lua %s: %s\n", chunkName.c_str(), line.c_str());
      }
    };
    if (const std::size_t dropped = printLimiter.takeDropped()) {
      emit("(" + std::to_string(dropped) + (dropped == 1 ? " line" : " lines") + " of output dropped)");
    }
    emit(std::string(text));
  } catch (...) {
  }
}

Script::Script(std::unique_ptr<State> state) : state_(std::move(state)) {
  L_ = lua_newstate(&MemoryCap::allocate, &state_->memory);
  if (!L_) return;
  *static_cast<State**>(lua_getextraspace(L_)) = state_.get();
  lua_atpanic(L_, panic);
}

Script::~Script() {
  if (!L_) return;
  // Finalizers the script set run now, within a budget of their own.
  startBudget(L_, state_->budget, state_->limits.instructionsPerCall, state_->limits.secondsPerCall);
  lua_close(L_);
}

std::unique_ptr<Script> Script::compile(std::string_view source, std::string_view chunkName, std::string* error,
                                        const Limits& limits, Hooks hooks) {
  std::unique_ptr<Script> script(new Script(std::make_unique<State>(limits, std::move(hooks), chunkName)));
  State& state = *script->state_;
  lua_State* L = script->L_;
  std::string message;
  if (!L) {
    message = state.chunkName + ": the memory limit of " + describeBytes(limits.memoryBytes) +
              " is too small to start a script";
  } else {
    startBudget(L, state.budget, limits.instructionsPerCall, limits.secondsPerCall);
    lua_pushcfunction(L, messageHandler);
    lua_pushcfunction(L, openSandbox);
    int status = lua_pcall(L, 0, 0, 1);
    if (status == LUA_OK) {
      const std::string name = "=" + state.chunkName;
      status = luaL_loadbufferx(L, source.data(), source.size(), name.c_str(), "t");
      if (status == LUA_OK) {
        lua_pushcfunction(L, runTopLevel);
        lua_insert(L, -2);
        status = lua_pcall(L, 1, 0, 1);
      }
    }
    if (status != LUA_OK) message = script->stopReason(status);
    lua_settop(L, 0);
  }
  if (message.empty()) return script;
  script->lastError_ = message;
  state.report(message);
  if (error) *error = message;
  return nullptr;
}

void Script::declareOutput(std::string_view key, OutputShape shape) {
  for (auto& [name, declared] : shapes_) {
    if (name == key) {
      declared = shape;
      return;
    }
  }
  shapes_.emplace_back(std::string(key), shape);
}

bool Script::call(const NSDictionary* inputs, const Context& context, Ref<NSDictionary>* outputs) {
  State& state = *state_;
  // Read the event before Lua runs: its fields live here, in a frame that
  // no Lua error jumps over.
  EventFields event;
  bool hasEvent = false;
  if (context.event) {
    try {
      hasEvent = state.bridge->eventFields(context.event, &event);
    } catch (...) {
      hasEvent = false;
    }
  }
  const CallArgs args{inputs, &context, hasEvent ? &event : nullptr, state.bridge, state.limits.maxNesting};

  startBudget(L_, state.budget, state.limits.instructionsPerCall, state.limits.secondsPerCall);
  state.memory.clearRefused();
  lua_settop(L_, 0);
  lua_pushcfunction(L_, messageHandler);
  lua_pushcfunction(L_, runMain);
  lua_pushlightuserdata(L_, const_cast<CallArgs*>(&args));
  const int status = lua_pcall(L_, 1, 1, 1);
  if (status != LUA_OK) {
    std::string message = stopReason(status);
    lua_settop(L_, 0);
    return fail(std::move(message));
  }
  Ref<NSDictionary> result = state.fromLua.outputs(L_, 2, shapes_, state.bridge, state.limits.maxNesting);
  lua_settop(L_, 0);
  if (!result) return fail(state.chunkName + ": " + state.fromLua.error());
  *outputs = std::move(result);
  lastError_.clear();
  return true;
}

std::size_t Script::memoryInUse() const { return state_->memory.used(); }

std::string Script::stopReason(int status) const {
  const State& state = *state_;
  if (state.budget.exceeded) return state.budget.message;
  const bool memoryError = status == LUA_ERRMEM;
  std::string text = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : "";
  if (memoryError || (state.memory.refused() && text == "not enough memory")) {
    // A memory error carries no place; the budget's last check saw one.
    std::string where = state.chunkName;
    if (state.budget.lastLine > 0) where += ":" + std::to_string(state.budget.lastLine);
    return where + ": stopped at the memory limit of " + describeBytes(state.memory.cap());
  }
  if (text.empty()) return state.chunkName + ": the script failed";
  // Every report names the script, also for errors that carry no place
  // (error("text", 0)) or the place of a chunk the script loaded itself.
  if (text.compare(0, state.chunkName.size() + 1, state.chunkName + ":") != 0) text = state.chunkName + ": " + text;
  return text;
}

bool Script::fail(std::string message) {
  lastError_ = std::move(message);
  state_->report(lastError_);
  return false;
}

}  // namespace lp::lua
