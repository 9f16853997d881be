// The standard about panel: a small titled panel showing the application's
// name, its version and its copyright line, centred on the main screen.
// One panel serves the process; showing it again brings it to the front
// with what the options say now.
//
// What the caller may rely on:
//  - The name is the options' "ApplicationName", else the main bundle's
//    CFBundleDisplayName, else its CFBundleName, else the executable's
//    file name.
//  - The version line reads "Version S (B)" with S the options'
//    "ApplicationVersion" (else CFBundleShortVersionString) and B the
//    options' "Version" (else CFBundleVersion); "Version S" or
//    "Version B" when one is missing or both are the same, and no line
//    without either. The copyright is the options' "Copyright", else
//    NSHumanReadableCopyright; no line without one.
//  - Values that are not strings count as missing.
//  - Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/windows/ns_panel.h"

class NSDictionary;

namespace lp::appkit {

// The application's name as the panel shows it without options.
std::string standardApplicationName();
// Shows the panel (options may be nil) and answers it.
NSPanel* showStandardAboutPanel(const NSDictionary* options);
// The lines the panel shows, top to bottom, and its title.
std::vector<std::string> aboutPanelLines(const NSDictionary* options);
std::string aboutPanelTitle(const NSDictionary* options);

}  // namespace lp::appkit
