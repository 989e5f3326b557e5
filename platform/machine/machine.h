// The virtual PC: memory, ports, adapter, keyboard, speaker and heap, and the
// small interface of the host it is attached to. Nothing here knows whether
// the host is a terminal or a test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/crt.h"
#include "platform/machine/heap.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/memory.h"
#include "platform/machine/speaker.h"
#include "platform/machine/video.h"

namespace machine {

// A change of what the speaker plays: a divisor of the timer clock, or 0.
struct SpeakerEvent {
  Nanos at = 0;
  std::uint32_t divisor = 0;
  double Hz() const { return divisor == 0 ? 0.0 : double(kTimerHz) / divisor; }
  friend bool operator==(const SpeakerEvent&, const SpeakerEvent&) = default;
};

// A read of a port takes the PC's bus about a microsecond (an ISA I/O cycle):
// however coarse a host's clock, the program's time moves on by this much at
// each read, so a loop that polls the CRT's status sees every retrace.
inline constexpr Nanos kPortReadTime = 1000;

// What the virtual PC is attached to. The host owns the clock; the machine
// never reads a wall clock of its own.
class Host {
 public:
  virtual ~Host() = default;
  virtual Nanos Now() = 0;
  // One port read on the bus, which takes kPortReadTime of the program's time:
  // the time the read is made.
  virtual Nanos BusCycle() { return Now(); }
  // Returns after the time, with keys that arrived meanwhile in the buffer.
  virtual void Wait(Nanos duration) = 0;
  // Returns once the keyboard buffer holds a key.
  virtual void WaitForKey() = 0;
  // Moves keys that have arrived into the buffer, without waiting.
  virtual void PollKeys() {}
  virtual void SpeakerChanged(const SpeakerEvent& /*event*/) {}
};

enum class AdapterKind { Color, Monochrome };

struct BootConfig {
  AdapterKind adapter = AdapterKind::Color;
  // The user's screen at start, code page 437, drawn in attribute 07h.
  std::vector<std::string> user_screen;
  Byte user_attr = 0x07;
  int cursor_col = 1;
  int cursor_row = 1;
  std::size_t heap_limit = 256 * 1024;
  bool trace_ports = false;  // keep a log of port writes, for tests
};

// How the program ended.
struct ProgramExit {
  int code = 0;
  std::string report;  // what the platform wrote about an abnormal end
};

// Thrown by the end service and caught once, where the program was started.
// Deliberately not a std::exception, so nothing in between catches it.
struct ProgramEnd {
  ProgramExit exit;
};

// The counts that tests read to see how video memory and the heap were used.
struct BusStats {
  std::size_t video_accesses = 0;
  std::size_t video_accesses_while_drawing = 0;
  std::size_t video_accesses_interrupts_on = 0;
  std::size_t crt_status_reads = 0;
};

struct PortWrite {
  Nanos at;
  Word port;
  Byte value;
};

struct Machine {
  Memory memory;
  Adapter adapter;
  Keyboard keyboard;
  Speaker speaker;
  HeapLedger heap;
  AdapterKind kind = AdapterKind::Color;
  bool interrupts_enabled = true;
  BusStats bus;
  bool trace_ports = false;
  std::vector<PortWrite> port_writes;

  // What the speaker was last reported to play, and whether a service is in
  // the middle of a sequence of port writes that makes one change.
  std::uint32_t reported_divisor = 0;
  int speaker_hold = 0;

  Word VideoSegment() const {
    return kind == AdapterKind::Monochrome ? kMonoVideoSegment : kColorVideoSegment;
  }
};

// The one virtual PC and the host it is attached to while a program runs.
Machine& Pc();
Host& AttachedHost();

// Boots the PC, runs the platform's start-up and then the program, and
// returns how it ended. A host's own way of stopping a run passes through.
ProgramExit RunProgram(Host& host, const BootConfig& config, const std::function<void()>& program);

// Reports what the speaker plays now, if it changed.
void SpeakerSettled();

// Holds back speaker reports while one service writes several ports.
class SpeakerTransaction {
 public:
  SpeakerTransaction() { ++Pc().speaker_hold; }
  ~SpeakerTransaction() {
    --Pc().speaker_hold;
    SpeakerSettled();
  }
  SpeakerTransaction(const SpeakerTransaction&) = delete;
  SpeakerTransaction& operator=(const SpeakerTransaction&) = delete;
};

// Silences the speaker at the end of a run, however it ended.
void SilenceSpeaker();

// The character and attribute of a cell of the visible screen (0-based).
inline Word ScreenCell(int col, int row) {
  return Pc().memory.ReadWord(Pc().VideoSegment(), CellOffset(col, row));
}

// The console's start-up, run by RunProgram after the PC boots.
void StartConsole();

}  // namespace machine
