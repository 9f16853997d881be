// The bare SDL2 program the whole player is weighed against: one window,
// one GL context, the same ISF shader's body compiled with the few
// declarations it uses, drawn over the whole window, swapped, events
// polled, at 60 Hz on absolute deadlines of the monotonic clock (Xvfb and
// Mesa's software renderer do not wait for a refresh in the swap).
//
// usage: bare_shader_window SHADER.fs WIDTH HEIGHT
// With LUMENPLAY_FRAME_TIMES set it records the time after each swap in
// the player's frame-times file format (controller/frame_times.h), so
// that the bench reads both programs alike. It runs until it is closed or
// signalled.
#include "controller/frame_times.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <SDL2/SDL_opengl.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::uint64_t kPeriod = 16666667;  // nanoseconds

std::uint64_t now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// What follows the ISF header comment.
std::string shaderBody(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string all = text.str();
  const std::size_t end = all.find("*/");
  return end == std::string::npos ? all : all.substr(end + 2);
}

GLuint compile(GLenum stage, const std::string& source) {
  const GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    std::fprintf(stderr, "bare_shader_window: %s\n", log);
    std::exit(1);
  }
  return shader;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bare_shader_window SHADER.fs WIDTH HEIGHT\n");
    return 2;
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_shader_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::fprintf(stderr, "bare_shader_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetSwapInterval(0);

  const std::string header =
      "#version 330 compatibility\n"
      "uniform vec2 RENDERSIZE;\n"
      "uniform float TIME;\n";
  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, header + "out vec2 isf_FragNormCoord;\n"
                                                             "void main() {\n"
                                                             "  vec2 corner = vec2(float(gl_VertexID & 1), "
                                                             "float((gl_VertexID >> 1) & 1));\n"
                                                             "  isf_FragNormCoord = corner;\n"
                                                             "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                                                             "}\n"));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, header + "in vec2 isf_FragNormCoord;\n" + shaderBody(argv[1])));
  glLinkProgram(program);
  GLuint vertexArray = 0;
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glUseProgram(program);
  const GLint time = glGetUniformLocation(program, "TIME");
  const GLint size = glGetUniformLocation(program, "RENDERSIZE");
  glViewport(0, 0, width, height);

  lp::controller::openFrameTimesFromEnvironment();
  const std::uint64_t start = now();
  std::uint64_t next = start;
  for (;;) {
    glUniform1f(time, static_cast<float>(static_cast<double>(now() - start) / 1e9));
    glUniform2f(size, static_cast<float>(width), static_cast<float>(height));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    SDL_GL_SwapWindow(window);
    if (lp::controller::frameTimes) lp::controller::recordFrameTime(*lp::controller::frameTimes);
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) return 0;
    }
    // The next grid point still ahead: a late frame skips the ones it
    // missed, as a display link does.
    const std::uint64_t reached = now();
    next += kPeriod;
    if (next <= reached) next += (reached - next) / kPeriod * kPeriod + kPeriod;
    const timespec until{static_cast<time_t>(next / 1000000000u), static_cast<long>(next % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
  }
}
