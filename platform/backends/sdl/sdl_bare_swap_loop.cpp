#include "platform/backends/sdl/sdl_bare_swap_loop.h"

#include <SDL.h>

#include <GL/gl.h>

namespace lp::sdl {

struct BareSwapLoop::State {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  ~State() {
    if (context != nullptr) {
      SDL_GL_MakeCurrent(nullptr, nullptr);
      SDL_GL_DeleteContext(context);
    }
    if (window != nullptr) {
      SDL_DestroyWindow(window);
    }
  }
};

std::unique_ptr<BareSwapLoop> BareSwapLoop::create(int width, int height) {
  auto state = std::make_unique<State>();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  state->window = SDL_CreateWindow("bare", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
  if (state->window == nullptr) {
    return nullptr;
  }
  state->context = SDL_GL_CreateContext(state->window);
  if (state->context == nullptr) {
    return nullptr;
  }
  SDL_GL_SetSwapInterval(0);
  return std::unique_ptr<BareSwapLoop>(new BareSwapLoop(std::move(state)));
}

BareSwapLoop::BareSwapLoop(std::unique_ptr<State> state) : state_(std::move(state)) {}

BareSwapLoop::~BareSwapLoop() = default;

void BareSwapLoop::makeCurrent() { SDL_GL_MakeCurrent(state_->window, state_->context); }

void BareSwapLoop::frame(float red) {
  glClearColor(red, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(state_->window);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
  }
}

}  // namespace lp::sdl
