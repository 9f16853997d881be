#include "tools/lwpack/desktop_entries.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "authoring/source_error.h"

namespace lp::lwpack {

namespace fs = std::filesystem;
using lp::authoring::SourceError;

namespace {

fs::path homeRelative(const char* variable, const char* fallback) {
  const char* set = std::getenv(variable);
  if (set && set[0] == '/') return set;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') throw SourceError(std::string("neither ") + variable + " nor HOME names a folder");
  return fs::path(home) / fallback;
}

// A value on one line of a key file: line breaks would start new keys.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

void writeText(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw SourceError("cannot make " + path.parent_path().string() + ": " + ec.message());
  const fs::path temporary = path.string() + ".lwpack";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) throw SourceError("cannot write " + path.string());
  }
  fs::rename(temporary, path, ec);
  if (ec) throw SourceError("cannot write " + path.string() + ": " + ec.message());
}

}  // namespace

std::string desktopExec(const std::string& program) {
  // Inside double quotes the format reserves ", `, $ and \ (escaped with a
  // backslash) and % (doubled) for field codes.
  std::string out = "\"";
  for (char c : oneLine(program)) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  // A key file's own escaping comes on top for the backslashes.
  std::string escaped;
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string systemdExec(const std::string& program) {
  // Quoted for systemd's word splitting; % is a specifier and $ a variable.
  std::string out = "\"";
  for (char c : oneLine(program)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + '"';
}

std::string desktopEntry(const DesktopTarget& target, bool autostart) {
  const std::string program = (target.bundle / "Contents/Linux" / target.executable).string();
  std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.5\n";
  entry += "Name=" + oneLine(target.displayName) + "\n";
  entry += "Exec=" + desktopExec(program) + "\n";
  if (!target.icon.empty()) entry += "Icon=" + oneLine(target.identifier) + "\n";
  entry += "StartupWMClass=" + oneLine(target.displayName) + "\n";
  entry += "Terminal=false\n";
  if (autostart) entry += "X-GNOME-Autostart-enabled=true\n";
  return entry;
}

std::string systemdUnit(const DesktopTarget& target) {
  const std::string program = (target.bundle / "Contents/Linux" / target.executable).string();
  return "[Unit]\n"
         "Description=" +
         oneLine(target.displayName) +
         "\n"
         "PartOf=graphical-session.target\n"
         "After=graphical-session.target\n"
         "\n"
         "[Service]\n"
         "ExecStart=" +
         systemdExec(program) +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=2\n"
         "\n"
         "[Install]\n"
         "WantedBy=graphical-session.target\n";
}

std::vector<fs::path> writeDesktopFiles(const DesktopTarget& target, bool install, bool autostart, bool systemdUser) {
  std::vector<fs::path> written;
  if (install) {
    const fs::path data = homeRelative("XDG_DATA_HOME", ".local/share");
    if (!target.icon.empty()) {
      const fs::path icon = data / "icons/hicolor/256x256/apps" / (target.identifier + ".png");
      std::error_code ec;
      fs::create_directories(icon.parent_path(), ec);
      fs::copy_file(target.icon, icon, fs::copy_options::overwrite_existing, ec);
      if (ec) throw SourceError("cannot copy the icon to " + icon.string() + ": " + ec.message());
      written.push_back(icon);
    }
    const fs::path entry = data / "applications" / (target.identifier + ".desktop");
    writeText(entry, desktopEntry(target, false));
    written.push_back(entry);
  }
  const fs::path config = (autostart || systemdUser) ? homeRelative("XDG_CONFIG_HOME", ".config") : fs::path();
  if (autostart) {
    const fs::path entry = config / "autostart" / (target.identifier + ".desktop");
    writeText(entry, desktopEntry(target, true));
    written.push_back(entry);
  }
  if (systemdUser) {
    const fs::path unit = config / "systemd/user" / (target.identifier + ".service");
    writeText(unit, systemdUnit(target));
    written.push_back(unit);
  }
  return written;
}

}  // namespace lp::lwpack
