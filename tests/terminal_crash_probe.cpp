// A program of its own for the terminal host, for the faults a signal sent
// from outside cannot stand for: an exception that reaches std::terminate
// and a stack overflow. Usage: terminal_crash_probe terminate|overflow OPTIONS
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/options/command_line.h"
#include "platform/host/terminal/terminal_host.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void Throw() { throw std::runtime_error("the probe's uncaught exception"); }
// Called through a pointer the compiler cannot see through, so that it
// neither warns nor proves the throw.
void (*volatile thrower)() = Throw;
void Unwinds() noexcept { thrower(); }

volatile int keep_going = 1;
int Deeper(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  if (keep_going == 0) return frame[0];
  return Deeper(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string_view fault = argv[1];
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  const auto parsed = host::ParseCommandLine(int(args.size()), args.data());
  if (!std::holds_alternative<host::Options>(parsed)) return 2;
  return host::RunInTerminal(std::get<host::Options>(parsed), [fault] {
    PutText("probe");
    WaitMs(20);  // drawn, so the terminal shows the program's screen
    if (fault == "terminate") Unwinds();
    if (fault == "overflow") Deeper(0);
  });
}
