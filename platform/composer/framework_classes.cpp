#include "platform/composer/framework_classes.h"

#include "platform/composer/gf_node_manager.h"
#include "platform/composer/qc_composition.h"
#include "platform/composer/qc_composition_parameter_view.h"
#include "platform/composer/qc_iterator.h"
#include "platform/composer/qc_patch.h"
#include "platform/composer/qc_plug_in.h"
#include "platform/composer/qc_port.h"
#include "platform/composer/qc_renderer.h"

namespace lp::composer {

void registerFrameworkClasses() {
  for (Class (*registered)() : {&QCComposition::classObject, &QCRenderer::classObject, &QCPatch::classObject,
                                &QCIterator::classObject, &QCPort::classObject, &QCPlugIn::classObject,
                                &GFNodeManager::classObject, &QCCompositionParameterView::classObject}) {
    registered();
  }
}

}  // namespace lp::composer
