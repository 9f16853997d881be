// The framework's classes that callers find only by name, through
// objc_getClass: the composition class the player's boundary names, and
// the iterator, plug-in and node-manager classes whose methods the
// player's patches replace. A program registers them with one call before
// anything looks them up; the other classes register on first use.
#pragma once

namespace lp::composer {

// Main thread, before a second thread exists. Later calls do nothing.
void registerFrameworkClasses();

}  // namespace lp::composer
