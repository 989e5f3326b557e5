// The screen toolkit: colours with bright and palette-mapped backgrounds,
// blink and cursor control, wipes, a spinner, key flushing, text placement,
// and saved screens with the user's screen state.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

// A text of at most 255 code page 437 characters; a longer one is cut.
class ShortText {
 public:
  static constexpr std::size_t kMaxLength = 255;
  ShortText() = default;
  ShortText(std::string_view text) : text_(text.substr(0, kMaxLength)) {}
  ShortText(const char* text) : ShortText(std::string_view(text)) {}
  ShortText(const std::string& text) : ShortText(std::string_view(text)) {}

  std::string_view View() const { return text_; }
  std::size_t Length() const { return text_.size(); }
  friend bool operator==(const ShortText&, const ShortText&) = default;

 private:
  std::string text_;
};

// ---- Colours, blink and cursor ----------------------------------------------

void SetColors(Byte fore, Byte back);
void SetPaletteRegister(Byte reg, Byte value);
void BlinkOff();
void BlinkOn();
void HideCursor();
void ShowCursor();

// The register record that HideCursor and ShowCursor share between calls.
extern Registers CursorRegs;

// ---- Screen effects ---------------------------------------------------------

void WipeDown();
void WipeUp();
void SpinUntilKey();
void FlushKeys();

// ---- Text placement ---------------------------------------------------------

void WriteCentered(const ShortText& text);
void WriteAt(Byte col, Byte row, const ShortText& text);
void SetWindowKeepCursor(Byte top, Byte left, Byte bottom, Byte right);
ShortText LeftChars(const ShortText& text, Byte count);
ShortText RightChars(const ShortText& text, Byte count);

// ---- Screen slots and saved screen state ------------------------------------

inline constexpr int kScreenSlots = 10;
inline constexpr Word kScreenImageBytes = 4000;

extern Word VideoSegment;
extern Word SavedCol;
extern Word SavedRow;
extern Word SavedAttr;

void InitScreenToolkit();
void SaveScreen(int slot);
void RestoreScreen(int slot);
struct FarPointer {
  Word segment = 0;
  Word offset = 0;
};
void CopyFromScreen(FarPointer screen, std::span<Byte> buffer, Word bytes);
void CopyToScreen(std::span<const Byte> buffer, FarPointer screen, Word bytes);
void SaveScreenState();
void RestoreScreenState();
