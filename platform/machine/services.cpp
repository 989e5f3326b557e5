// The machine access of the platform header: memory, ports, interrupts, BIOS
// video, heap and program end, on the virtual PC.
#include <string>

#include "platform/machine/console.h"
#include "platform/machine/machine.h"
#include "platform/platform.h"

using machine::Pc;

namespace {

bool IsVideoMemory(Word segment, Word offset) {
  const std::size_t linear = (std::size_t{segment} << 4) + offset;
  const std::size_t start = std::size_t{Pc().VideoSegment()} << 4;
  return linear >= start && linear < start + 0x8000;
}

// Counts the program's own accesses to video memory, to show when they fall.
void NoteAccess(Word segment, Word offset) {
  if (!IsVideoMemory(segment, offset)) return;
  machine::BusStats& bus = Pc().bus;
  ++bus.video_accesses;
  if (Pc().kind == machine::AdapterKind::Color &&
      machine::DisplayDrawing(machine::AttachedHost().Now())) {
    ++bus.video_accesses_while_drawing;
  }
  if (Pc().interrupts_enabled) ++bus.video_accesses_interrupts_on;
}

}  // namespace

Byte PeekByte(Word segment, Word offset) {
  NoteAccess(segment, offset);
  return Pc().memory.Read(segment, offset);
}

void PokeByte(Word segment, Word offset, Byte value) {
  NoteAccess(segment, offset);
  Pc().memory.Write(segment, offset, value);
}

Word PeekWord(Word segment, Word offset) {
  NoteAccess(segment, offset);
  return Pc().memory.ReadWord(segment, offset);
}

void PokeWord(Word segment, Word offset, Word value) {
  NoteAccess(segment, offset);
  Pc().memory.WriteWord(segment, offset, value);
}

Byte PortIn(Word port) {
  machine::Host& host = machine::AttachedHost();
  const machine::Nanos at = host.BusCycle();
  switch (port) {
    case 0x61: return Pc().speaker.Gate();
    case 0x3DA:
      ++Pc().bus.crt_status_reads;
      // With only a monochrome adapter nothing answers here: the bus floats high.
      if (Pc().kind == machine::AdapterKind::Monochrome) return 0xFF;
      return machine::CrtStatus(at);
    default: return 0xFF;
  }
}

void PortOut(Word port, Byte value) {
  machine::Machine& pc = Pc();
  if (pc.trace_ports) pc.port_writes.push_back({machine::AttachedHost().Now(), port, value});
  switch (port) {
    case 0x42: pc.speaker.WriteCounter(value); break;
    case 0x43: pc.speaker.WriteControl(value); break;
    case 0x61: pc.speaker.WriteGate(value); break;
    default: return;
  }
  machine::SpeakerSettled();
}

void DisableInterrupts() { Pc().interrupts_enabled = false; }
void EnableInterrupts() { Pc().interrupts_enabled = true; }

void VideoInterrupt(Registers& regs) { machine::VideoService(Pc().memory, Pc().adapter, regs); }

void HeapBlock::Release::operator()(Byte* p) const {
  machine::HeapLedger& heap = Pc().heap;
  if (generation == heap.generation) {
    heap.in_use -= size;
    --heap.live_blocks;
  }
  delete[] p;
}

HeapBlock GetMem(Word bytes) {
  machine::HeapLedger& heap = Pc().heap;
  if (heap.in_use + bytes > heap.limit) machine::RunError(203, "heap overflow");
  heap.in_use += bytes;
  ++heap.live_blocks;
  ++heap.takes;
  HeapBlock block;
  block.data_ = {std::make_unique<Byte[]>(bytes).release(),
                 HeapBlock::Release{heap.generation, bytes}};
  block.size_ = bytes;
  return block;
}

void Halt(int exit_code) { throw machine::ProgramEnd{{exit_code, {}}}; }
