// Booting the virtual PC and running a program on it.
#include "platform/machine/machine.h"

#include <stdexcept>

namespace machine {

namespace {

Machine pc;
Host* host = nullptr;

// Attaches the host for the length of one run, whatever way the run ends.
class Attachment {
 public:
  explicit Attachment(Host& h) { host = &h; }
  // However the run ends, the speaker does not play on after it.
  ~Attachment() {
    SilenceSpeaker();
    host = nullptr;
  }
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;
};

void Boot(const BootConfig& config) {
  const unsigned generation = pc.heap.generation + 1;
  pc = Machine{};
  pc.heap.generation = generation;
  pc.heap.limit = config.heap_limit;
  pc.kind = config.adapter;
  pc.trace_ports = config.trace_ports;

  Memory& m = pc.memory;
  const bool mono = config.adapter == AdapterKind::Monochrome;
  // Bits 4-5 of the equipment byte name the initial video mode.
  m.Write(kBiosDataSegment, kEquipmentOffset, mono ? 0x31 : 0x21);
  m.Write(kBiosDataSegment, kVideoModeOffset, mono ? 7 : 3);
  m.WriteWord(kBiosDataSegment, kScreenColumnsOffset, kColumns);
  m.Write(kBiosDataSegment, kScreenRowsOffset, kRows - 1);
  m.WriteWord(kBiosDataSegment, kCursorShapeOffset, mono ? 0x0B0C : 0x0607);

  const Word segment = pc.VideoSegment();
  for (int row = 0; row < kRows; ++row) {
    const std::string empty;
    const std::string& line =
        row < int(config.user_screen.size()) ? config.user_screen[std::size_t(row)] : empty;
    for (int col = 0; col < kColumns; ++col) {
      const Byte ch = col < int(line.size()) ? Byte(line[std::size_t(col)]) : Byte(' ');
      m.WriteWord(segment, CellOffset(col, row), Word(ch | (config.user_attr << 8)));
    }
  }
  m.Write(kBiosDataSegment, kCursorPlaceOffset, Byte(config.cursor_col - 1));
  m.Write(kBiosDataSegment, kCursorPlaceOffset + 1, Byte(config.cursor_row - 1));
  // The user's screen as booted is not the program's writing.
  m.RecordScreenWrites(segment);
}

}  // namespace

Machine& Pc() { return pc; }

Host& AttachedHost() {
  if (host == nullptr) throw std::logic_error("no host is attached to the virtual PC");
  return *host;
}

ProgramExit RunProgram(Host& h, const BootConfig& config, const std::function<void()>& program) {
  Boot(config);
  Attachment attachment(h);
  try {
    StartConsole();
    program();
    return ProgramExit{};
  } catch (const ProgramEnd& end) {
    return end.exit;
  }
}

void SpeakerSettled() {
  if (pc.speaker_hold > 0) return;
  const std::uint32_t divisor = pc.speaker.Playing();
  if (divisor == pc.reported_divisor) return;
  pc.reported_divisor = divisor;
  if (host != nullptr) host->SpeakerChanged(SpeakerEvent{host->Now(), divisor});
}

void SilenceSpeaker() {
  pc.speaker.WriteGate(Byte(pc.speaker.Gate() & ~0x03));
  SpeakerSettled();
}

}  // namespace machine
