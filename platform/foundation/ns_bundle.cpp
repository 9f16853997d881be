#include "platform/foundation/ns_bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/strings_file.h"
#include "platform/foundation/value_conversions.h"
#include "platform/runtime/runtime.h"

LP_DEFINE_CLASS(NSBundle, NSObject)

namespace {

// An information property list or strings table is small; anything larger
// than this is not one.
constexpr std::uint64_t kMaxTableBytes = 16u << 20;

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absolute(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() != '/') {
    std::string cwd = NSFileManager::defaultManager()->currentDirectoryPath()->str();
    path = (cwd == "/" ? "" : cwd) + "/" + (path == "." ? std::string() : path);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  return path;
}

std::string runningExecutable() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// A dictionary read from a property list, or from a strings table's text
// form; nil when the file is absent or neither.
Ref<NSDictionary> readTable(const std::string& path, bool stringsText) {
  Ref<NSData> data = NSData::dataWithContentsOfFile(path, kMaxTableBytes);
  if (!data) return nullptr;
  Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, nullptr);
  if (auto* d = lp::as<NSDictionary>(plist.get())) return d;
  if (!stringsText) return nullptr;
  return lp::parseStringsFile(data);
}

std::atomic<NSBundle*> g_main{nullptr};
std::mutex g_mainLock;                  // guards the making and replacing of the main bundle
std::vector<Ref<NSBundle>> g_replaced;  // main bundles handed out before a test replaced them

}  // namespace

Ref<NSBundle> NSBundle::make(std::string path, Kind kind) {
  auto b = makeRef<NSBundle>();
  b->bundlePath_ = NSString::fromBytes(path);
  if (kind == Kind::Structured) {
    b->resourcePath_ = NSString::fromBytes(path + "/Contents/Resources");
    b->plugInsPath_ = NSString::fromBytes(path + "/Contents/PlugIns");
    b->info_ = readTable(path + "/Contents/Info.plist", false);
  }
  if (!b->info_) b->info_ = NSDictionary::dictionary();
  return b;
}

void NSBundle::findExecutable(bool mustExist) {
  if (!resourcePath_) return;  // a bare bundle made from a path has no known executable
  const std::string folder = bundlePath_->str() + "/Contents/Linux/";
  std::vector<std::string> names;
  if (auto* declared = lp::as<NSString>(info_->objectForKey("CFBundleExecutable"))) {
    // A name, never a path: the executable stays inside the bundle.
    if (declared->length() > 0 && declared->view().find('/') == std::string_view::npos) {
      names.push_back(declared->str());
    }
  }
  std::string base = nameOf(bundlePath_->str());
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  names.push_back(base);
  for (const std::string& n : names) {
    for (const char* suffix : {"", ".so"}) {
      if (isFile(folder + n + suffix)) {
        executablePath_ = NSString::fromBytes(folder + n + suffix);
        return;
      }
    }
  }
  if (!mustExist) executablePath_ = NSString::fromBytes(folder + names.front());
}

NSBundle* NSBundle::mainBundle() {
  if (NSBundle* b = g_main.load(std::memory_order_acquire)) return b;
  std::lock_guard<std::mutex> lock(g_mainLock);
  if (NSBundle* b = g_main.load(std::memory_order_acquire)) return b;
  const std::string exe = runningExecutable();
  const std::string linuxDir = parentOf(exe);
  const std::string contents = parentOf(linuxDir);
  Ref<NSBundle> b;
  if (nameOf(linuxDir) == "Linux" && nameOf(contents) == "Contents") {
    b = make(parentOf(contents), Kind::Structured);
  } else {
    b = make(linuxDir, Kind::Bare);
  }
  b->executablePath_ = NSString::fromBytes(exe);
  NSBundle* raw = b.detach();  // the main bundle lives as long as the process
  g_main.store(raw, std::memory_order_release);
  return raw;
}

void NSBundle::setMainBundlePathForTesting(const char* path) {
  std::lock_guard<std::mutex> lock(g_mainLock);
  NSBundle* old = g_main.load(std::memory_order_acquire);
  if (old) g_replaced.push_back(Ref<NSBundle>::adopt(old));
  if (!path) {
    g_main.store(nullptr, std::memory_order_release);  // found again on the next call
    return;
  }
  const std::string p = absolute(path);
  Ref<NSBundle> b = make(p, isDirectory(p + "/Contents") ? Kind::Structured : Kind::Bare);
  b->findExecutable(false);
  g_main.store(b.detach(), std::memory_order_release);
}

Ref<NSBundle> NSBundle::bundleWithPath(const NSString* path) { return path ? bundleWithPath(path->view()) : nullptr; }

Ref<NSBundle> NSBundle::bundleWithPath(std::string_view path) {
  if (path.empty()) return nullptr;
  const std::string p = absolute(std::string(path));
  if (!isDirectory(p)) return nullptr;
  Ref<NSBundle> b = make(p, isDirectory(p + "/Contents") ? Kind::Structured : Kind::Bare);
  b->findExecutable(true);
  return b;
}

NSString* NSBundle::bundleIdentifier() const { return lp::as<NSString>(info_->objectForKey("CFBundleIdentifier")); }

Ref<NSString> NSBundle::pathForResource(const NSString* name, const NSString* type) const {
  if (!name) return nullptr;
  return pathForResource(name->view(), type ? type->view() : std::string_view());
}

Ref<NSString> NSBundle::pathForResource(std::string_view name, std::string_view type) const {
  if (!resourcePath_ || name.empty()) return nullptr;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  const std::string resources = resourcePath_->str();
  if (exists(resources + "/" + file)) return NSString::fromBytes(resources + "/" + file);
  for (const std::string& language : preferredLocalizations()) {
    const std::string candidate = resources + "/" + language + ".lproj/" + file;
    if (exists(candidate)) return NSString::fromBytes(candidate);
  }
  return nullptr;
}

std::vector<std::string> NSBundle::preferredLocalizations() {
  std::vector<std::string> out;
  const char* chosen = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      chosen = v;
      break;
    }
  }
  if (chosen) {
    std::string locale(chosen);
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (!locale.empty() && locale != "C" && locale != "POSIX" && locale.find('/') == std::string::npos) {
      out.push_back(locale);
      if (const std::size_t sep = locale.find('_'); sep != std::string::npos) {
        std::string dashed = locale;
        dashed[sep] = '-';
        out.push_back(dashed);
        out.push_back(locale.substr(0, sep));
      }
    }
  }
  for (const char* fallback : {"en", "Base"}) {
    bool have = false;
    for (const std::string& l : out) have = have || l == fallback;
    if (!have) out.emplace_back(fallback);
  }
  return out;
}

const std::vector<Ref<NSDictionary>>& NSBundle::stringsTables(const std::string& table) const {
  // Called with tablesLock_ held.
  auto found = tables_.find(table);
  if (found != tables_.end()) return found->second;
  std::vector<Ref<NSDictionary>> list;
  if (resourcePath_ && table.find('/') == std::string::npos) {
    const std::string resources = resourcePath_->str();
    for (const std::string& language : preferredLocalizations()) {
      if (Ref<NSDictionary> d = readTable(resources + "/" + language + ".lproj/" + table + ".strings", true)) {
        list.push_back(d);
      }
    }
    if (Ref<NSDictionary> d = readTable(resources + "/" + table + ".strings", true)) list.push_back(d);
  }
  return tables_.emplace(table, std::move(list)).first->second;
}

Ref<NSString> NSBundle::localizedStringForKey(const NSString* key, const NSString* value, const NSString* table) const {
  if (!key) return value ? Ref<NSString>(const_cast<NSString*>(value)) : NSString::create("");
  const std::string tableName = table && table->length() > 0 ? table->str() : "Localizable";
  {
    std::lock_guard<std::mutex> lock(tablesLock_);
    for (const Ref<NSDictionary>& d : stringsTables(tableName)) {
      if (auto* s = lp::as<NSString>(d->objectForKey(key))) return s;
    }
  }
  if (value && value->length() > 0) return const_cast<NSString*>(value);
  return const_cast<NSString*>(key);
}

std::string NSBundle::descriptionString() const { return "NSBundle <" + bundlePath_->str() + ">"; }
