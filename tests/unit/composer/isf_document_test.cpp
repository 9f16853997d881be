#include <gtest/gtest.h>

#include <string>

#include "platform/composer/shaders/glsl_dialect.h"
#include "platform/composer/shaders/isf_document.h"
#include "platform/composer/shaders/isf_source.h"

namespace lp::shaders {
namespace {

IsfDocument parsed(const std::string& header, const std::string& glsl = "void main() {}\n") {
  auto document = parseIsfDocument("/*" + header + "*/\n" + glsl);
  EXPECT_TRUE(document.ok()) << document.error();
  return document ? *document : IsfDocument{};
}

const InputInfo& onlyInput(const IsfDocument& document) {
  static const InputInfo none;
  EXPECT_EQ(document.inputs.size(), 1u);
  return document.inputs.empty() ? none : document.inputs.front();
}

TEST(IsfDocumentTest, ReadsMetadataVersionAndSource) {
  const std::string text =
      "/*{\n"
      "  \"DESCRIPTION\": \"Waves\", \"CREDIT\": \"by someone\", \"VSN\": \"1.2\",\n"
      "  \"ISFVSN\": \"2.0\", \"CATEGORIES\": [\"Generator\", \"Test\"], \"NOTES\": {\"x\": 1}\n"
      "}*/\nvoid main() {}\n";
  auto document = parseIsfDocument(text);
  ASSERT_TRUE(document.ok()) << document.error();
  EXPECT_EQ(document->description, "Waves");
  EXPECT_EQ(document->credit, "by someone");
  EXPECT_EQ(document->vsn, "1.2");
  EXPECT_EQ(document->isfVersion, "2.0");
  EXPECT_EQ(document->majorVersion, 2);
  EXPECT_EQ(document->categories, (std::vector<std::string>{"Generator", "Test"}));
  EXPECT_EQ(document->fragmentSource, "\nvoid main() {}\n");
  EXPECT_EQ(document->fragmentFirstLine, 4);
  ASSERT_EQ(document->passes.size(), 1u);
  EXPECT_TRUE(document->passes[0].target.empty());
  EXPECT_TRUE(document->passes[0].width.empty());

  EXPECT_EQ(parsed("{}").majorVersion, 1);
  EXPECT_EQ(parsed(R"({"ISFVSN": 2})").majorVersion, 2);
  EXPECT_EQ(parsed(R"({"ISFVSN": "2.0.1"})").majorVersion, 2);
  for (const char* huge : {"1e43", "-1e43", "1e300"}) {
    EXPECT_EQ(parsed(std::string(R"({"ISFVSN": )") + huge + "}").majorVersion, 2) << huge;
  }
}

TEST(IsfDocumentTest, HeaderMayFollowCommentsAndNotes) {
  // Licence lines, a note comment and a // comment holding "/*" before it.
  const std::string text =
      "// Shader by someone // see /* below\n"
      "/* Licence: CC-BY */\n"
      "/*\n{ \"ISFVSN\": \"2\", \"INPUTS\": [ {\"NAME\": \"level\", \"TYPE\": \"float\"} ] }\n*/\n"
      "void main() { gl_FragColor = vec4(level); }\n";
  auto document = parseIsfDocument(text);
  ASSERT_TRUE(document.ok()) << document.error();
  EXPECT_EQ(onlyInput(*document).name, "level");
  EXPECT_EQ(document->fragmentFirstLine, 5);
  EXPECT_EQ(document->fragmentSource, "\nvoid main() { gl_FragColor = vec4(level); }\n");
}

TEST(IsfDocumentTest, InputsAreReadLeniently) {
  struct Case {
    const char* json;
    InputType type;
    ShaderValue defaultValue;
    ShaderValue minValue;
    ShaderValue maxValue;
  };
  const Case cases[] = {
      {R"({"NAME": "on", "TYPE": "bool", "DEFAULT": 1.0})", InputType::Bool, true, {}, {}},
      {R"({"NAME": "on", "TYPE": "bool", "DEFAULT": 0})", InputType::Bool, false, {}, {}},
      {R"({"NAME": "on", "TYPE": "bool", "DEFAULT": null})", InputType::Bool, false, {}, {}},
      {R"({"NAME": "go", "TYPE": "event"})", InputType::Event, false, {}, {}},
      {R"({"NAME": "n", "TYPE": "float", "DEFAULT": 2, "MIN": 0, "MAX": "10"})", InputType::Float, 2.0f, 0.0f, 10.0f},
      {R"({"NAME": "n", "TYPE": "float", "DEFAULT": null, "MIN": 0.5, "MAX": 1})", InputType::Float, 0.5f, 0.5f, 1.0f},
      {R"({"NAME": "n", "TYPE": "Float", "MAX": -1})", InputType::Float, -1.0f, {}, -1.0f},
      {R"({"NAME": "k", "TYPE": "long", "DEFAULT": 2.0, "MIN": 0, "MAX": 4.4})", InputType::Long, 2, 0, 4},
      {R"({"NAME": "k", "TYPE": "long", "VALUES": [3, 5.0]})", InputType::Long, 3, {}, {}},
      {R"({"NAME": "p", "TYPE": "point2D", "DEFAULT": [0.5, 0.25], "MAX": [640, 480]})",
       InputType::Point2D,
       Vec2{0.5f, 0.25f},
       {},
       Vec2{640.0f, 480.0f}},
      {R"({"NAME": "p", "TYPE": "point2D"})", InputType::Point2D, Vec2{}, {}, {}},
      {R"({"NAME": "c", "TYPE": "color", "DEFAULT": [1, 0, 0]})", InputType::Color, Vec4{1, 0, 0, 1}, {}, {}},
      {R"({"NAME": "c", "TYPE": "color"})", InputType::Color, Vec4{0, 0, 0, 1}, {}, {}},
      {R"({"NAME": "img", "TYPE": "image"})", InputType::Image, {}, {}, {}},
      {R"({"NAME": "fft", "TYPE": "audioFFT", "MAX": 256})", InputType::AudioFFT, {}, {}, 256},
      // Numbers beyond every range saturate instead of converting with
      // undefined behaviour.
      {R"({"NAME": "k", "TYPE": "long", "DEFAULT": 1e43, "MIN": -1e43})",
       InputType::Long,
       2147483647,
       -2147483647 - 1,
       {}},
      {R"({"NAME": "n", "TYPE": "float", "DEFAULT": 1e300, "MIN": -1e300})",
       InputType::Float,
       3.4028234663852886e38f,
       -3.4028234663852886e38f,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const IsfDocument document = parsed(std::string(R"({"ISFVSN": "2", "INPUTS": [)") + c.json + "]}");
    const InputInfo& input = onlyInput(document);
    EXPECT_EQ(input.type, c.type);
    EXPECT_EQ(input.defaultValue, c.defaultValue);
    EXPECT_EQ(input.minValue, c.minValue);
    EXPECT_EQ(input.maxValue, c.maxValue);
    EXPECT_EQ(input.label, input.name);
  }

  const IsfDocument menu = parsed(R"({"INPUTS": [{"NAME": "shape", "LABEL": "Shape", "TYPE": "long",
        "LABELS": ["Circle", "Square", 3]}]})");
  const InputInfo& shape = onlyInput(menu);
  EXPECT_EQ(shape.label, "Shape");
  EXPECT_EQ(shape.values, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(shape.labels, (std::vector<std::string>{"Circle", "Square", "3"}));
  EXPECT_EQ(shape.defaultValue, ShaderValue(0));
}

TEST(IsfDocumentTest, PassesBuffersAndImportedImages) {
  const IsfDocument document = parsed(R"({
        "ISFVSN": "2",
        "INPUTS": [ { "NAME": "scale", "TYPE": "float" } ],
        "PASSES": [
            { "TARGET": "blurA", "PERSISTENT": true, "FLOAT": 1, "WIDTH": 64, "HEIGHT": "$HEIGHT * $scale" },
            { "TARGET": "blurB", "persistent": "true", "SOMETHING": [] },
            "not an object",
            {}
        ],
        "IMPORTED": { "noise": { "PATH": "noise.png" }, "logo": "logo.png" }
    })");
  ASSERT_EQ(document.passes.size(), 4u);
  EXPECT_EQ(document.passes[0].target, "blurA");
  EXPECT_TRUE(document.passes[0].persistent);
  EXPECT_TRUE(document.passes[0].floatTarget);
  EXPECT_EQ(document.passes[0].width, "64");
  EXPECT_EQ(document.passes[0].height, "$HEIGHT * $scale");
  EXPECT_TRUE(document.passes[1].persistent);
  EXPECT_FALSE(document.passes[1].floatTarget);
  EXPECT_TRUE(document.passes[2].target.empty());
  ASSERT_EQ(document.imported.size(), 2u);
  EXPECT_EQ(document.imported[0].name, "noise");
  EXPECT_EQ(document.imported[0].path, "noise.png");
  EXPECT_EQ(document.imported[1].path, "logo.png");
  EXPECT_EQ(isfImageNames(document), (std::vector<std::string>{"blurA", "blurB", "noise", "logo"}));

  const IsfDocument listed = parsed(R"({"IMPORTED": [ { "NAME": "grain", "PATH": "grain.jpg" } ]})");
  ASSERT_EQ(listed.imported.size(), 1u);
  EXPECT_EQ(listed.imported[0].name, "grain");
}

TEST(IsfDocumentTest, VersionOnePersistentBuffersMarkTheirPasses) {
  const IsfDocument named = parsed(R"({"PERSISTENT_BUFFERS": ["trail", "spare"],
        "PASSES": [ { "TARGET": "trail" }, { "TARGET": "once" }, {} ]})");
  EXPECT_TRUE(named.passes[0].persistent);
  EXPECT_FALSE(named.passes[1].persistent);
  ASSERT_EQ(named.extraBuffers.size(), 1u);
  EXPECT_EQ(named.extraBuffers[0].name, "spare");

  const IsfDocument sized = parsed(R"({"PERSISTENT_BUFFERS": { "trail": { "WIDTH": "$WIDTH / 2", "FLOAT": true } },
        "PASSES": [ { "TARGET": "trail", "HEIGHT": 8 }, {} ]})");
  EXPECT_TRUE(sized.passes[0].persistent);
  EXPECT_TRUE(sized.passes[0].floatTarget);
  EXPECT_EQ(sized.passes[0].width, "$WIDTH / 2");
  EXPECT_EQ(sized.passes[0].height, "8");
  EXPECT_TRUE(sized.extraBuffers.empty());
}

TEST(IsfDocumentTest, RefusesWhatIsNoShaderOrWouldNotCompile) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"void main() { gl_FragColor = vec4(1.0); }", "ISF: not an ISF shader: no /* */ comment holds a JSON header"},
      {"/*{ \"ISFVSN\": \"2\" }\nvoid main() {}", "ISF: not an ISF shader: the header comment is never closed"},
      {"/* just a note */ void main() {}", "ISF: not an ISF shader: no /* */ comment holds a JSON header"},
      {"/*{\n \"INPUTS\": [ { \"NAME\" \"x\" } ]\n}*/",
       "ISF: not an ISF shader: unreadable header (JSON: syntax error while parsing object separator - "
       "unexpected string literal; expected ':' at line 2, column 25)"},
      {"/*" + std::string(5000, '[') + "*/", "ISF: not an ISF shader: no /* */ comment holds a JSON header"},
      {"/*{ \"a\": " + std::string(5000, '[') + "*/",
       "ISF: not an ISF shader: unreadable header (JSON: nesting deeper than 64 levels at line 1, column 73)"},
      {R"(/*{ "INPUTS": { "NAME": "x" } }*/)", "ISF: INPUTS must be an array"},
      {R"(/*{ "IMPORTED": { "sky": { "PATH": ["a.png", "b.png"] } } }*/)",
       "ISF: the IMPORTED cube 'sky' names 2 files; a cube map takes six"},
      {R"(/*{ "INPUTS": [ { "TYPE": "float" } ] }*/)", "ISF: INPUTS entry 1 has no NAME"},
      {R"(/*{ "INPUTS": [ { "NAME": "x" } ] }*/)", "ISF: input 'x' has no TYPE"},
      {R"(/*{ "INPUTS": [ { "NAME": "x", "TYPE": "text" } ] }*/)", "ISF: input 'x' has the unknown TYPE 'text'"},
      {R"(/*{ "INPUTS": [ { "NAME": "my input", "TYPE": "float" } ] }*/)",
       "ISF: the input name 'my input' is no GLSL identifier"},
      {R"(/*{ "INPUTS": [ { "NAME": "gl_Level", "TYPE": "float" } ] }*/)",
       "ISF: the input name 'gl_Level' is reserved"},
      {R"(/*{ "INPUTS": [ { "NAME": "TIME", "TYPE": "float" } ] }*/)",
       "ISF: the input name 'TIME' is a built-in uniform"},
      {R"(/*{ "PASSES": [ { "TARGET": "input" } ] }*/)", "ISF: the pass TARGET name 'input' is a GLSL keyword"},
      {R"(/*{ "INPUTS": [ { "NAME": "buf", "TYPE": "image" } ], "PASSES": [ { "TARGET": "buf" } ] }*/)",
       "ISF: the name 'buf' is used twice"},
      {R"(/*{ "PASSES": [ { "TARGET": "a", "WIDTH": "$WIDTH * $nope" } ] }*/)",
       "ISF: size expression \"$WIDTH * $nope\": unknown name $nope at column 10"},
      {R"(/*{ "INPUTS": [ { "NAME": "img", "TYPE": "image" } ], "PASSES": [ { "WIDTH": "$img" } ] }*/)",
       "ISF: size expression \"$img\": unknown name $img at column 1"},
      {R"(/*{ "IMPORTED": { "noise": { "FILE": "noise.png" } } }*/)", "ISF: the IMPORTED image 'noise' has no PATH"},
  };
  for (const Case& c : cases) {
    auto document = parseIsfDocument(c.text);
    ASSERT_FALSE(document.ok()) << c.text.substr(0, 80);
    EXPECT_EQ(document.error(), c.error);
  }

  auto missing = loadIsfFile("/nonexistent/shader.fs");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "ISF: cannot read /nonexistent/shader.fs: No such file or directory");
}

TEST(IsfDocumentTest, ImageFunctionsMustNameAnImage) {
  const IsfDocument document = parsed(R"({"ISFVSN": "2", "INPUTS": [ { "NAME": "inputImage", "TYPE": "image" } ]})",
                                      "// IMG_PIXEL(notAnImage, x) in a comment is fine\n"
                                      "#define SAMPLE(img) IMG_THIS_PIXEL(img)\n"
                                      "void main() {\n"
                                      "    gl_FragColor = SAMPLE(inputImage) + IMG_SIZE( inputImage ).x\n"
                                      "        + IMG_NORM_PIXEL(elsewhere, vec2(0.5));\n"
                                      "}\n");
  auto sources = generateIsfSources(document, GlslDialect{});
  ASSERT_FALSE(sources.ok());
  EXPECT_EQ(sources.error(), "ISF: IMG_NORM_PIXEL names 'elsewhere', which is no image of this shader (.fs line 6)");
}

}  // namespace
}  // namespace lp::shaders
