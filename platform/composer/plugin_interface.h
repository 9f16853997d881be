// The plug-in interface: what a patch plug-in library sees of the player.
//
// A plug-in is a bundle
//   Name.plugin/Contents/Info.plist       (CFBundleExecutable: the library's
//                                          base name, "Name" when absent;
//                                          GFPlugIn: true for a patch plug-in)
//   Name.plugin/Contents/Linux/Name.so
// whose library exports one C function, lumenplay_register_plugin. The
// player calls it with its interface version and a registrar; a library
// built for that version adds its patch classes and answers the version it
// was built for. Write it with LUMENPLAY_PLUGIN below:
//
//   static bool registerPatches(lp::PluginRegistrar& registrar) {
//     return registrar.addPatchClass(kMyPatchClass);
//   }
//   LUMENPLAY_PLUGIN(registerPatches)
//
// This header is self-contained on purpose: a plug-in calls the player only
// through the virtual functions below, so it links against nothing of the
// player's and keeps working whatever the player's own layout is, as long
// as the interface version is the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lp {

// Bumped whenever anything in this header changes.
inline constexpr unsigned kPluginInterfaceVersion = 1;

enum class PluginPortType : int { Boolean, Index, Number, String, Color };

struct PluginColor {
  double red = 0.0, green = 0.0, blue = 0.0, alpha = 1.0;
};

struct PluginPortInfo {
  const char* key;  // unique among the class's inputs (or outputs); no '.'
  PluginPortType type;
  const char* name;     // display name; nullptr gives the key
  double defaultValue;  // for Boolean, Index and Number ports
  double minimum;       // a range for the parameter panel, used when
  double maximum;       //   minimum < maximum
};

// One frame as a plug-in patch sees it. Input and output indices follow
// the order of the class's port lists.
class PluginFrame {
 public:
  virtual double time() const = 0;  // seconds on the composition's clock
  virtual int width() const = 0;    // the drawable, in pixels
  virtual int height() const = 0;
  virtual double mouseX() const = 0;  // normalised to the window, 0..1
  virtual double mouseY() const = 0;
  virtual double number(std::size_t input) const = 0;  // Boolean, Index, Number
  virtual std::string_view string(std::size_t input) const = 0;
  virtual PluginColor color(std::size_t input) const = 0;
  virtual void setNumber(std::size_t output, double value) = 0;
  virtual void setString(std::size_t output, std::string_view value) = 0;
  virtual void setColor(std::size_t output, const PluginColor& value) = 0;

 protected:
  ~PluginFrame() = default;
};

// The patch's entry in the composition file.
class PluginSettings {
 public:
  virtual bool has(const char* key) const = 0;
  virtual double number(const char* key, double fallback) const = 0;
  // Empty when absent or not a string.
  virtual std::string_view string(const char* key) const = 0;

 protected:
  ~PluginSettings() = default;
};

class PluginPatch {
 public:
  virtual ~PluginPatch() = default;
  // Runs on the rendering thread with the composition's GL context current;
  // a patch that draws draws into the framebuffer bound for drawing and
  // leaves GL state as it found it. False, with *error set to one line, when
  // it failed; the player reports that once.
  virtual bool execute(PluginFrame& frame, std::string* error) = 0;
};

struct PluginPatchClass {
  const char* name;  // the class name composition files use
  const PluginPortInfo* inputs;
  std::size_t inputCount;
  const PluginPortInfo* outputs;
  std::size_t outputCount;
  // A new patch for an entry of a composition; nullptr, with *error set,
  // when the settings make no sense. The player deletes the patch.
  PluginPatch* (*create)(const PluginSettings& settings, std::string* error);
};

class PluginRegistrar {
 public:
  // Adds a patch class; false when its name is taken or it is malformed.
  virtual bool addPatchClass(const PluginPatchClass& patchClass) = 0;

 protected:
  ~PluginRegistrar() = default;
};

}  // namespace lp

#define LUMENPLAY_PLUGIN_FUNCTION_NAME "lumenplay_register_plugin"

extern "C" {
// Registers when interfaceVersion is the plug-in's own version; answers
// that version, or -1 when registering failed.
using LumenplayRegisterPlugin = int (*)(unsigned interfaceVersion, lp::PluginRegistrar* registrar);
}

#define LUMENPLAY_PLUGIN(registerFunction)                                                                          \
  extern "C" __attribute__((visibility("default"))) int lumenplay_register_plugin(unsigned interfaceVersion,        \
                                                                                  lp::PluginRegistrar* registrar) { \
    if (interfaceVersion == lp::kPluginInterfaceVersion && registrar && !registerFunction(*registrar)) return -1;   \
    return static_cast<int>(lp::kPluginInterfaceVersion);                                                           \
  }
