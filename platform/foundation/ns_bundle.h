// NSBundle: a folder that holds an executable with its resources.
//
// Layout (the Linux form of the platform's bundles):
//   Name.app/Contents/Info.plist      the information property list
//   Name.app/Contents/Linux/Name      the executable
//   Name.app/Contents/Resources/      resources, <language>.lproj folders
//   Name.app/Contents/PlugIns/        built-in plug-ins
// A folder without a Contents folder is a bare bundle: it has no
// information property list, no resources and no plug-ins folder.
//
// The main bundle is found from the running executable (/proc/self/exe):
// inside Contents/Linux of a bundle it is that bundle; anywhere else it is
// a bare bundle at the executable's folder, so resource look-ups answer nil
// there. Bundles never change after they are made and are safe to read from
// any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_string.h"

class NSBundle : public NSObject {
  LP_OBJC_CLASS(NSBundle)
 public:
  static NSBundle* mainBundle();
  // The bundle at path, or nil when path is not a folder.
  static Ref<NSBundle> bundleWithPath(const NSString* path);
  static Ref<NSBundle> bundleWithPath(std::string_view path);
  // The main bundle becomes the bundle at path: a player asked to play a
  // bundle other than its own. Main thread, before anything reads the main
  // bundle's contents.
  static void setMainBundlePath(const std::string& path) { setMainBundlePathForTesting(path.c_str()); }
  // Tests: the main bundle becomes the bundle at path (its executable is
  // where the bundle's layout puts it, whether or not a file is there);
  // nullptr goes back to the running executable's bundle. A bundle handed
  // out before stays valid.
  static void setMainBundlePathForTesting(const char* path);
  static void setMainBundlePathForTesting(const std::string& path) { setMainBundlePathForTesting(path.c_str()); }

  NSBundle() = default;

  // The bundle's folder (for a bare main bundle, the executable's folder).
  NSString* bundlePath() const { return bundlePath_.get(); }
  // The executable; nil when a bundle made with bundleWithPath has none.
  // For a plug-in the file may carry ".so".
  NSString* executablePath() const { return executablePath_.get(); }
  // Contents/Resources, Contents/PlugIns; nil for a bare bundle.
  NSString* resourcePath() const { return resourcePath_.get(); }
  NSString* builtInPlugInsPath() const { return plugInsPath_.get(); }

  // Resources/<name>.<type> (no dot when type is nil or empty), else the
  // same in the preferred language's .lproj folder; nil when missing.
  Ref<NSString> pathForResource(const NSString* name, const NSString* type) const;
  Ref<NSString> pathForResource(std::string_view name, std::string_view type) const;

  // Contents/Info.plist; an empty dictionary when absent or unreadable.
  NSDictionary* infoDictionary() const { return info_.get(); }
  NSObject* objectForInfoDictionaryKey(std::string_view key) const { return info_->objectForKey(key); }
  // CFBundleIdentifier, or nil.
  NSString* bundleIdentifier() const;

  // The entry for key in Resources/<language>.lproj/<table>.strings (table
  // "Localizable" when nil or empty), a property list or a strings file
  // ("key" = "value";). Languages are tried in preference order: the one
  // named by LC_ALL, LC_MESSAGES or LANG, then "en", then "Base". No entry:
  // value when it is not empty, else the key itself.
  Ref<NSString> localizedStringForKey(const NSString* key, const NSString* value, const NSString* table) const;

  // The .lproj names tried, in order ("de_DE", "de-DE", "de", "en", "Base").
  static std::vector<std::string> preferredLocalizations();

  std::string descriptionString() const override;

 private:
  enum class Kind { Structured, Bare };
  static Ref<NSBundle> make(std::string path, Kind kind);
  void findExecutable(bool mustExist);
  const std::vector<Ref<NSDictionary>>& stringsTables(const std::string& table) const;

  Ref<NSString> bundlePath_;
  Ref<NSString> executablePath_;
  Ref<NSString> resourcePath_;
  Ref<NSString> plugInsPath_;
  Ref<NSDictionary> info_;

  mutable std::mutex tablesLock_;  // guards tables_
  mutable std::map<std::string, std::vector<Ref<NSDictionary>>> tables_;
};
