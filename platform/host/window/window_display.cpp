// SDL's video calls for the window: nearest-neighbour scaling, no vsync (a
// present never blocks the program), black around the picture.
#include "platform/host/window/window_display.h"

#include <SDL.h>

namespace host {

namespace {

constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_RGBA32;  // bytes R, G, B, A in memory
constexpr int kBytesPerPixel = 4;

// SDL's video for as long as it lives.
struct VideoSubsystem {
  VideoSubsystem() : started(SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {}
  ~VideoSubsystem() {
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  bool started;
};

struct WindowGone {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererGone {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureGone {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

std::string SdlError(const std::string& what) { return what + ": " + SDL_GetError(); }

Size UsableDisplayArea() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return {1024, 768};
  return {usable.w, usable.h};
}

}  // namespace

// Declared in the order they are made, so that they go in the reverse.
struct WindowDisplay::Handles {
  VideoSubsystem video;
  std::unique_ptr<SDL_Window, WindowGone> window;
  std::unique_ptr<SDL_Renderer, RendererGone> renderer;
  std::unique_ptr<SDL_Texture, TextureGone> texture;
};

WindowDisplay::Opened WindowDisplay::Open(const std::string& title, Size picture,
                                          PictureScale scale, ReadBack read_back) {
  // SDL's own handlers would turn Ctrl+C and SIGTERM into a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The desktop's screen saver may start while the user listens.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  auto handles = std::make_unique<Handles>();
  if (!handles->video.started) return SdlError("cannot open a window");
  const Size size = InitialWindowSize(scale, picture, UsableDisplayArea());
  handles->window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                         SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!handles->window) return SdlError("cannot open a window");
  handles->renderer.reset(SDL_CreateRenderer(handles->window.get(), -1, 0));
  if (!handles->renderer) return SdlError("cannot draw in the window");
  handles->texture.reset(SDL_CreateTexture(handles->renderer.get(), kPixelFormat,
                                           SDL_TEXTUREACCESS_STREAMING, picture.width,
                                           picture.height));
  if (!handles->texture) return SdlError("cannot draw in the window");
  SDL_SetTextureScaleMode(handles->texture.get(), SDL_ScaleModeNearest);
  return std::unique_ptr<WindowDisplay>(
      new WindowDisplay(std::move(handles), picture, scale, read_back));
}

WindowDisplay::WindowDisplay(std::unique_ptr<Handles> handles, Size picture, PictureScale scale,
                             ReadBack read_back)
    : handles_(std::move(handles)), picture_(picture), scale_(scale), read_back_(read_back) {}

WindowDisplay::~WindowDisplay() = default;

Size WindowDisplay::Drawable() const {
  Size size;
  SDL_GetRendererOutputSize(handles_->renderer.get(), &size.width, &size.height);
  return size;
}

std::uint32_t WindowDisplay::WindowId() const { return SDL_GetWindowID(handles_->window.get()); }

void WindowDisplay::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(handles_->window.get(), title.c_str());
}

void WindowDisplay::Show(std::span<const std::uint8_t> rgba) {
  SDL_UpdateTexture(handles_->texture.get(), nullptr, rgba.data(), picture_.width * kBytesPerPixel);
  shown_ = true;
  Present();
}

void WindowDisplay::Refresh() {
  if (shown_) Present();
}

void WindowDisplay::Present() {
  SDL_Renderer* renderer = handles_->renderer.get();
  const Size drawable = Drawable();
  const Rect place = PictureRect(scale_, picture_, drawable);
  const SDL_Rect target{place.x, place.y, place.width, place.height};
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, handles_->texture.get(), nullptr, &target);
  if (read_back_ == ReadBack::On) {
    last_frame_.resize(std::size_t(drawable.width) * drawable.height * kBytesPerPixel);
    SDL_RenderReadPixels(renderer, nullptr, kPixelFormat, last_frame_.data(),
                         drawable.width * kBytesPerPixel);
  }
  SDL_RenderPresent(renderer);
  ++presents_;
}

}  // namespace host
