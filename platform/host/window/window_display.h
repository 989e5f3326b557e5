// The window on the user's desktop that shows the PC's picture: SDL's video
// and a window whose surface the picture is scaled into, each given back when
// the display goes. Only what changed since the last frame is scaled and sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/text_mode/sharp_scale.h"
#include "platform/host/window/window_layout.h"

// SDL's own, in the one private signature that needs it: no SDL header
// reaches the hosts' entry through this one.
struct SDL_Surface;

namespace host {

// Whether each presented frame is read back from the window's surface, for a
// test to compare with what it expects.
enum class ReadBack { Off, On };

class WindowDisplay {
 public:
  using Opened = std::variant<std::unique_ptr<WindowDisplay>, std::string>;
  // Starts SDL's video and opens a window for pictures of the size; an error
  // says why not (no display).
  static Opened Open(const std::string& title, Size picture, PictureScale scale,
                     ReadBack read_back = ReadBack::Off);
  ~WindowDisplay();
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // Shows a picture (RGBA bytes, row by row) and presents the part that
  // changed: `changed` holds every pixel that differs from the last picture
  // (the painter says which), and an empty one presents nothing. The first
  // picture is presented whole.
  void Show(std::span<const std::uint8_t> rgba, Rect changed);
  // Presents the last picture again, after the window was uncovered or resized.
  void Refresh();

  void SetTitle(const std::string& title);

  // How many frames were presented so far.
  std::size_t Presents() const { return presents_; }
  // The last presented frame as read back from the window, RGBA, at the
  // size of the window's drawable; empty unless read back is on.
  const std::vector<std::uint8_t>& LastFrame() const { return last_frame_; }
  Size Drawable() const;
  std::uint32_t WindowId() const;

 private:
  struct Handles;
  WindowDisplay(std::unique_ptr<Handles> handles, Size picture, PictureScale scale,
                ReadBack read_back);
  // Scales the part of the picture into the window and sends it; the whole
  // window, borders too, when none is given.
  void Present(std::optional<Rect> part);
  void ReadFrameBack(SDL_Surface* surface);

  std::unique_ptr<Handles> handles_;
  Size picture_;
  PictureScale scale_;
  ReadBack read_back_;
  std::vector<std::uint8_t> shown_;    // the picture last presented, empty before the first
  std::optional<SharpScaler> scaler_;  // for the picture's place in the window now
  std::vector<std::uint8_t> scaled_;   // the part presented, scaled, before it is converted
  std::size_t presents_ = 0;
  std::vector<std::uint8_t> last_frame_;
};

}  // namespace host
