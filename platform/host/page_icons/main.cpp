// Draws the page's icons at build time with the program's own renderer: a
// double note of the VGA's font, yellow on the program's blue, cut from the
// text-mode picture and scaled to a square as the window and page scale it.
// Built for node with the page, it writes binary PPM files, which the build
// makes PNGs (cmake/png_of_ppm.py).
//   tonalux_page_icons SIZE FILE [SIZE FILE]...
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text_mode/sharp_scale.h"
#include "platform/host/text_mode/text_mode_picture.h"

namespace {

constexpr Byte kDoubleNote = 0x0E;            // code page 437's double note
constexpr Byte kYellowOnBlue = 0x1E;          // the program's own colours
constexpr int kNoteColumn = 3, kNoteRow = 3;  // 1-based, with room around it
// A picture pixel on the PC's 4:3 monitor is this much taller than wide.
constexpr double kPixelAspect = 3.0 / 4.0 * host::kPictureWidth / host::kPictureHeight;
// The note fills this share of the icon's side.
constexpr double kFill = 0.75;
constexpr int kLargest = 4096;

struct Cut {
  host::Picture pixels;
  int width = 0;
  int height = 0;
};

// The note's glyph drawn on the screen, and a part of the picture around it
// that on the monitor is square.
Cut Note() {
  host::Screen screen;
  screen.cells.fill(Word(' ' | kYellowOnBlue << 8));
  screen.cells[machine::CellIndex(kNoteColumn - 1, kNoteRow - 1)] =
      Word(kDoubleNote | kYellowOnBlue << 8);
  screen.palette = machine::kDefaultPalette;
  screen.cursor_visible = false;
  const host::Picture whole = host::DrawTextMode(screen, host::BlinkPhase{});
  constexpr std::size_t kPixel = host::kPictureBytesPerPixel;
  const auto at = [&](int x, int y) {
    return whole.rgba.begin() + std::ptrdiff_t((std::size_t(y) * host::kPictureWidth + x) * kPixel);
  };
  // The glyph's own pixels: those unlike the background's.
  int left = host::kPictureWidth, right = 0, top = host::kPictureHeight, bottom = 0;
  for (int y = 0; y < host::kPictureHeight; ++y) {
    for (int x = 0; x < host::kPictureWidth; ++x) {
      if (std::equal(at(x, y), at(x, y) + kPixel, at(0, 0))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  const double side =
      std::max(right - left + 1, int(std::lround((bottom - top + 1) * kPixelAspect))) / kFill;
  Cut cut;
  cut.width = int(std::lround(side));
  cut.height = int(std::lround(side / kPixelAspect));
  const int x0 = (left + right + 1 - cut.width) / 2, y0 = (top + bottom + 1 - cut.height) / 2;
  for (int y = y0; y < y0 + cut.height; ++y) {
    cut.pixels.rgba.insert(cut.pixels.rgba.end(), at(x0, y), at(x0 + cut.width, y));
  }
  return cut;
}

// A square of RGBA pixels as a binary PPM file, whole or with a failure.
bool WritePpm(const char* path, const std::vector<std::uint8_t>& rgba, int size) {
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path, "wb"),
                                                                &std::fclose);
  if (!file) return false;
  std::string bytes = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
  for (std::size_t at = 0; at < rgba.size(); at += host::kPictureBytesPerPixel) {
    bytes.append(reinterpret_cast<const char*>(&rgba[at]), 3);
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
         std::fflush(file.get()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fputs("usage: tonalux_page_icons SIZE FILE [SIZE FILE]...\n", stderr);
    return 2;
  }
  const Cut note = Note();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view text = argv[i];
    int size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc{} || end != text.data() + text.size() || size < 1 || size > kLargest) {
      std::fprintf(stderr, "tonalux_page_icons: a size is a whole number from 1 to %d, not '%s'\n",
                   kLargest, argv[i]);
      return 2;
    }
    const host::SharpScaler scaler(note.width, note.height, size, size);
    std::vector<std::uint8_t> icon(std::size_t(size) * size * host::kPictureBytesPerPixel);
    scaler.Scale(note.pixels.rgba, {0, size}, {0, size}, icon,
                 std::size_t(size) * host::kPictureBytesPerPixel);
    if (!WritePpm(argv[i + 1], icon, size)) {
      std::fprintf(stderr, "tonalux_page_icons: cannot write %s\n", argv[i + 1]);
      return 1;
    }
  }
  return 0;
}
