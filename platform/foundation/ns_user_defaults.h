// NSUserDefaults: the application's preferences, kept between runs.
//
// Look-ups go through a search list: the application domain, then the
// global domain, then the registration domain (registerDefaults); the first
// that holds the key answers. dictionaryRepresentation merges the three the
// other way round, so the application domain wins.
//
// The application domain is kept in
//   ${XDG_CONFIG_HOME:-$HOME/.config}/<CFBundleIdentifier>.plist
// as an XML property list (the executable's name stands in for a missing
// identifier). The global domain is read, never written, from
// .GlobalPreferences.plist in the same folder. Changes are written by a
// writer thread half a second after the last of them, but no later than two
// seconds after the first one not yet written (values that change with
// every frame would otherwise never settle), and never more often than every
// half second; synchronize writes at once; every write is atomic (a temporary file in the same folder,
// flushed and renamed), so a crash leaves the old file or the new one. A
// file that cannot be read is moved aside as "<name>.plist.corrupt-<date>"
// with one log line, and the domain starts empty; if it cannot be moved,
// nothing is written over it during this run.
//
// Values are stored as immutable deep copies: a mutable dictionary set here
// and changed later leaves the stored value alone. Only property-list
// values can be stored (a string, number, data, date, or an array or
// string-keyed dictionary of them); anything else is refused with a log
// line. A nil value removes the key. Every member is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"

class NSUserDefaults : public NSObject {
  LP_OBJC_CLASS(NSUserDefaults)
 public:
  static constexpr double kWriteDelaySeconds = 0.5;
  static constexpr double kLongestWaitSeconds = 2.0;

  // The shared instance for the main bundle's application domain.
  static NSUserDefaults* standardUserDefaults();
  // Tests: writes what is pending and lets go of the shared instance; the
  // next standardUserDefaults() reads the file again. The old instance
  // stays valid for whoever holds it but no longer writes on its own.
  static void resetStandardUserDefaults();
  // Writes what the shared instance holds unwritten, if it exists; a
  // process ending without its main thread calls this from another one.
  static void synchronizeStandardUserDefaultsIfLoaded();

  // The application domain's name: the main bundle's identifier, else the
  // executable's name.
  static std::string applicationDomainName();
  // ${XDG_CONFIG_HOME:-$HOME/.config}; empty when neither can be found.
  static std::string configurationFolder();

  // An instance for the domain `name` kept in `folder` (empty: kept in
  // memory only). The shared instance is one of these.
  // The writer waits writeDelaySeconds after a change (and between writes),
  // and at most longestWaitSeconds after the first unwritten change.
  NSUserDefaults(std::string name, std::string folder, double writeDelaySeconds = kWriteDelaySeconds,
                 double longestWaitSeconds = kLongestWaitSeconds);
  NSUserDefaults() : NSUserDefaults(std::string(), std::string()) {}
  ~NSUserDefaults() override;

  Ref<NSObject> objectForKey(const NSString* key) const;
  Ref<NSObject> objectForKey(std::string_view key) const;
  // Typed readings: nil (or false, 0) when absent or of another kind;
  // numbers and strings convert as the platform converts them.
  Ref<NSString> stringForKey(std::string_view key) const;
  Ref<NSArray> arrayForKey(std::string_view key) const;
  Ref<NSDictionary> dictionaryForKey(std::string_view key) const;
  Ref<NSData> dataForKey(std::string_view key) const;
  BOOL boolForKey(std::string_view key) const;
  NSInteger integerForKey(std::string_view key) const;
  float floatForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;

  // Stores a copy of value in the application domain (nil removes).
  void setObject(const NSObject* value, const NSString* key);
  void setObject(const NSObject* value, std::string_view key);
  void setBool(BOOL value, std::string_view key);
  void setInteger(NSInteger value, std::string_view key);
  void setFloat(float value, std::string_view key);
  void setDouble(double value, std::string_view key);
  void removeObjectForKey(const NSString* key);
  void removeObjectForKey(std::string_view key);

  // Adds to the registration domain (kept in memory, never written).
  void registerDefaults(const NSDictionary* defaults);

  // A fresh immutable dictionary of everything the search list resolves.
  Ref<NSDictionary> dictionaryRepresentation() const;
  // The application domain alone.
  Ref<NSDictionary> persistentDomain() const;

  // Writes pending changes now and returns after the write; NO when the
  // domain could not be written (a reason has been logged).
  BOOL synchronize();

  // The application domain's file; empty when kept in memory only.
  const std::string& path() const { return path_; }

 private:
  template <class Key>
  Ref<NSObject> lookUp(Key key) const;
  void load();
  void setValue(const NSString* key, Ref<NSObject> copy);
  void changed();  // lock_ held
  bool writeNow();
  void writerLoop();
  void stopWriter();

  const std::string path_;
  const std::string globalPath_;
  const std::chrono::steady_clock::duration writeDelay_;
  const std::chrono::steady_clock::duration longestWait_;

  mutable std::mutex lock_;  // guards everything below
  Ref<NSMutableDictionary> registration_;
  Ref<NSDictionary> global_;
  Ref<NSMutableDictionary> app_;
  std::uint64_t generation_ = 0;  // counts changes to app_
  std::uint64_t written_ = 0;     // the generation last written
  std::uint64_t failed_ = 0;      // the generation whose write failed; retried after a change
  bool persistent_ = true;        // false: the file must not be written this run
  std::chrono::steady_clock::time_point lastChange_{};
  bool unwritten_ = false;  // a change since the last snapshot taken for writing
  std::chrono::steady_clock::time_point firstUnwritten_{};
  std::chrono::steady_clock::time_point lastWrite_{};
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread writer_;

  std::mutex writeLock_;  // one file write at a time
};
