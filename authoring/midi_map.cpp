#include "authoring/midi_map.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ns_data.h"
#include "platform/foundation/ns_dictionary.h"
#include "platform/foundation/ns_number.h"
#include "platform/foundation/ns_property_list_serialization.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/value_conversions.h"

namespace lp::authoring {
namespace {

// A whole number from low to high, or nothing.
std::optional<int> wholeNumber(const NSObject* value, int low, int high) {
  const auto* number = lp::as<NSNumber>(value);
  if (!number || number->isBoolean()) return std::nullopt;
  const double d = number->doubleValue();
  if (!(d >= low && d <= high) || d != std::floor(d)) return std::nullopt;
  return static_cast<int>(d);
}

Failure entryFailure(NSUInteger index, const std::string& what) {
  return Failure{"MIDI map: entry " + std::to_string(index + 1) + ": " + what};
}

}  // namespace

Result<MidiMap> readMidiMap(const NSObject* plist) {
  const auto* entries = lp::as<NSArray>(plist);
  if (!entries) return Failure{"MIDI map: the file should hold an array of entries"};
  MidiMap map;
  for (NSUInteger i = 0; i < entries->count(); ++i) {
    const auto* entry = lp::as<NSDictionary>(entries->objectAtIndex(i));
    if (!entry) return entryFailure(i, "should be a dictionary");
    const Ref<NSArray> fields = entry->allKeys();
    for (const Ref<NSObject>& field : *fields) {
      const auto* name = lp::as<NSString>(field.get());
      static constexpr const char* kKnown[] = {"key", "controller", "note", "channel", "min", "max"};
      if (!name || std::none_of(std::begin(kKnown), std::end(kKnown),
                                [&](const char* known) { return name->isEqualToString(known); })) {
        return entryFailure(i, "unknown field" + (name ? " \"" + name->str() + "\"" : std::string()) +
                                   " (known: key, controller, note, channel, min, max)");
      }
    }
    MidiBinding binding;
    const auto* key = lp::as<NSString>(entry->objectForKey("key"));
    if (!key || key->length() == 0) return entryFailure(i, "\"key\" should name an input");
    binding.key = key->str();
    const NSObject* controller = entry->objectForKey("controller");
    const NSObject* note = entry->objectForKey("note");
    if ((controller != nullptr) == (note != nullptr)) {
      return entryFailure(i, "should give exactly one of \"controller\" and \"note\"");
    }
    binding.source = controller ? MidiBinding::Source::Controller : MidiBinding::Source::Note;
    const std::optional<int> number = wholeNumber(controller ? controller : note, 0, 127);
    if (!number)
      return entryFailure(i, std::string(controller ? "\"controller\"" : "\"note\"") + " should be 0 to 127");
    binding.number = *number;
    if (const NSObject* channel = entry->objectForKey("channel")) {
      const std::optional<int> n = wholeNumber(channel, 1, 16);
      if (!n) return entryFailure(i, "\"channel\" should be 1 to 16");
      binding.channel = *n;
    }
    for (const char* bound : {"min", "max"}) {
      const NSObject* value = entry->objectForKey(bound);
      if (!value) continue;
      const auto* n = lp::as<NSNumber>(value);
      if (!n || n->isBoolean() || !std::isfinite(n->doubleValue())) {
        return entryFailure(i, "\"" + std::string(bound) + "\" should be a number");
      }
      (bound[1] == 'i' ? binding.minimum : binding.maximum) = n->doubleValue();
    }
    map.push_back(std::move(binding));
  }
  return map;
}

Result<MidiMap> readMidiMapFile(const std::string& path) {
  const Ref<NSData> data = NSData::dataWithContentsOfFile(path);
  if (!data) return Failure{"MIDI map: cannot read " + path};
  Ref<NSString> why;
  const Ref<NSObject> plist =
      NSPropertyListSerialization::propertyListFromData(data, NSPropertyListImmutable, nullptr, &why);
  if (!plist) return Failure{"MIDI map: " + path + " is no property list" + (why ? ": " + why->str() : std::string())};
  Result<MidiMap> map = readMidiMap(plist);
  if (!map) return Failure{map.error() + " (" + path + ")"};
  return map;
}

Ref<NSArray> midiMapPropertyList(const MidiMap& map) {
  Ref<NSMutableArray> entries = NSMutableArray::create();
  for (const MidiBinding& binding : map) {
    Ref<NSMutableDictionary> entry = NSMutableDictionary::create();
    entry->setObject(NSString::create(binding.key), std::string_view("key"));
    entry->setObject(NSNumber::numberWithInt(binding.number),
                     std::string_view(binding.source == MidiBinding::Source::Controller ? "controller" : "note"));
    if (binding.channel != 0) entry->setObject(NSNumber::numberWithInt(binding.channel), std::string_view("channel"));
    if (binding.minimum) entry->setObject(NSNumber::numberWithDouble(*binding.minimum), std::string_view("min"));
    if (binding.maximum) entry->setObject(NSNumber::numberWithDouble(*binding.maximum), std::string_view("max"));
    entries->addObject(entry);
  }
  return entries;
}

std::vector<const MidiBinding*> bindingsFor(const MidiMap& user, const MidiMap& bundle, MidiBinding::Source source,
                                            int channel, int number) {
  std::vector<const MidiBinding*> found;
  for (const MidiMap* map : {&user, &bundle}) {
    for (const MidiBinding& binding : *map) {
      if (binding.matches(source, channel, number)) found.push_back(&binding);
    }
    if (!found.empty()) break;
  }
  return found;
}

MidiMap withLearned(MidiMap user, const MidiBinding& learned) {
  std::erase_if(user, [&](const MidiBinding& b) { return b.key == learned.key || b.sameSource(learned); });
  user.push_back(learned);
  return user;
}

std::string describeSource(MidiBinding::Source source, int number, int channel) {
  return std::string(source == MidiBinding::Source::Controller ? "controller " : "note ") + std::to_string(number) +
         (channel == 0 ? " on any channel" : " on channel " + std::to_string(channel));
}

}  // namespace lp::authoring
