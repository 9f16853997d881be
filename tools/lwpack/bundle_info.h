// The bundle's information property list, Contents/Info.plist: what the
// player's NSBundle reads to find its executable, its identifier (which
// names the user-defaults file) and its interface file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/ns_dictionary.h"
#include "tools/lwpack/command_line.h"

namespace lp::lwpack {

inline constexpr std::string_view kBundleIdentifierPrefix = "net.morvane.lw.app.";
inline constexpr std::string_view kMainNibFile = "MainMenu";

// "net.morvane.lw.app." followed by the name reduced to [A-Za-z0-9.-]: every
// run of other bytes becomes one '-', runs of '.' become one '.', and the
// reduced part neither starts nor ends with '-' or '.'. A name with nothing
// left ("☃") gives "net.morvane.lw.app.app".
std::string bundleIdentifierForName(std::string_view name);

// A file name for the player inside Contents/Linux: the name with '/'
// replaced by '-'; "." and ".." (which are no file names) give "lumenplay".
std::string executableNameForName(std::string_view name);

// CFBundleName (the name), CFBundleIdentifier, CFBundleExecutable,
// NSMainNibFile, in that order, then the --info entries in command-line
// order; an --info entry replaces a computed one in place.
Ref<NSDictionary> makeInfoDictionary(std::string_view name, std::span<const Setting> infoEntries);

// The executable's file name that `info` names. Raises SourceError when
// CFBundleExecutable is not a string or not a single file name.
std::string executableFileName(const NSDictionary* info);

}  // namespace lp::lwpack
