// What lwpack writes for a packed bundle into the user's desktop: a
// launcher entry and its icon (--install), an entry that starts the bundle
// at login (--autostart), and a systemd user unit that starts it with the
// graphical session and again whenever it exits with a failure
// (--systemd-user). Files are named after the bundle identifier, so
// packing the same bundle again replaces them.
//
//   --install       ${XDG_DATA_HOME:-~/.local/share}/applications/ID.desktop
//                   and, with an icon, .../icons/hicolor/256x256/apps/ID.png
//   --autostart     ${XDG_CONFIG_HOME:-~/.config}/autostart/ID.desktop
//   --systemd-user  ${XDG_CONFIG_HOME:-~/.config}/systemd/user/ID.service
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lp::lwpack {

struct DesktopTarget {
  std::filesystem::path bundle;  // absolute, the committed bundle
  std::string identifier;        // CFBundleIdentifier
  std::string displayName;       // the application's name (WM_CLASS res_class)
  std::string executable;        // CFBundleExecutable
  std::filesystem::path icon;    // in the bundle; empty: none
};

// Exec= of a desktop entry for a program path: quoted, with the characters
// the desktop entry format reserves escaped.
std::string desktopExec(const std::string& program);
// ExecStart= of a systemd unit for a program path.
std::string systemdExec(const std::string& program);

std::string desktopEntry(const DesktopTarget& target, bool autostart);
std::string systemdUnit(const DesktopTarget& target);

// Writes the files asked for; the paths written, in order. Raises
// SourceError when one cannot be written.
std::vector<std::filesystem::path> writeDesktopFiles(const DesktopTarget& target, bool install, bool autostart,
                                                     bool systemdUser);

}  // namespace lp::lwpack
