// SDL's video calls for the window. The picture is scaled into the window's
// own surface by hand, nearest neighbour, and only the rectangle that changed
// is sent to the display: a step of a sweep that rewrites a few cells costs a
// few thousand pixels, not a GPU frame.
#include "platform/host/window/window_display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// The smallest rectangle of the picture holding every pixel that differs
// between the two; none when none does.
std::optional<Rect> ChangedPart(std::span<const std::uint8_t> before,
                                std::span<const std::uint8_t> after, Size size) {
  const std::size_t row_bytes = std::size_t(size.width) * kBytesPerPixel;
  int top = -1, bottom = -1, left = size.width, right = -1;
  for (int y = 0; y < size.height; ++y) {
    const std::uint8_t* a = before.data() + y * row_bytes;
    const std::uint8_t* b = after.data() + y * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int first = 0;
    while (std::memcmp(a + first * kBytesPerPixel, b + first * kBytesPerPixel, kBytesPerPixel) == 0)
      ++first;
    int last = size.width - 1;
    while (std::memcmp(a + last * kBytesPerPixel, b + last * kBytesPerPixel, kBytesPerPixel) == 0)
      --last;
    left = std::min(left, first);
    right = std::max(right, last);
  }
  if (top < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

// The first window pixel whose source is at or after `source` along one
// axis, for a picture of `length` shown as `shown` pixels from `origin`.
int WindowPixelOf(int source, int length, int origin, int shown) {
  return origin + (source * shown + length - 1) / length;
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

void WindowDisplay::Show(std::span<const std::uint8_t> rgba, std::optional<Rect> changed) {
  if (shown_.empty()) {
    shown_.assign(rgba.begin(), rgba.end());
    Present(std::nullopt);
    return;
  }
  const std::optional<Rect> part = changed ? changed : ChangedPart(shown_, rgba, picture_);
  if (!part || part->width <= 0 || part->height <= 0) return;
  const std::size_t row_bytes = std::size_t(picture_.width) * kBytesPerPixel;
  for (int y = part->y; y < part->y + part->height; ++y) {
    const std::size_t from = y * row_bytes + std::size_t(part->x) * kBytesPerPixel;
    std::copy_n(rgba.begin() + std::ptrdiff_t(from), std::size_t(part->width) * kBytesPerPixel,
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
  const Rect source = part.value_or(Rect{0, 0, picture_.width, picture_.height});
  // The window pixels whose nearest picture pixel lies in the source part,
  // within the window.
  const int x0 = std::max(0, WindowPixelOf(source.x, picture_.width, place.x, place.width));
  const int x1 = std::min(
      surface->w, WindowPixelOf(source.x + source.width, picture_.width, place.x, place.width));
  const int y0 = std::max(0, WindowPixelOf(source.y, picture_.height, place.y, place.height));
  const int y1 = std::min(
      surface->h, WindowPixelOf(source.y + source.height, picture_.height, place.y, place.height));
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  if (!part) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const SDL_PixelFormat* format = surface->format;
  std::vector<int> source_x(std::size_t(std::max(0, x1 - x0)));
  for (int x = x0; x < x1; ++x) source_x[x - x0] = (x - place.x) * picture_.width / place.width;
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  for (int y = y0; y < y1; ++y) {
    const int sy = (y - place.y) * picture_.height / place.height;
    const std::uint8_t* from = shown_.data() + std::size_t(sy) * picture_.width * kBytesPerPixel;
    std::uint8_t* to = pixels + std::size_t(y) * surface->pitch;
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = from + source_x[x - x0] * kBytesPerPixel;
      const Uint32 value = SDL_MapRGB(format, p[0], p[1], p[2]);
      std::memcpy(to + std::size_t(x) * format->BytesPerPixel, &value, format->BytesPerPixel);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (part) {
    const SDL_Rect changed{x0, y0, x1 - x0, y1 - y0};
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
