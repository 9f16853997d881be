// Fakes and helpers shared by the Lua script core's tests: a colour and an
// event object that the fake bridge understands, a script compiled with
// recording hooks, and a text form of converted values that shows their
// kinds (an integer 1 and a float 1.0 look different here).
#pragma once

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/composer/lua/bridge.h"
#include "platform/composer/lua/script.h"
#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_value.h"
#include "platform/foundation/value_conversions.h"

namespace lp::lua::testing {

struct FakeColor : NSObject {
  FakeColor(double r, double g, double b, double a) : rgba{r, g, b, a} {}
  double rgba[4];
};

struct FakeEvent : NSObject {
  explicit FakeEvent(EventFields f) : fields(std::move(f)) {}
  EventFields fields;
};

struct FakeBridge : Bridge {
  int colorsMade = 0;
  Ref<NSObject> makeColor(double r, double g, double b, double a) override {
    ++colorsMade;
    return makeRef<FakeColor>(r, g, b, a);
  }
  bool colorComponents(const NSObject* object, double rgba[4]) override {
    const auto* c = dynamic_cast<const FakeColor*>(object);
    if (!c) return false;
    for (int i = 0; i < 4; ++i) rgba[i] = c->rgba[i];
    return true;
  }
  bool eventFields(const NSObject* event, EventFields* out) override {
    const auto* e = dynamic_cast<const FakeEvent*>(event);
    if (!e) return false;
    *out = e->fields;
    return true;
  }
};

inline std::string number(double d) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// "int:1", "float:1.5", "true" (the shared object only), "str:...",
// "data:<hex>", "[a,b]", "{key=value,...}" in the dictionary's own order,
// "point(x,y)", "rect(x,y,w,h)", "color(r,g,b,a)", "object".
inline std::string describe(const NSObject* o) {
  if (!o) return "nil";
  if (o == kCFBooleanTrue) return "true";
  if (o == kCFBooleanFalse) return "false";
  if (const auto* n = lp::as<NSNumber>(o)) {
    if (n->isBoolean()) return "bool(not the shared object)";
    if (n->isFloatingPoint()) return "float:" + number(n->doubleValue());
    return "int:" + std::to_string(n->longLongValue());
  }
  if (const auto* s = lp::as<NSString>(o)) return "str:" + s->str();
  if (const auto* d = lp::as<NSData>(o)) {
    std::string hex = "data:";
    char byte[3];
    for (std::uint8_t b : d->vector()) {
      std::snprintf(byte, sizeof byte, "%02x", b);
      hex += byte;
    }
    return hex;
  }
  if (const auto* d = lp::as<NSDictionary>(o)) {
    std::string text = "{";
    for (const auto& e : *d) {
      if (text.size() > 1) text += ",";
      text += lp::as<NSString>(e.key.get()) ? lp::as<NSString>(e.key.get())->str() : "?" + describe(e.key.get());
      text += "=" + describe(e.value.get());
    }
    return text + "}";
  }
  if (const auto* a = lp::as<NSArray>(o)) {
    std::string text = "[";
    for (const auto& item : *a) text += (text.size() > 1 ? "," : "") + describe(item.get());
    return text + "]";
  }
  if (const auto* v = lp::as<NSValue>(o)) {
    if (v->kind() == NSValue::Kind::Point) {
      return "point(" + number(v->pointValue().x) + "," + number(v->pointValue().y) + ")";
    }
    const NSRect r = v->rectValue();
    if (v->kind() == NSValue::Kind::Rect) {
      return "rect(" + number(r.origin.x) + "," + number(r.origin.y) + "," + number(r.size.width) + "," +
             number(r.size.height) + ")";
    }
    return "size";
  }
  if (const auto* c = dynamic_cast<const FakeColor*>(o)) {
    return "color(" + number(c->rgba[0]) + "," + number(c->rgba[1]) + "," + number(c->rgba[2]) + "," +
           number(c->rgba[3]) + ")";
  }
  return "object";
}

// A script with hooks that record what it reports and prints.
struct Harness {
  FakeBridge bridge;
  std::vector<std::string> reports;
  std::vector<std::string> logs;
  std::string compileError;

  std::unique_ptr<Script> compile(std::string_view source, const Limits& limits = {}, bool withBridge = true) {
    Hooks hooks;
    hooks.bridge = withBridge ? &bridge : nullptr;
    hooks.report = [this](const std::string& m) { reports.push_back(m); };
    hooks.log = [this](const std::string& m) { logs.push_back(m); };
    compileError.clear();
    return Script::compile(source, "script", &compileError, limits, std::move(hooks));
  }
};

inline NSObject* output(const Ref<NSDictionary>& outputs, const char* key) {
  return outputs ? outputs->objectForKey(key) : nullptr;
}

}  // namespace lp::lua::testing
