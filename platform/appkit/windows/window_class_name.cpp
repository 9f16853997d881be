#include "platform/appkit/windows/window_class_name.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/ns_bundle.h"

namespace lp::appkit {

std::string windowInstanceNameFor(const NSBundle* bundle) {
  if (bundle) {
    if (NSString* executable = bundle->executablePath(); executable && executable->length() > 0) {
      const std::string name = executable->lastPathComponent()->str();
      if (!name.empty()) return name;
    }
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.filename().string();
}

}  // namespace lp::appkit
