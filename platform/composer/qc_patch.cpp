#include "platform/composer/qc_patch.h"

#include <algorithm>
#include <unordered_map>

#include "platform/composer/composer_log.h"
#include "platform/composer/gf_node_manager.h"
#include "platform/composer/plugin_bundles.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/composer/qc_port_attributes.h"
#include "platform/foundation/ns_exception.h"
#include "platform/runtime/runtime.h"

using lp::composer::FrameState;
using lp::composer::PortType;

namespace {

QCPort* findPort(const std::vector<Ref<QCPort>>& ports, std::string_view key) {
  for (const auto& port : ports) {
    if (port->key()->isEqualToString(key)) return port.get();
  }
  return nullptr;
}

// A new port of `patch` at the end of `ports`, its inputs or its outputs.
QCPort* addPort(QCPatch* patch, std::vector<Ref<QCPort>>& ports, std::string_view key, PortType type,
                Ref<NSDictionary> attributes, bool isInput) {
  LP_ASSERT(!findPort(ports, key), "a patch's input keys are unique, and so are its output keys");
  if (!attributes) attributes = lp::composer::portAttributes(key, type);
  ports.push_back(makeRef<QCPort>(patch, NSString::create(key), type, std::move(attributes), isInput));
  return ports.back().get();
}

BOOL loadPlugInsInFolderImp(id, SEL, NSString* folder) {
  lp::composer::ensurePlugInsLoaded();
  if (!folder) return NO;
  BOOL all = YES;
  GFNodeManager* manager = GFNodeManager::sharedManager();
  for (const std::string& bundle : lp::composer::plugInBundlesInFolder(folder->str())) {
    if (!manager->loadPlugInAtPath(NSString::create(bundle))) all = NO;
  }
  return all;
}

}  // namespace

LP_DEFINE_CLASS(QCPatch, NSObject, [](Class cls) {
  lp::rt::addClassMethod(cls, "loadPlugInsInFolder:", lp::rt::impOf<&loadPlugInsInFolderImp>(), "c@:@");
})

QCPatch::QCPatch() : userInfo_(NSMutableDictionary::create()) {}

QCPatch::~QCPatch() = default;

QCPatch* QCPatch::rootPatch() {
  QCPatch* patch = this;
  while (patch->parent_) patch = patch->parent_;
  return patch;
}

QCPort* QCPatch::inputPort(std::string_view key) const { return findPort(inputs_, key); }
QCPort* QCPatch::outputPort(std::string_view key) const { return findPort(outputs_, key); }

QCPort* QCPatch::addInputPort(std::string_view key, PortType type, Ref<NSDictionary> attributes) {
  return addPort(this, inputs_, key, type, std::move(attributes), true);
}

QCPort* QCPatch::addOutputPort(std::string_view key, PortType type, Ref<NSDictionary> attributes) {
  return addPort(this, outputs_, key, type, std::move(attributes), false);
}

QCPatch* QCPatch::subpatch(std::string_view identifier) const {
  for (const auto& patch : subpatches_) {
    if (patch->identifier() && patch->identifier()->isEqualToString(identifier)) return patch.get();
  }
  return nullptr;
}

void QCPatch::addSubpatch(Ref<QCPatch> patch) {
  LP_ASSERT(patch && !patch->parent_, "a patch has one parent");
  patch->parent_ = this;
  subpatches_.push_back(std::move(patch));
  order_.clear();
}

void QCPatch::connect(QCPort* from, QCPort* to) {
  LP_ASSERT(from && to, "a connection joins two ports");
  if (to->source()) {
    lp::composer::raiseCompositionException(
        "the input '" + to->key()->str() + "' of '" +
        (to->patch()->identifier() ? to->patch()->identifier()->str() : std::string("?")) + "' has two sources");
  }
  to->setSource(from);
  order_.clear();
}

QCPort* QCPatch::publishInput(Ref<NSString> key, PortType type, Ref<NSDictionary> attributes) {
  QCPort* port = addInputPort(key->view(), type, std::move(attributes));
  publishedInputs_.push_back(port);
  return port;
}

QCPort* QCPatch::publishOutput(Ref<NSString> key, PortType type, Ref<NSDictionary> attributes, QCPort* source) {
  QCPort* port = addOutputPort(key->view(), type, std::move(attributes));
  port->setSource(source);
  publishedOutputs_.push_back(port);
  return port;
}

void QCPatch::prepareExecutionOrder() {
  // Kahn's algorithm, always taking the earliest listed patch that is ready,
  // so that independent patches keep the composition's order.
  const std::size_t n = subpatches_.size();
  std::unordered_map<const QCPatch*, std::size_t> indexOf;
  for (std::size_t i = 0; i < n; ++i) indexOf.emplace(subpatches_[i].get(), i);
  std::vector<std::vector<std::size_t>> dependents(n);
  std::vector<std::size_t> pending(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> sources;
    for (const auto& input : subpatches_[i]->inputs_) {
      QCPort* source = input->source();
      if (!source) continue;
      auto it = indexOf.find(source->patch());
      if (it == indexOf.end()) continue;  // this macro's own published input
      if (std::find(sources.begin(), sources.end(), it->second) == sources.end()) sources.push_back(it->second);
    }
    for (std::size_t s : sources) {
      if (s == i) {
        lp::composer::raiseCompositionException("the patch '" + subpatches_[i]->identifier()->str() +
                                                "' is connected to itself");
      }
      dependents[s].push_back(i);
      ++pending[i];
    }
  }
  std::vector<QCPatch*> order;
  order.reserve(n);
  std::vector<bool> done(n, false);
  while (order.size() < n) {
    std::size_t next = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (!done[i] && pending[i] == 0) {
        next = i;
        break;
      }
    }
    if (next == n) {
      std::string names;
      for (std::size_t i = 0; i < n; ++i) {
        if (done[i]) continue;
        if (!names.empty()) names += ", ";
        names += "'" + subpatches_[i]->identifier()->str() + "'";
      }
      lp::composer::raiseCompositionException("the connections between " + names + " form a cycle");
    }
    done[next] = true;
    order.push_back(subpatches_[next].get());
    for (std::size_t d : dependents[next]) --pending[d];
  }
  order_ = std::move(order);
}

FrameState* QCPatch::frame() { return rootPatch()->frame_; }

bool QCPatch::runFrame(FrameState& frame) {
  std::string error;
  if (execute(frame, error)) return true;
  frame.failed = true;
  if (!error.empty()) reportFailure(error);
  return false;
}

bool QCPatch::execute(FrameState& frame, std::string&) {
  // A macro's failing subpatches have reported themselves; the rest of the
  // frame goes on.
  return executeSubpatchesOnce(frame, false);
}

bool QCPatch::executeSubpatchesOnce(FrameState& frame, bool stopOnFailure) {
  if (order_.size() != subpatches_.size()) prepareExecutionOrder();
  bool ok = true;
  for (QCPatch* patch : order_) {
    for (const auto& input : patch->inputs_) input->pull();
    if (!patch->runFrame(frame)) {
      ok = false;
      if (stopOnFailure) break;
    }
  }
  for (QCPort* output : publishedOutputs_) output->pull();
  return ok;
}

void QCPatch::reportFailure(const std::string& message) {
  if (failureReported_) return;
  failureReported_ = true;
  lp::composer::reportPatchFailure({className_, identifier_ ? identifier_->str() : "?", message});
}

BOOL QCPatch::loadPlugInsInFolder(NSString* folder) {
  return lp::rt::msgSend<BOOL>(classObject(), LP_SEL("loadPlugInsInFolder:"), folder);
}

namespace lp::composer {

void raiseCompositionException(const std::string& reason) {
  logLine("cannot build the composition: %s", reason.c_str());
  NSException::raise(kCompositionExceptionName, reason);
}

Ref<NSDictionary> portAttributes(std::string_view name, PortType type, const NSDictionary* extra) {
  auto attributes = NSMutableDictionary::create();
  attributes->setObject(portTypeConstant(type), QCPortAttributeTypeKey);
  attributes->setObject(NSString::create(name), QCPortAttributeNameKey);
  if (extra) attributes->addEntriesFromDictionary(extra);
  return attributes->copy();
}

}  // namespace lp::composer
