#include "platform/composer/shaders/isf_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "platform/composer/shaders/ascii_text.h"
#include "platform/composer/shaders/isf_names.h"
#include "platform/composer/shaders/json.h"
#include "platform/composer/shaders/size_expression.h"

namespace lp::shaders {
namespace {

constexpr std::size_t kMaxFileSize = 16u << 20;

// Header keys are upper case by convention, but "persistent" and friends
// occur; the last spelling in the object wins, as for exact keys.
const Json* member(const Json& object, std::string_view key) { return jsonMember(object, key, true); }

std::string formatNumber(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// A float from a finite double, saturated at the largest floats.
float toFloat(double value) {
  return static_cast<float>(std::clamp(value, -3.4028234663852886e38, 3.4028234663852886e38));
}

// Lenient scalar readings: null and unusable values read as nothing.
std::optional<double> numberOf(const Json* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number()) {
    // A number beyond double's range reads as infinity: no number a
    // header can mean.
    const double number = value->get<double>();
    if (!std::isfinite(number)) {
      return std::nullopt;
    }
    return number;
  }
  if (value->is_boolean()) {
    return value->get<bool>() ? 1.0 : 0.0;
  }
  if (value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    double parsed = 0.0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    while (first < last && *first == ' ') {
      ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, parsed);
    if (ec == std::errc() && ptr == last && ptr != first && std::isfinite(parsed)) {
      return parsed;
    }
  }
  if (value->is_array() && value->get_ref<const Json::array_t&>().size() == 1) {
    return numberOf(&value->get_ref<const Json::array_t&>()[0]);
  }
  return std::nullopt;
}

std::optional<bool> boolOf(const Json* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_string()) {
    const std::string& s = value->get_ref<const std::string&>();
    if (equalsIgnoringCase(s, "true") || equalsIgnoringCase(s, "yes")) {
      return true;
    }
    if (equalsIgnoringCase(s, "false") || equalsIgnoringCase(s, "no") || s.empty()) {
      return false;
    }
  }
  if (const auto n = numberOf(value)) {
    return *n != 0.0;
  }
  return std::nullopt;
}

// The nearest int, saturated at the ends of its range; NaN counts as 0, so
// no number in a header converts with undefined behaviour.
int roundToInt(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  const double clamped = std::clamp(std::round(value), -2147483648.0, 2147483647.0);
  return static_cast<int>(clamped);
}

std::string stringOf(const Json* value) {
  if (value == nullptr) {
    return {};
  }
  if (value->is_string()) {
    return value->get_ref<const std::string&>();
  }
  if (value->is_number()) {
    return formatNumber(value->get<double>());
  }
  return {};
}

// An [x, y, ...] array; a lone number fills every component. Missing
// components take `fill`.
std::optional<std::vector<float>> vectorOf(const Json* value, std::size_t count, const std::vector<float>& fill) {
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  std::vector<float> out = fill;
  if (value->is_array()) {
    const Json::array_t& items = value->get_ref<const Json::array_t&>();
    if (items.empty()) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < count && i < items.size(); ++i) {
      out[i] = toFloat(numberOf(&items[i]).value_or(fill[i]));
    }
    return out;
  }
  if (const auto n = numberOf(value)) {
    std::fill(out.begin(), out.end(), toFloat(*n));
    return out;
  }
  return std::nullopt;
}

ShaderValue vec2Of(const Json* value) {
  const auto v = vectorOf(value, 2, {0.0f, 0.0f});
  return v ? ShaderValue(Vec2{(*v)[0], (*v)[1]}) : ShaderValue();
}

ShaderValue colorOf(const Json* value) {
  // [r, g, b] leaves the colour opaque.
  const auto v = vectorOf(value, 4, {0.0f, 0.0f, 0.0f, 1.0f});
  return v ? ShaderValue(Vec4{(*v)[0], (*v)[1], (*v)[2], (*v)[3]}) : ShaderValue();
}

ShaderValue floatOf(const Json* value) {
  const auto n = numberOf(value);
  return n ? ShaderValue(toFloat(*n)) : ShaderValue();
}

ShaderValue intOf(const Json* value) {
  const auto n = numberOf(value);
  return n ? ShaderValue(roundToInt(*n)) : ShaderValue();
}

ShaderValue boolValueOf(const Json* value) {
  const auto b = boolOf(value);
  return b ? ShaderValue(*b) : ShaderValue();
}

std::string describe(const std::string& name) {
  return name.empty() ? std::string("an input without a NAME") : "input '" + name + "'";
}

// MIN, MAX, IDENTITY and DEFAULT of a number, point or colour input, each
// read by `read`; a value the header does not give usably stays None.
void readValues(InputInfo& input, const Json& entry, ShaderValue (*read)(const Json*)) {
  input.minValue = read(member(entry, "MIN"));
  input.maxValue = read(member(entry, "MAX"));
  input.identityValue = read(member(entry, "IDENTITY"));
  input.defaultValue = read(member(entry, "DEFAULT"));
}

// The default of a number input whose header gives none: zero, moved into
// its MIN..MAX (each read with `as`).
template <class T>
T zeroInRange(const InputInfo& input, T (ShaderValue::*as)() const) {
  T value{};
  if (!input.minValue.isNone()) {
    value = std::max(value, (input.minValue.*as)());
  }
  if (!input.maxValue.isNone()) {
    value = std::min(value, (input.maxValue.*as)());
  }
  return value;
}

Result<InputInfo> readInput(const Json& entry, std::size_t index) {
  if (!entry.is_object()) {
    return Failure{"ISF: INPUTS entry " + std::to_string(index + 1) + " is not an object"};
  }
  InputInfo input;
  input.name = stringOf(member(entry, "NAME"));
  if (input.name.empty()) {
    return Failure{"ISF: INPUTS entry " + std::to_string(index + 1) + " has no NAME"};
  }
  const Json* typeValue = member(entry, "TYPE");
  if (typeValue == nullptr || !typeValue->is_string()) {
    return Failure{"ISF: " + describe(input.name) + " has no TYPE"};
  }
  const auto type = inputTypeFromName(typeValue->get_ref<const std::string&>());
  if (!type) {
    return Failure{"ISF: " + describe(input.name) + " has the unknown TYPE '" +
                   typeValue->get_ref<const std::string&>() + "'"};
  }
  input.type = *type;
  input.label = stringOf(member(entry, "LABEL"));
  if (input.label.empty()) {
    input.label = input.name;
  }

  switch (input.type) {
    case InputType::Event:
      input.defaultValue = false;
      break;
    case InputType::Bool:
      input.defaultValue = boolValueOf(member(entry, "DEFAULT"));
      input.identityValue = boolValueOf(member(entry, "IDENTITY"));
      if (input.defaultValue.isNone()) {
        input.defaultValue = false;
      }
      break;
    case InputType::Long: {
      readValues(input, entry, intOf);
      if (const Json* values = member(entry, "VALUES"); values != nullptr && values->is_array()) {
        for (const Json& v : values->get_ref<const Json::array_t&>()) {
          if (const auto n = numberOf(&v)) {
            input.values.push_back(roundToInt(*n));
          }
        }
      }
      if (const Json* labels = member(entry, "LABELS"); labels != nullptr && labels->is_array()) {
        for (const Json& l : labels->get_ref<const Json::array_t&>()) {
          input.labels.push_back(stringOf(&l));
        }
      }
      if (input.values.empty() && !input.labels.empty()) {
        // A menu written with labels only counts from zero.
        for (std::size_t i = 0; i < input.labels.size(); ++i) {
          input.values.push_back(static_cast<int>(i));
        }
      }
      if (input.defaultValue.isNone()) {
        input.defaultValue = input.values.empty() ? zeroInRange(input, &ShaderValue::toInt) : input.values.front();
      }
      break;
    }
    case InputType::Float:
      readValues(input, entry, floatOf);
      if (input.defaultValue.isNone()) {
        input.defaultValue = zeroInRange(input, &ShaderValue::toFloat);
      }
      break;
    case InputType::Point2D:
      readValues(input, entry, vec2Of);
      if (input.defaultValue.isNone()) {
        input.defaultValue = Vec2{};
      }
      break;
    case InputType::Color:
      readValues(input, entry, colorOf);
      if (input.defaultValue.isNone()) {
        input.defaultValue = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
      }
      break;
    case InputType::Image:
      break;
    case InputType::Audio:
    case InputType::AudioFFT:
      input.maxValue = intOf(member(entry, "MAX"));
      break;
    case InputType::Cube:
      break;
  }
  return input;
}

std::string sizeOf(const Json* value) {
  if (value == nullptr || value->is_null()) {
    return {};
  }
  return stringOf(value);
}

IsfPass readPass(const Json& entry) {
  IsfPass pass;
  // A pass that is no object is read as {}: full size, to the output.
  pass.target = stringOf(member(entry, "TARGET"));
  pass.persistent = boolOf(member(entry, "PERSISTENT")).value_or(false);
  pass.floatTarget = boolOf(member(entry, "FLOAT")).value_or(false);
  pass.width = sizeOf(member(entry, "WIDTH"));
  pass.height = sizeOf(member(entry, "HEIGHT"));
  return pass;
}

Result<std::vector<IsfImportedImage>> readImported(const Json& value) {
  std::vector<IsfImportedImage> images;
  auto imageOf = [](std::string name, const Json& details) {
    IsfImportedImage image{std::move(name), {}, {}};
    const Json* path = details.is_string() ? &details : member(details, "PATH");
    if (path != nullptr && path->is_array()) {
      for (const Json& face : *path) {
        image.cubePaths.push_back(stringOf(&face));
      }
      image.path = image.cubePaths.empty() ? std::string() : image.cubePaths.front();
    } else {
      image.path = stringOf(path);
    }
    return image;
  };
  if (value.is_object()) {
    for (const auto& [name, details] : value.items()) {
      IsfImportedImage image = imageOf(name, details);
      if (const Json* explicitName = member(details, "NAME"); explicitName != nullptr) {
        image.name = stringOf(explicitName);
      }
      images.push_back(std::move(image));
    }
  } else if (value.is_array()) {
    for (const Json& details : value.get_ref<const Json::array_t&>()) {
      images.push_back(imageOf(stringOf(member(details, "NAME")), details));
    }
  } else if (!value.is_null()) {
    return Failure{"ISF: IMPORTED must be an object or an array"};
  }
  for (const IsfImportedImage& image : images) {
    if (image.name.empty()) {
      return Failure{"ISF: an IMPORTED image has no NAME"};
    }
    if (image.path.empty()) {
      return Failure{"ISF: the IMPORTED image '" + image.name + "' has no PATH"};
    }
    const bool sixFiles =
        image.cubePaths.size() == 6 && std::none_of(image.cubePaths.begin(), image.cubePaths.end(),
                                                    [](const std::string& face) { return face.empty(); });
    if (image.isCube() && !sixFiles) {
      return Failure{"ISF: the IMPORTED cube '" + image.name + "' names " + std::to_string(image.cubePaths.size()) +
                     " files; a cube map takes six"};
    }
  }
  return images;
}

// Version 1 declared persistence apart from the passes.
void applyPersistentBuffers(const Json& value, IsfDocument& document) {
  auto apply = [&document](const std::string& name, const Json* details) {
    if (name.empty()) {
      return;
    }
    const bool isFloat = details != nullptr && boolOf(member(*details, "FLOAT")).value_or(false);
    const std::string width = details != nullptr ? sizeOf(member(*details, "WIDTH")) : std::string();
    const std::string height = details != nullptr ? sizeOf(member(*details, "HEIGHT")) : std::string();
    bool targeted = false;
    for (IsfPass& pass : document.passes) {
      if (pass.target != name) {
        continue;
      }
      targeted = true;
      pass.persistent = true;
      pass.floatTarget = pass.floatTarget || isFloat;
      if (pass.width.empty()) {
        pass.width = width;
      }
      if (pass.height.empty()) {
        pass.height = height;
      }
    }
    if (!targeted) {
      document.extraBuffers.push_back({name, isFloat, width, height});
    }
  };
  if (value.is_array()) {
    for (const Json& item : value.get_ref<const Json::array_t&>()) {
      apply(stringOf(&item), nullptr);
    }
  } else if (value.is_object()) {
    for (const auto& [name, details] : value.items()) {
      apply(name, &details);
    }
  } else if (value.is_string()) {
    apply(value.get_ref<const std::string&>(), nullptr);
  }
}

Result<bool> checkNames(const IsfDocument& document) {
  std::set<std::string, std::less<>> used;
  auto claim = [&used](const std::string& name, const char* what) -> Result<bool> {
    if (const std::string problem = identifierProblem(name); !problem.empty()) {
      return Failure{"ISF: the " + std::string(what) + " name '" + name + "' " + problem};
    }
    if (!used.insert(name).second) {
      return Failure{"ISF: the name '" + name + "' is used twice"};
    }
    return true;
  };
  for (const InputInfo& input : document.inputs) {
    if (auto r = claim(input.name, "input"); !r) {
      return r;
    }
  }
  std::set<std::string, std::less<>> targets;
  for (const IsfPass& pass : document.passes) {
    // Several passes may render into one buffer; it is one name.
    if (!pass.target.empty() && targets.insert(pass.target).second) {
      if (auto r = claim(pass.target, "pass TARGET"); !r) {
        return r;
      }
    }
  }
  for (const IsfBuffer& buffer : document.extraBuffers) {
    if (auto r = claim(buffer.name, "persistent buffer"); !r) {
      return r;
    }
  }
  for (const IsfImportedImage& image : document.imported) {
    if (auto r = claim(image.name, "imported image"); !r) {
      return r;
    }
  }
  return true;
}

Result<bool> checkSizes(const IsfDocument& document) {
  const std::vector<std::string> names = sizeExpressionNames(document);
  auto check = [&names](const std::string& text) -> Result<bool> {
    if (text.empty()) {
      return true;
    }
    auto parsed = SizeExpression::parse(text, names);
    if (!parsed) {
      return Failure{parsed.error()};
    }
    return true;
  };
  for (const IsfPass& pass : document.passes) {
    for (const std::string* text : {&pass.width, &pass.height}) {
      if (auto r = check(*text); !r) {
        return r;
      }
    }
  }
  for (const IsfBuffer& buffer : document.extraBuffers) {
    for (const std::string* text : {&buffer.width, &buffer.height}) {
      if (auto r = check(*text); !r) {
        return r;
      }
    }
  }
  return true;
}

int lineAt(std::string_view text, std::size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Failure{"ISF: cannot read " + path + ": " + std::strerror(errno)};
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    return Failure{"ISF: cannot read " + path};
  }
  if (static_cast<std::size_t>(size) > kMaxFileSize) {
    return Failure{"ISF: " + path + " is larger than " + std::to_string(kMaxFileSize >> 20) + " MiB"};
  }
  in.seekg(0, std::ios::beg);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), size)) {
    return Failure{"ISF: cannot read " + path};
  }
  return text;
}

}  // namespace

std::vector<IsfImportedFile> isfImportedFiles(const IsfImportedImage& image) {
  if (!image.isCube()) {
    return {{image.name, image.path}};
  }
  std::vector<IsfImportedFile> files;
  for (std::size_t face = 0; face < image.cubePaths.size(); ++face) {
    files.push_back({image.name + "[" + std::to_string(face) + "]", image.cubePaths[face]});
  }
  return files;
}

const InputInfo* IsfDocument::findInput(std::string_view name) const {
  for (const InputInfo& input : inputs) {
    if (input.name == name) {
      return &input;
    }
  }
  return nullptr;
}

std::vector<std::string> sizeExpressionNames(const IsfDocument& document) {
  std::vector<std::string> names{"WIDTH", "HEIGHT"};
  for (const InputInfo& input : document.inputs) {
    const bool scalar = input.type == InputType::Float || input.type == InputType::Long ||
                        input.type == InputType::Bool || input.type == InputType::Event;
    // An empty name never matches, which keeps the slots aligned.
    names.push_back(scalar ? input.name : std::string());
  }
  return names;
}

namespace {

struct HeaderComment {
  std::size_t json = 0;   // its first '{'
  std::size_t close = 0;  // the "*/", or npos when the comment is never closed
};

// The first /* */ comment whose text opens with '{', wherever it stands:
// hosts accept notes and licence lines before the header.
std::optional<HeaderComment> findHeaderComment(std::string_view text) {
  std::size_t pos = 0;
  while ((pos = text.find('/', pos)) != std::string_view::npos && pos + 1 < text.size()) {
    if (text[pos + 1] == '/') {
      pos = text.find('\n', pos);
      if (pos == std::string_view::npos) {
        break;
      }
      continue;
    }
    if (text[pos + 1] != '*') {
      ++pos;
      continue;
    }
    const std::size_t close = text.find("*/", pos + 2);
    const std::size_t json = text.find_first_not_of(" \t\r\n", pos + 2);
    if (json != std::string_view::npos && text[json] == '{' && json < close) {
      return HeaderComment{json, close};
    }
    if (close == std::string_view::npos) {
      break;
    }
    pos = close + 2;
  }
  return std::nullopt;
}

}  // namespace

bool hasIsfHeaderComment(std::string_view text) { return findHeaderComment(text).has_value(); }

Result<IsfDocument> parseIsfDocument(std::string_view fragmentText, std::string_view vertexText) {
  const auto found = findHeaderComment(fragmentText);
  if (!found) {
    return Failure{"ISF: not an ISF shader: no /* */ comment holds a JSON header"};
  }
  if (found->close == std::string_view::npos) {
    return Failure{"ISF: not an ISF shader: the header comment is never closed"};
  }
  const std::size_t close = found->close;
  auto header = parseJsonValueAt(fragmentText.substr(0, close), found->json, nullptr);
  if (!header) {
    return Failure{"ISF: not an ISF shader: unreadable header (" + header.error() + ")"};
  }
  const Json& root = *header;

  IsfDocument document;
  if (const Json* version = member(root, "ISFVSN"); version != nullptr && !version->is_null()) {
    document.isfVersion = stringOf(version);
    const auto major = numberOf(version);
    int parsedMajor = 0;
    if (major) {
      // A version beyond any int (1e43) is no known version either.
      parsedMajor = std::isfinite(*major) && std::fabs(*major) < 1e9 ? static_cast<int>(*major) : 0;
    } else {
      // "2.0.1" and the like: the leading number.
      const std::string& s = document.isfVersion;
      std::from_chars(s.data(), s.data() + s.size(), parsedMajor);
    }
    document.majorVersion = parsedMajor > 0 ? parsedMajor : 2;
  } else {
    document.majorVersion = 1;
  }
  document.vsn = stringOf(member(root, "VSN"));
  document.description = stringOf(member(root, "DESCRIPTION"));
  document.credit = stringOf(member(root, "CREDIT"));
  if (const Json* categories = member(root, "CATEGORIES"); categories != nullptr) {
    if (categories->is_array()) {
      for (const Json& c : categories->get_ref<const Json::array_t&>()) {
        if (std::string s = stringOf(&c); !s.empty()) {
          document.categories.push_back(std::move(s));
        }
      }
    } else if (categories->is_string()) {
      document.categories.push_back(categories->get_ref<const std::string&>());
    }
  }

  if (const Json* inputs = member(root, "INPUTS"); inputs != nullptr && !inputs->is_null()) {
    if (!inputs->is_array()) {
      return Failure{"ISF: INPUTS must be an array"};
    }
    const Json::array_t& entries = inputs->get_ref<const Json::array_t&>();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      auto input = readInput(entries[i], i);
      if (!input) {
        return Failure{input.error()};
      }
      document.inputs.push_back(std::move(*input));
    }
  }

  if (const Json* passes = member(root, "PASSES"); passes != nullptr && passes->is_array()) {
    for (const Json& entry : passes->get_ref<const Json::array_t&>()) {
      document.passes.push_back(readPass(entry));
    }
  } else if (passes != nullptr && passes->is_object()) {
    document.passes.push_back(readPass(*passes));
  }
  if (document.passes.empty()) {
    document.passes.emplace_back();
  }

  if (const Json* buffers = member(root, "PERSISTENT_BUFFERS"); buffers != nullptr) {
    applyPersistentBuffers(*buffers, document);
  }

  if (const Json* imported = member(root, "IMPORTED"); imported != nullptr) {
    auto images = readImported(*imported);
    if (!images) {
      return Failure{images.error()};
    }
    document.imported = std::move(*images);
  }

  if (auto names = checkNames(document); !names) {
    return Failure{names.error()};
  }
  if (auto sizes = checkSizes(document); !sizes) {
    return Failure{sizes.error()};
  }

  document.fragmentSource = std::string(fragmentText.substr(close + 2));
  document.fragmentFirstLine = lineAt(fragmentText, close + 2);
  document.vertexSource = std::string(vertexText);
  return document;
}

Result<IsfDocument> loadIsfFile(const std::string& path) {
  auto fragment = readFile(path);
  if (!fragment) {
    return Failure{fragment.error()};
  }
  std::string vertexPath = path;
  const std::size_t slash = vertexPath.find_last_of('/');
  const std::size_t dot = vertexPath.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    vertexPath.resize(dot);
  }
  vertexPath += ".vs";
  std::string vertex;
  if (std::ifstream probe(vertexPath); probe) {
    auto read = readFile(vertexPath);
    if (!read) {
      return Failure{read.error()};
    }
    vertex = std::move(*read);
  }
  auto document = parseIsfDocument(*fragment, vertex);
  if (!document) {
    return Failure{document.error() + " (" + path + ")"};
  }
  document->directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  return document;
}

}  // namespace lp::shaders
