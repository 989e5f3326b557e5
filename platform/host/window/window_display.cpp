// SDL's video calls for the window. The picture is scaled into the window's
// own surface by hand, sharp bilinear, and only the rectangle that changed
// is sent to the display: a step of a sweep that rewrites a few cells costs a
// few thousand pixels, not a GPU frame.
#include "platform/host/window/window_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/host/window/display_lost.h"

namespace host {

namespace {

constexpr int kBytesPerPixel = 4;  // the pictures given: R, G, B, A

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

std::string SdlError(const std::string& what) { return what + ": " + SDL_GetError(); }

// None where it is not known, or where the driver shows no one and so has no
// edges to keep a window within.
std::optional<Size> UsableDisplayArea() {
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string_view driver = current != nullptr ? current : "";
  if (driver == "offscreen" || driver == "dummy") return std::nullopt;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return std::nullopt;
  return Size{usable.w, usable.h};
}

// Where no display is found SDL falls back to a driver that shows no one
// anything, and the run would go on unseen; only one asked for by name is used.
bool ShowsNoOne() {
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string_view driver = current != nullptr ? current : "";
  if (driver != "offscreen" && driver != "dummy") return false;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked == nullptr || std::string_view(asked).find(driver) == std::string_view::npos;
}

// Wayland's socket lives in XDG_RUNTIME_DIR unless named by a full path; with
// neither, SDL's probe of it would only print libwayland's complaint before
// ours. Says whether the drivers that show someone something were narrowed.
bool SkipWaylandWhereItCannotBe() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr || std::getenv("XDG_RUNTIME_DIR") != nullptr)
    return false;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && wayland[0] == '/') return false;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm");
  return true;
}

}  // namespace

struct WindowDisplay::Handles {
  VideoSubsystem video;
  std::unique_ptr<SDL_Window, WindowGone> window;
};

WindowDisplay::Opened WindowDisplay::Open(const std::string& title, Size picture,
                                          PictureScale scale, ReadBack read_back) {
  // SDL's own handlers would turn Ctrl+C and SIGTERM into a closed window.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The desktop's screen saver may start while the user listens.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The window's surface is plain memory sent to the display, not a GPU
  // renderer that would draw every frame whole.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const bool narrowed = SkipWaylandWhereItCannotBe();
  // Before SDL's video starts, which keeps the handler it finds to give back.
  HandleXErrorsFromTheStart();
  auto handles = std::make_unique<Handles>();
  if (!handles->video.started && narrowed) return std::string("cannot open a window: no display");
  if (!handles->video.started) return SdlError("cannot open a window");
  if (ShowsNoOne()) return std::string("cannot open a window: no display");
  const Size size = InitialWindowSize(scale, picture, UsableDisplayArea());
  handles->window.reset(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED,
                                         SDL_WINDOWPOS_CENTERED, size.width, size.height,
                                         SDL_WINDOW_RESIZABLE));
  if (!handles->window) return SdlError("cannot open a window");
  // Keys are read by their places alone: no input method composes text
  // from them, nor holds a dead key back.
  SDL_StopTextInput();
  if (SDL_GetWindowSurface(handles->window.get()) == nullptr) {
    return SdlError("cannot draw in the window");
  }
  return std::unique_ptr<WindowDisplay>(
      new WindowDisplay(std::move(handles), picture, scale, read_back));
}

WindowDisplay::WindowDisplay(std::unique_ptr<Handles> handles, Size picture, PictureScale scale,
                             ReadBack read_back)
    : handles_(std::move(handles)), picture_(picture), scale_(scale), read_back_(read_back) {}

WindowDisplay::~WindowDisplay() = default;

Size WindowDisplay::Drawable() const {
  SDL_Surface* surface = SDL_GetWindowSurface(handles_->window.get());
  if (surface == nullptr) return {};
  return {surface->w, surface->h};
}

std::uint32_t WindowDisplay::WindowId() const { return SDL_GetWindowID(handles_->window.get()); }

void WindowDisplay::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(handles_->window.get(), title.c_str());
}

void WindowDisplay::Show(std::span<const std::uint8_t> rgba, Rect changed) {
  if (shown_.empty()) {
    shown_.assign(rgba.begin(), rgba.end());
    Present(std::nullopt);
    return;
  }
  const Rect part = changed;
  if (part.width <= 0 || part.height <= 0) return;
  const std::size_t row_bytes = std::size_t(picture_.width) * kBytesPerPixel;
  for (int y = part.y; y < part.y + part.height; ++y) {
    const std::size_t from = y * row_bytes + std::size_t(part.x) * kBytesPerPixel;
    std::copy_n(rgba.begin() + std::ptrdiff_t(from), std::size_t(part.width) * kBytesPerPixel,
                shown_.begin() + std::ptrdiff_t(from));
  }
  Present(part);
}

void WindowDisplay::Refresh() {
  if (!shown_.empty()) Present(std::nullopt);
}

void WindowDisplay::Present(std::optional<Rect> part) {
  SDL_Window* window = handles_->window.get();
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  const Rect place = PictureRect(scale_, picture_, {surface->w, surface->h});
  if (!scaler_ || scaler_->ShownWidth() != place.width || scaler_->ShownHeight() != place.height) {
    scaler_.emplace(picture_.width, picture_.height, place.width, place.height);
  }
  const Rect source = part.value_or(Rect{0, 0, picture_.width, picture_.height});
  // The window pixels that take any colour from the source part, within the window.
  const ShownSpan columns = scaler_->ColumnsOf(source.x, source.x + source.width);
  const ShownSpan rows = scaler_->RowsOf(source.y, source.y + source.height);
  const ShownSpan x{std::max(columns.begin, -place.x), std::min(columns.end, surface->w - place.x)};
  const ShownSpan y{std::max(rows.begin, -place.y), std::min(rows.end, surface->h - place.y)};
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (!part) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const int width = x.end - x.begin, height = y.end - y.begin;
  if (width > 0 && height > 0) {
    scaled_.resize(std::size_t(width) * height * kBytesPerPixel);
    scaler_->Scale(shown_, x, y, scaled_, std::size_t(width) * kBytesPerPixel);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels) +
                   std::size_t(place.y + y.begin) * surface->pitch +
                   std::size_t(place.x + x.begin) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, scaled_.data(), width * kBytesPerPixel,
                      surface->format->format, pixels, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (part) {
    const SDL_Rect changed{place.x + x.begin, place.y + y.begin, std::max(0, width),
                           std::max(0, height)};
    SDL_UpdateWindowSurfaceRects(window, &changed, 1);
  } else {
    SDL_UpdateWindowSurface(window);
  }
  ++presents_;
  if (read_back_ == ReadBack::On) ReadFrameBack(surface);
}

void WindowDisplay::ReadFrameBack(SDL_Surface* surface) {
  last_frame_.resize(std::size_t(surface->w) * surface->h * kBytesPerPixel);
  SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                    surface->pitch, SDL_PIXELFORMAT_RGBA32, last_frame_.data(),
                    surface->w * kBytesPerPixel);
}

}  // namespace host
