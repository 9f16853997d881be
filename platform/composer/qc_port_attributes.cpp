#include "platform/composer/qc_port_attributes.h"

namespace lp::composer {

#define LP_COMPOSER_CONSTANT(function, text) \
  NSString* function() { return LP_STR(text); }

LP_COMPOSER_CONSTANT(portAttributeTypeKey, "QCPortAttributeTypeKey")
LP_COMPOSER_CONSTANT(portAttributeNameKey, "QCPortAttributeNameKey")
LP_COMPOSER_CONSTANT(portAttributeMinimumValueKey, "QCPortAttributeMinimumValueKey")
LP_COMPOSER_CONSTANT(portAttributeMaximumValueKey, "QCPortAttributeMaximumValueKey")
LP_COMPOSER_CONSTANT(portAttributeDefaultValueKey, "QCPortAttributeDefaultValueKey")
LP_COMPOSER_CONSTANT(portAttributeMenuItemsKey, "QCPortAttributeMenuItemsKey")

LP_COMPOSER_CONSTANT(portTypeBoolean, "QCPortTypeBoolean")
LP_COMPOSER_CONSTANT(portTypeIndex, "QCPortTypeIndex")
LP_COMPOSER_CONSTANT(portTypeNumber, "QCPortTypeNumber")
LP_COMPOSER_CONSTANT(portTypeString, "QCPortTypeString")
LP_COMPOSER_CONSTANT(portTypeColor, "QCPortTypeColor")
LP_COMPOSER_CONSTANT(portTypeImage, "QCPortTypeImage")
LP_COMPOSER_CONSTANT(portTypeStructure, "QCPortTypeStructure")

#undef LP_COMPOSER_CONSTANT

}  // namespace lp::composer
