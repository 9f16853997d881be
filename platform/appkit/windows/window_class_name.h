// The instance name the desktop knows the application's windows by (X11's
// WM_CLASS res_name): the executable's name, as desktop tools and window
// manager rules expect. The class name (res_class) is the application's
// display name, which the player gives once it knows it.
#pragma once

#include <string>

class NSBundle;

namespace lp::appkit {

// The last path component of the bundle's executable; else the running
// program's file name. Any thread.
std::string windowInstanceNameFor(const NSBundle* bundle);

}  // namespace lp::appkit
