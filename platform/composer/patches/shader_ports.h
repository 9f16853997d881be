// The ports of a shader patch: ISF inputs published as ports with their
// types and attributes, and the port values turned into shader values.
#pragma once

#include <string>

#include "platform/composer/qc_patch.h"
#include "platform/composer/shaders/shader_input.h"

namespace lp::composer {

// How an ISF input becomes a port: event, bool -> boolean; long -> index
// (a menu when it lists VALUES, item i standing for VALUES[i]; a number
// when its range goes below 0); float -> number; point2D -> structure
// ([x, y]); color -> color; image, audio, audioFFT -> image.
PortType portTypeForInput(const lp::shaders::InputInfo& input);
// The port's attributes (name from LABEL, default, minimum, maximum, menu
// items) and its starting value.
Ref<NSDictionary> attributesForInput(const lp::shaders::InputInfo& input, Ref<NSObject>* initialValue);
// A port's value as the shader value for the input (not for images).
lp::shaders::ShaderValue shaderValueForInput(const lp::shaders::InputInfo& input, const NSObject* value);

// A "source" setting, or the text of the file a "path" setting names
// (resolved by the builder); raises when neither is given or the file
// cannot be read. `path` receives the file's path when there is one.
std::string shaderSourceSetting(const NSDictionary* entry, class CompositionBuilder& builder, std::string* path);

}  // namespace lp::composer
