#include "platform/composer/qc_plug_in.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/composer/plugin_bundles.h"
#include "platform/runtime/runtime.h"

namespace lp::composer {

std::vector<std::string> standardPlugInFolders() {
  if (const char* list = std::getenv("LUMENPLAY_PLUGIN_PATH")) {
    std::vector<std::string> folders;
    std::string rest = list;
    for (std::size_t start = 0; start <= rest.size();) {
      std::size_t colon = rest.find(':', start);
      if (colon == std::string::npos) colon = rest.size();
      if (colon > start) folders.push_back(rest.substr(start, colon - start));
      start = colon + 1;
    }
    return folders;
  }
  std::vector<std::string> folders = {"/usr/lib/lumenplay/plug-ins", "/usr/local/lib/lumenplay/plug-ins"};
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    folders.push_back(std::string(data) + "/lumenplay/plug-ins");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.push_back(std::string(home) + "/.local/share/lumenplay/plug-ins");
  }
  return folders;
}

void ensurePlugInsLoaded() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  lp::rt::msgSend(QCPlugIn::classObject(), LP_SEL("loadAndRegisterAllPlugIns"));
}

}  // namespace lp::composer

namespace {

void loadAndRegisterAllPlugInsImp(id self, SEL) {
  for (const std::string& folder : lp::composer::standardPlugInFolders()) {
    for (const std::string& bundle : lp::composer::plugInBundlesInFolder(folder)) {
      lp::rt::msgSend<BOOL>(self, LP_SEL("loadPlugInAtPath:"), NSString::create(bundle).get());
    }
  }
}

BOOL qcPlugInLoadImp(id, SEL, NSString* path) { return path && lp::composer::loadPlugInBundle(path->str()); }

}  // namespace

LP_DEFINE_CLASS(QCPlugIn, NSObject, [](Class cls) {
  lp::rt::addClassMethod(cls, "loadAndRegisterAllPlugIns", lp::rt::impOf<&loadAndRegisterAllPlugInsImp>(), "v@:");
  lp::rt::addClassMethod(cls, "loadPlugInAtPath:", lp::rt::impOf<&qcPlugInLoadImp>(), "c@:@");
})

void QCPlugIn::loadAndRegisterAllPlugIns() { lp::rt::msgSend(classObject(), LP_SEL("loadAndRegisterAllPlugIns")); }

BOOL QCPlugIn::loadPlugInAtPath(NSString* path) {
  return lp::rt::msgSend<BOOL>(classObject(), LP_SEL("loadPlugInAtPath:"), path);
}
