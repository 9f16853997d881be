// The name the desktop lists the application's windows by (X11's
// WM_CLASS): the bundle's CFBundleIdentifier, so that two players of
// different compositions are told apart, else the executable's name.
// NSApplication gives it to the window system once, when it is made.
#pragma once

#include <string>

class NSBundle;

namespace lp::appkit {

// The bundle's identifier when it has a non-empty one; else the last path
// component of its executable; else the running program's file name. Any
// thread.
std::string windowClassNameFor(const NSBundle* bundle);

}  // namespace lp::appkit
