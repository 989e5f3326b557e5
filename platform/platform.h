// The one interface between the program and the PC it runs on: the text
// console, keyboard, speaker and delay services, and the machine access (memory,
// ports, interrupts, BIOS video, heap, program end) that the screen toolkit needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

using Byte = std::uint8_t;
using Word = std::uint16_t;
using Integer = std::int16_t;

// ---- Text console -----------------------------------------------------------

// Attribute byte of every write and clear.
extern Byte TextAttr;

void SetTextWindow(Byte x1, Byte y1, Byte x2, Byte y2);
void MoveCursor(Byte col, Byte row);
Byte CursorColumn();
Byte CursorRow();
void ClearWindow();
void ClearLineEnd();
void SetForeground(Byte color);
void SetBackground(Byte color);

// Texts are code page 437 bytes.
void PutText(std::string_view text);
void PutLine();
void PutNumber(long number);
void PutBool(bool value, int width);

// ---- Keyboard ---------------------------------------------------------------

bool KeyWaiting();
char GetKey();

// ---- Speaker and delay ------------------------------------------------------

void ToneOn(Word hz);
void ToneOff();
void WaitMs(Word ms);

// ---- Machine access ---------------------------------------------------------

Byte PeekByte(Word segment, Word offset);
void PokeByte(Word segment, Word offset, Byte value);
Word PeekWord(Word segment, Word offset);
void PokeWord(Word segment, Word offset, Word value);

Byte PortIn(Word port);
void PortOut(Word port, Byte value);

void DisableInterrupts();
void EnableInterrupts();

// A register record for software interrupts, with byte access to the halves
// of AX, BX, CX and DX.
struct Registers {
  Word AX = 0, BX = 0, CX = 0, DX = 0, BP = 0, SI = 0, DI = 0, DS = 0, ES = 0, Flags = 0;

  Byte AL() const { return Byte(AX); }
  Byte AH() const { return Byte(AX >> 8); }
  Byte BL() const { return Byte(BX); }
  Byte BH() const { return Byte(BX >> 8); }
  Byte CL() const { return Byte(CX); }
  Byte CH() const { return Byte(CX >> 8); }
  Byte DL() const { return Byte(DX); }
  Byte DH() const { return Byte(DX >> 8); }
  void SetAL(Byte v) { AX = Word((AX & 0xFF00) | v); }
  void SetAH(Byte v) { AX = Word((AX & 0x00FF) | (v << 8)); }
  void SetBL(Byte v) { BX = Word((BX & 0xFF00) | v); }
  void SetBH(Byte v) { BX = Word((BX & 0x00FF) | (v << 8)); }
  void SetCL(Byte v) { CX = Word((CX & 0xFF00) | v); }
  void SetCH(Byte v) { CX = Word((CX & 0x00FF) | (v << 8)); }
  void SetDL(Byte v) { DX = Word((DX & 0xFF00) | v); }
  void SetDH(Byte v) { DX = Word((DX & 0x00FF) | (v << 8)); }
};

// Software interrupt 10h, the BIOS video services.
void VideoInterrupt(Registers& regs);

// ---- Heap -------------------------------------------------------------------

// A block of heap memory, given back when it is destroyed.
class HeapBlock {
 public:
  HeapBlock() = default;
  HeapBlock(HeapBlock&&) noexcept = default;
  HeapBlock& operator=(HeapBlock&&) noexcept = default;
  ~HeapBlock() = default;

  std::span<Byte> Bytes() const { return {data_.get(), size_}; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  friend HeapBlock GetMem(Word bytes);
  struct Release {
    unsigned generation;
    Word size;
    void operator()(Byte* p) const;
  };
  std::unique_ptr<Byte[], Release> data_{nullptr, Release{0, 0}};
  std::size_t size_ = 0;
};

// Takes bytes from the heap; when the heap cannot give them, the program ends
// through the run-time error exit.
HeapBlock GetMem(Word bytes);

// ---- Program start and end --------------------------------------------------

// Ends the program with the exit code; never returns.
[[noreturn]] void Halt(int exit_code);

// The program's entry, defined by the program and called by the platform
// after its start-up.
void ProgramMain();
