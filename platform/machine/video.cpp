// BIOS video services: cursor shape, cursor read, palette registers, blink.
#include "platform/machine/video.h"

#include "platform/machine/memory.h"

namespace machine {

void VideoService(Memory& memory, Adapter& adapter, Registers& regs) {
  switch (regs.AH()) {
    case 0x01: memory.WriteWord(kBiosDataSegment, kCursorShapeOffset, regs.CX); return;
    case 0x03:
      regs.CX = memory.ReadWord(kBiosDataSegment, kCursorShapeOffset);
      regs.SetDL(memory.Read(kBiosDataSegment, kCursorPlaceOffset));
      regs.SetDH(memory.Read(kBiosDataSegment, kCursorPlaceOffset + 1));
      return;
    case 0x10:
      if (regs.AL() == 0x00 && regs.BL() < adapter.palette.size()) {
        adapter.palette[regs.BL()] = Byte(regs.BH() & 0x3F);
      } else if (regs.AL() == 0x03) {
        adapter.blink = regs.BL() != 0;
      }
      return;
    default: return;
  }
}

}  // namespace machine
