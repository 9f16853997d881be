#include "platform/composer/lua/pattern_match.h"

#include <lua.hpp>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/composer/lua/instruction_budget.h"

// Everything here runs inside Lua calls and raises Lua errors, which jump
// over these frames: the matcher is plain data, with no destructors.

namespace lp::lua {

namespace {

constexpr char kEscape = '%';
constexpr int kMaxCaptures = 32;          // as many as Lua's own matcher allows
constexpr int kMaxRecursion = 200;        // the depth at which a pattern is "too complex"
constexpr std::ptrdiff_t kOpen = -1;      // a capture begun and not yet closed
constexpr std::ptrdiff_t kPosition = -2;  // a position capture, "()"
// Steps are handed to the budget in batches, so that the budget's
// bookkeeping stays out of the matcher's inner loops.
constexpr std::uint64_t kBatch = 256;

struct Capture {
  const char* start;
  std::ptrdiff_t length;  // or kOpen, kPosition
};

// A one-based start position as the string functions read it: negative
// counts from the end, 0 and anything before the start mean 1.
std::size_t startPosition(lua_Integer pos, std::size_t length) {
  if (pos > 0) return static_cast<std::size_t>(pos);
  if (pos == 0 || pos < -static_cast<lua_Integer>(length)) return 1;
  return length + static_cast<std::size_t>(pos) + 1;
}

bool hasSpecials(const char* p, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (std::strchr("^$*+?.([%-", p[i]) && p[i] != '\0') return true;
  }
  return false;
}

// Whether c belongs to the class named by the letter after '%': %a, %d and
// the rest; an upper-case letter is the complement; any other character
// stands for itself.
bool inClass(unsigned char c, unsigned char letter) {
  bool in = false;
  switch (std::tolower(letter)) {
    case 'a':
      in = std::isalpha(c);
      break;
    case 'c':
      in = std::iscntrl(c);
      break;
    case 'd':
      in = std::isdigit(c);
      break;
    case 'g':
      in = std::isgraph(c);
      break;
    case 'l':
      in = std::islower(c);
      break;
    case 'p':
      in = std::ispunct(c);
      break;
    case 's':
      in = std::isspace(c);
      break;
    case 'u':
      in = std::isupper(c);
      break;
    case 'w':
      in = std::isalnum(c);
      break;
    case 'x':
      in = std::isxdigit(c);
      break;
    case 'z':
      in = c == 0;
      break;  // old but still understood
    default:
      return letter == c;
  }
  return std::isupper(letter) ? !in : in;
}

struct Matcher {
  lua_State* L;
  const char* subject;
  const char* subjectEnd;
  const char* patternEnd;
  int recursionLeft;
  int level;  // captures in use
  std::uint64_t steps;
  Capture captures[kMaxCaptures];

  void begin(lua_State* state, const char* s, std::size_t ls, const char* p, std::size_t lp) {
    L = state;
    subject = s;
    subjectEnd = s + ls;
    patternEnd = p + lp;
    steps = 0;
  }
  void restart() {
    level = 0;
    recursionLeft = kMaxRecursion;
  }
  void step() {
    if (++steps >= kBatch) flush();
  }
  void flush() {
    const std::uint64_t n = steps;
    steps = 0;
    if (n) chargeBudget(L, n);
  }

  // The end of the single-character item at p: a '%' escape, a [set] or
  // one character.
  const char* itemEnd(const char* p) {
    const char c = *p++;
    if (c == kEscape) {
      if (p >= patternEnd) luaL_error(L, "malformed pattern (ends with '%c')", kEscape);
      return p + 1;
    }
    if (c == '[') {
      if (p < patternEnd && *p == '^') ++p;
      // The first character is never the closing one: "[]]" holds ']'.
      do {
        if (p >= patternEnd) luaL_error(L, "malformed pattern (missing ']')");
        if (*p++ == kEscape && p < patternEnd) ++p;
      } while (p >= patternEnd || *p != ']');
      return p + 1;
    }
    return p;
  }

  // Whether c is in the set from '[' at p to ']' at close.
  static bool inSet(unsigned char c, const char* p, const char* close) {
    bool member = true;  // what finding c answers; a '^' set inverts it
    if (p[1] == '^') {
      member = false;
      ++p;
    }
    while (++p < close) {
      if (*p == kEscape) {
        ++p;
        if (inClass(c, static_cast<unsigned char>(*p))) return member;
      } else if (p[1] == '-' && p + 2 < close) {
        p += 2;
        if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p)) return member;
      } else if (static_cast<unsigned char>(*p) == c) {
        return member;
      }
    }
    return !member;
  }

  bool single(const char* s, const char* p, const char* ep) const {
    if (s >= subjectEnd) return false;
    const auto c = static_cast<unsigned char>(*s);
    switch (*p) {
      case '.':
        return true;
      case kEscape:
        return inClass(c, static_cast<unsigned char>(p[1]));
      case '[':
        return inSet(c, p, ep - 1);
      default:
        return static_cast<unsigned char>(*p) == c;
    }
  }

  const char* leave(const char* s) {
    ++recursionLeft;
    return s;
  }

  // The end of the match of the pattern from p against the subject from s,
  // or nullptr.
  const char* match(const char* s, const char* p) {
    if (recursionLeft-- == 0) luaL_error(L, "pattern too complex");
    for (;;) {
      step();
      if (p == patternEnd) return leave(s);
      switch (*p) {
        case '(':
          if (p + 1 < patternEnd && p[1] == ')') return leave(openCapture(s, p + 2, kPosition));
          return leave(openCapture(s, p + 1, kOpen));
        case ')':
          return leave(closeCapture(s, p + 1));
        case '$':
          if (p + 1 == patternEnd) return leave(s == subjectEnd ? s : nullptr);
          break;  // elsewhere an ordinary character
        case kEscape:
          if (p + 1 == patternEnd) break;  // itemEnd reports it
          if (p[1] == 'b') {
            s = balanced(s, p + 2);
            if (!s) return leave(nullptr);
            p += 4;
            continue;
          }
          if (p[1] == 'f') {
            p += 2;
            if (p >= patternEnd || *p != '[') luaL_error(L, "missing '[' after '%cf' in pattern", kEscape);
            const char* ep = itemEnd(p);
            const auto before = static_cast<unsigned char>(s == subject ? '\0' : s[-1]);
            const auto here = static_cast<unsigned char>(s < subjectEnd ? *s : '\0');
            if (inSet(before, p, ep - 1) || !inSet(here, p, ep - 1)) return leave(nullptr);
            p = ep;
            continue;
          }
          if (std::isdigit(static_cast<unsigned char>(p[1]))) {
            s = sameAsCapture(s, p[1]);
            if (!s) return leave(nullptr);
            p += 2;
            continue;
          }
          break;
        default:
          break;
      }
      const char* ep = itemEnd(p);
      const char quantifier = ep < patternEnd ? *ep : '\0';
      if (!single(s, p, ep)) {
        if (quantifier == '*' || quantifier == '?' || quantifier == '-') {
          p = ep + 1;  // the item may match nothing
          continue;
        }
        return leave(nullptr);
      }
      switch (quantifier) {
        case '?':
          if (const char* end = match(s + 1, ep + 1)) return leave(end);
          p = ep + 1;
          continue;
        case '+':
          return leave(longest(s + 1, p, ep));
        case '*':
          return leave(longest(s, p, ep));
        case '-':
          return leave(shortest(s, p, ep));
        default:
          ++s;
          p = ep;
          continue;
      }
    }
  }

  // item* (and item+ after its first): the longest run that lets the rest
  // match.
  const char* longest(const char* s, const char* p, const char* ep) {
    std::ptrdiff_t run = 0;
    while (single(s + run, p, ep)) {
      ++run;
      step();
    }
    for (; run >= 0; --run) {
      if (const char* end = match(s + run, ep + 1)) return end;
    }
    return nullptr;
  }

  // item-: the shortest run that lets the rest match.
  const char* shortest(const char* s, const char* p, const char* ep) {
    for (;;) {
      if (const char* end = match(s, ep + 1)) return end;
      if (!single(s, p, ep)) return nullptr;
      ++s;
    }
  }

  const char* openCapture(const char* s, const char* p, std::ptrdiff_t kind) {
    if (level >= kMaxCaptures) luaL_error(L, "too many captures");
    captures[level] = Capture{s, kind};
    ++level;
    const char* end = match(s, p);
    if (!end) --level;
    return end;
  }

  const char* closeCapture(const char* s, const char* p) {
    int open = level - 1;
    while (open >= 0 && captures[open].length != kOpen) --open;
    if (open < 0) luaL_error(L, "invalid pattern capture");
    captures[open].length = s - captures[open].start;
    const char* end = match(s, p);
    if (!end) captures[open].length = kOpen;
    return end;
  }

  int captureIndex(char digit) {
    const int index = digit - '1';
    if (index < 0 || index >= level || captures[index].length == kOpen) {
      luaL_error(L, "invalid capture index %c%d", kEscape, index + 1);
    }
    return index;
  }

  // %1..%9: the same text as that capture again.
  const char* sameAsCapture(const char* s, char digit) {
    const Capture& c = captures[captureIndex(digit)];
    const auto length = static_cast<std::size_t>(c.length);
    steps += length / 16;  // comparing is work too
    if (static_cast<std::size_t>(subjectEnd - s) >= length && std::memcmp(c.start, s, length) == 0) {
      return s + length;
    }
    return nullptr;
  }

  // %bxy: from an x to its matching y.
  const char* balanced(const char* s, const char* p) {
    if (p + 1 >= patternEnd) luaL_error(L, "malformed pattern (missing arguments to '%cb')", kEscape);
    if (s >= subjectEnd || *s != p[0]) return nullptr;
    int depth = 1;
    while (++s < subjectEnd) {
      step();
      if (*s == p[1]) {
        if (--depth == 0) return s + 1;
      } else if (*s == p[0]) {
        ++depth;
      }
    }
    return nullptr;
  }

  // Pushes capture i of the match from s to e; with no captures, capture 0
  // is the whole match.
  void pushCapture(int i, const char* s, const char* e) {
    if (i >= level) {
      if (i != 0) luaL_error(L, "invalid capture index %c%d", kEscape, i + 1);
      lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
      return;
    }
    const Capture& c = captures[i];
    if (c.length == kOpen) luaL_error(L, "unfinished capture");
    if (c.length == kPosition) {
      lua_pushinteger(L, (c.start - subject) + 1);
    } else {
      lua_pushlstring(L, c.start, static_cast<std::size_t>(c.length));
    }
  }

  // Pushes every capture (the whole match when there are none and s is
  // given); answers how many.
  int pushCaptures(const char* s, const char* e) {
    const int n = (level == 0 && s) ? 1 : level;
    luaL_checkstack(L, n, "too many captures");
    for (int i = 0; i < n; ++i) pushCapture(i, s, e);
    return n;
  }
};

int findOrMatch(lua_State* L, bool find) {
  std::size_t ls = 0, lp = 0;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  const std::size_t init = startPosition(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init > ls) {
    luaL_pushfail(L);
    return 1;
  }
  if (find && (lua_toboolean(L, 4) || !hasSpecials(p, lp))) {
    // A plain search; memmem is linear in the subject.
    if (const void* at = memmem(s + init, ls - init, p, lp)) {
      const auto offset = static_cast<const char*>(at) - s;
      lua_pushinteger(L, offset + 1);
      lua_pushinteger(L, offset + static_cast<lua_Integer>(lp));
      return 2;
    }
    luaL_pushfail(L);
    return 1;
  }
  const bool anchored = lp > 0 && *p == '^';
  if (anchored) {
    ++p;
    --lp;
  }
  Matcher m;
  m.begin(L, s, ls, p, lp);
  const char* from = s + init;
  do {
    m.restart();
    if (const char* end = m.match(from, p)) {
      m.flush();
      if (find) {
        lua_pushinteger(L, (from - s) + 1);
        lua_pushinteger(L, end - s);
        return m.pushCaptures(nullptr, nullptr) + 2;
      }
      return m.pushCaptures(from, end);
    }
  } while (from++ < m.subjectEnd && !anchored);
  m.flush();
  luaL_pushfail(L);
  return 1;
}

int patternFind(lua_State* L) { return findOrMatch(L, true); }
int patternMatch(lua_State* L) { return findOrMatch(L, false); }

struct GmatchState {
  Matcher matcher;
  const char* next;  // where the next search starts
  const char* pattern;
  const char* lastMatch;  // the end of the last match: no empty match there again
};

int gmatchNext(lua_State* L) {
  auto* g = static_cast<GmatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
  Matcher& m = g->matcher;
  m.L = L;
  for (const char* from = g->next; from <= m.subjectEnd; ++from) {
    m.restart();
    const char* end = m.match(from, g->pattern);
    if (end && end != g->lastMatch) {
      m.flush();
      g->next = g->lastMatch = end;
      return m.pushCaptures(from, end);
    }
  }
  m.flush();
  return 0;
}

// gmatch(s, pattern [, init]): a '^' is an ordinary character here, as an
// anchor would end the iteration at once.
int patternGmatch(lua_State* L) {
  std::size_t ls = 0, lp = 0;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  std::size_t init = startPosition(luaL_optinteger(L, 3, 1), ls) - 1;
  if (init > ls) init = ls + 1;  // past the end: no match
  lua_settop(L, 2);              // the closure keeps both strings alive
  auto* g = static_cast<GmatchState*>(lua_newuserdatauv(L, sizeof(GmatchState), 0));
  g->matcher.begin(L, s, ls, p, lp);
  g->next = s + init;
  g->pattern = p;
  g->lastMatch = nullptr;
  lua_pushcclosure(L, gmatchNext, 3);
  return 1;
}

// Appends the replacement string (argument 3) for the match from s to e,
// with %0..%9 and %%.
void addReplacementString(Matcher& m, luaL_Buffer* b, const char* s, const char* e) {
  lua_State* L = m.L;
  std::size_t length = 0;
  const char* text = lua_tolstring(L, 3, &length);
  const char* end = text + length;
  for (const char* at; (at = static_cast<const char*>(std::memchr(text, kEscape, end - text))) != nullptr;) {
    luaL_addlstring(b, text, static_cast<std::size_t>(at - text));
    ++at;  // the character after '%'; a string ends with a '\0' Lua puts there
    if (*at == kEscape) {
      luaL_addchar(b, kEscape);
    } else if (*at == '0') {
      luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
    } else if (std::isdigit(static_cast<unsigned char>(*at))) {
      m.pushCapture(*at - '1', s, e);
      luaL_tolstring(L, -1, nullptr);
      lua_remove(L, -2);
      luaL_addvalue(b);
    } else {
      luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
    }
    text = at + 1;
  }
  luaL_addlstring(b, text, static_cast<std::size_t>(end - text));
}

// Appends the replacement for one match; answers whether it changed
// anything (a false or nil from a function or table keeps the match).
bool addReplacement(Matcher& m, luaL_Buffer* b, const char* s, const char* e, int kind) {
  lua_State* L = m.L;
  if (kind == LUA_TFUNCTION) {
    lua_pushvalue(L, 3);
    const int n = m.pushCaptures(s, e);
    lua_call(L, n, 1);
  } else if (kind == LUA_TTABLE) {
    m.pushCapture(0, s, e);
    lua_gettable(L, 3);
  } else {
    addReplacementString(m, b, s, e);
    return true;
  }
  if (!lua_toboolean(L, -1)) {
    lua_pop(L, 1);
    luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
    return false;
  }
  if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  luaL_addvalue(b);
  return true;
}

// gsub(s, pattern, repl [, n]).
int patternGsub(lua_State* L) {
  std::size_t ls = 0, lp = 0;
  const char* src = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  const char* lastMatch = nullptr;
  const int kind = lua_type(L, 3);
  const lua_Integer maxReplacements = luaL_optinteger(L, 4, static_cast<lua_Integer>(ls) + 1);
  luaL_argexpected(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                   "string/function/table");
  const bool anchored = lp > 0 && *p == '^';
  if (anchored) {
    ++p;
    --lp;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  Matcher m;
  m.begin(L, src, ls, p, lp);
  lua_Integer replaced = 0;
  bool changed = false;
  while (replaced < maxReplacements) {
    m.restart();
    const char* end = m.match(src, p);
    if (end && end != lastMatch) {
      ++replaced;
      changed = addReplacement(m, &b, src, end, kind) || changed;
      src = lastMatch = end;
    } else if (src < m.subjectEnd) {
      luaL_addchar(&b, *src++);
    } else {
      break;
    }
    if (anchored) break;
  }
  m.flush();
  if (!changed) {
    lua_pushvalue(L, 1);
  } else {
    luaL_addlstring(&b, src, static_cast<std::size_t>(m.subjectEnd - src));
    luaL_pushresult(&b);
  }
  lua_pushinteger(L, replaced);
  return 2;
}

}  // namespace

void installPatternFunctions(lua_State* L, int stringTable) {
  static const luaL_Reg functions[] = {{"find", patternFind},
                                       {"match", patternMatch},
                                       {"gmatch", patternGmatch},
                                       {"gsub", patternGsub},
                                       {nullptr, nullptr}};
  lua_pushvalue(L, stringTable);
  luaL_setfuncs(L, functions, 0);
  lua_pop(L, 1);
}

}  // namespace lp::lua
