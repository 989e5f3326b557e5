// Saved screens, copied to and from video memory one word per retrace, and the
// user's screen, cursor and attribute saved at start and put back at the end.
#include <algorithm>
#include <array>

#include "screen/screen.h"

Word VideoSegment = 0xB800;
Word SavedCol = 1;
Word SavedRow = 1;
Word SavedAttr = 0x07;

namespace {

constexpr Word kColorSegment = 0xB800;
constexpr Word kMonoSegment = 0xB000;
constexpr Word kCrtStatusPort = 0x3DA;
constexpr Byte kNotDrawing = 0x01;
constexpr Byte kVerticalRetrace = 0x08;

// Slot N is ScreenSlots[N - 1]; an empty slot holds no block.
std::array<HeapBlock, kScreenSlots> ScreenSlots;

HeapBlock& Slot(int slot) { return ScreenSlots.at(std::size_t(slot - 1)); }

// A monochrome adapter has no snow to avoid and its status is not at 3DAh,
// where a wait for the retrace would never end.
bool SyncToRetrace() { return VideoSegment != kMonoSegment; }

void WaitWhileNotDrawing() {
  while ((PortIn(kCrtStatusPort) & kNotDrawing) != 0) {
  }
}

void WaitForStatus(Byte bits) {
  while ((PortIn(kCrtStatusPort) & bits) == 0) {
  }
}

}  // namespace

void InitScreenToolkit() {
  for (HeapBlock& slot : ScreenSlots) slot = HeapBlock{};
  const Byte equipment = PeekByte(0x0040, 0x0010);
  VideoSegment = (equipment & 0x30) == 0x30 ? kMonoSegment : kColorSegment;
  BlinkOff();
}

void SaveScreen(int slot) {
  HeapBlock& block = Slot(slot);
  if (!block) block = GetMem(kScreenImageBytes);
  CopyFromScreen({VideoSegment, 0}, block.Bytes(), kScreenImageBytes);
}

void RestoreScreen(int slot) {
  HeapBlock& block = Slot(slot);
  if (!block) return;
  CopyToScreen(block.Bytes(), {VideoSegment, 0}, kScreenImageBytes);
  block = HeapBlock{};
}

void CopyFromScreen(FarPointer screen, std::span<Byte> buffer, Word bytes) {
  const bool sync = SyncToRetrace();
  const std::size_t words = std::min<std::size_t>(bytes / 2, buffer.size() / 2);
  for (std::size_t i = 0; i < words; ++i) {
    if (sync) WaitWhileNotDrawing();
    DisableInterrupts();
    if (sync) WaitForStatus(kNotDrawing);
    const Word word = PeekWord(screen.segment, Word(screen.offset + 2 * i));
    EnableInterrupts();
    buffer[2 * i] = Byte(word);
    buffer[2 * i + 1] = Byte(word >> 8);
  }
}

void CopyToScreen(std::span<const Byte> buffer, FarPointer screen, Word bytes) {
  const bool sync = SyncToRetrace();
  const std::size_t words = std::min<std::size_t>(bytes / 2, buffer.size() / 2);
  for (std::size_t i = 0; i < words; ++i) {
    const Word word = Word(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    if (sync) WaitWhileNotDrawing();
    DisableInterrupts();
    if (sync) WaitForStatus(kNotDrawing | kVerticalRetrace);
    PokeWord(screen.segment, Word(screen.offset + 2 * i), word);
    EnableInterrupts();
  }
}

void SaveScreenState() {
  SaveScreen(1);
  SavedCol = CursorColumn();
  SavedRow = CursorRow();
  if (SavedRow >= 25) SavedRow = 24;
  SavedAttr = TextAttr;
}

void RestoreScreenState() {
  TextAttr = Byte(SavedAttr);
  SetWindowKeepCursor(1, 1, 25, 80);
  RestoreScreen(1);
  MoveCursor(Byte(SavedCol), Byte(SavedRow));
  BlinkOn();
  FlushKeys();
}
