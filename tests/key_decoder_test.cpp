// The terminal's bytes as PC keys.
#include "platform/host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::KeyDecoder;
using host::TerminalInput;
using Kind = TerminalInput::Kind;

TerminalInput K(Byte ch, Byte scan) { return {Kind::Key, {ch, scan}}; }
const TerminalInput kBreak{Kind::Break, {}};
const TerminalInput kSuspend{Kind::Suspend, {}};

std::string Show(const std::vector<TerminalInput>& inputs) {
  std::string s;
  for (const auto& i : inputs) {
    s += i.kind == Kind::Break ? "[break]"
         : i.kind == Kind::Suspend
             ? "[suspend]"
             : "(" + std::to_string(i.key.ch) + "," + std::to_string(i.key.scan) + ")";
  }
  return s;
}

struct Case {
  std::string name;
  std::vector<std::string> chunks;  // fed 10 ms apart
  std::vector<TerminalInput> keys;  // after the ESC timeout has passed
};

TEST(KeyDecoder, Table) {
  const Case cases[] = {
      {"printable",
       {"aZ1 ~"},
       {K('a', 0x1E), K('Z', 0x2C), K('1', 0x02), K(' ', 0x39), K('~', 0x29)}},
      {"enter, tab, backspace", {"\r\t\x7f\b"}, {K(13, 0x1C), K(9, 0x0F), K(8, 0x0E), K(8, 0x0E)}},
      {"ctrl with a letter", {"\x01\x1a\x03"}, {K(1, 0x1E), kSuspend, kBreak}},
      {"lone esc", {"\x1b"}, {K(27, 0x01)}},
      {"esc esc", {"\x1b\x1b"}, {K(27, 0x01), K(27, 0x01)}},
      {"alt+n acts as the PC's Alt+N", {"\x1bn"}, {K(0, 49)}},
      {"alt+shift+n", {"\x1bN"}, {K(0, 49)}},
      {"alt+digit",
       {"\x1b"
        "1\x1b"
        "0\x1b-"},
       {K(0, 0x78), K(0, 0x81), K(0, 0x82)}},
      {"alt+punctuation", {"\x1b,\x1b]\x1b;\x1b/"}, {K(0, 51), K(0, 27), K(0, 0x27), K(0, 0x35)}},
      {"alt+[ told by the timeout", {"\x1b["}, {K(0, 0x1A)}},
      {"alt+o told by the timeout", {"\x1bO"}, {K(0, 0x18)}},
      {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {K(0, 0x48), K(0, 0x50), K(0, 0x4D), K(0, 0x4B)}},
      {"application arrows", {"\x1bOA\x1bOD"}, {K(0, 0x48), K(0, 0x4B)}},
      {"home and end",
       {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1bOH"},
       {K(0, 0x47), K(0, 0x4F), K(0, 0x47), K(0, 0x4F), K(0, 0x47)}},
      {"editing keys",
       {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
       {K(0, 0x52), K(0, 0x53), K(0, 0x49), K(0, 0x51)}},
      {"F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {K(0, 0x3B), K(0, 0x3C), K(0, 0x3D), K(0, 0x3E)}},
      {"F1 and F5-F12",
       {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"},
       {K(0, 0x3B), K(0, 0x3F), K(0, 0x40), K(0, 0x44), K(0, 0x85), K(0, 0x86)}},
      {"linux console F1", {"\x1b[[A\x1b[[E"}, {K(0, 0x3B), K(0, 0x3F)}},
      {"shift+F5 dropped whole", {"\x1b[15;2~x"}, {K('x', 0x2D)}},
      {"ctrl+up dropped whole", {"\x1b[1;5Ay"}, {K('y', 0x15)}},
      {"bracketed paste markers dropped", {"\x1b[200~hi\x1b[201~"}, {K('h', 0x23), K('i', 0x17)}},
      {"X10 mouse report dropped", {"\x1b[M !!a"}, {K('a', 0x1E)}},
      {"SGR mouse report dropped", {"\x1b[<0;10;5Mb\x1b[<0;10;5m"}, {K('b', 0x30)}},
      {"unknown tilde code dropped", {"\x1b[99~c"}, {K('c', 0x2E)}},
      {"sequence split across reads", {"\x1b", "[", "A"}, {K(0, 0x48)}},
      {"esc then a sequence", {"\x1b\x1b[A"}, {K(27, 0x01), K(0, 0x48)}},
      {"a long sequence is dropped whole", {"\x1b[" + std::string(40, '1') + "za"}, {K('a', 0x1E)}},
      {"a runaway sequence is dropped as it comes",
       {"\x1b[" + std::string(50, '1'), std::string(50, '2'), std::string(50, '3') + "~b"},
       {K('b', 0x30)}},
      {"meta byte", {"\xee"}, {K(0, 49)}},
      {"utf-8 text in code page 437", {"\xc3\xa9", "\xe2\x94", "\x82"}, {K(0x82, 0), K(0xB3, 0)}},
      {"utf-8 text outside code page 437 dropped", {"\xe2\x82\xacq"}, {K('q', 0x10)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<TerminalInput> got;
    std::int64_t now = 0;
    for (const std::string& chunk : c.chunks) {
      const auto keys = decoder.Feed(chunk, now);
      got.insert(got.end(), keys.begin(), keys.end());
      now += 10;
    }
    const auto late = decoder.Expire(now + KeyDecoder::kEscTimeoutMs);
    got.insert(got.end(), late.begin(), late.end());
    EXPECT_EQ(Show(got), Show(c.keys)) << c.name;
    EXPECT_FALSE(decoder.Pending()) << c.name;
  }
}

TEST(KeyDecoder, EscWaitsForItsTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed(std::string_view("\x1b"), 100).empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Deadline(), 100 + KeyDecoder::kEscTimeoutMs);
  EXPECT_TRUE(decoder.Expire(139).empty());
  EXPECT_EQ(Show(decoder.Expire(140)), Show({K(27, 1)}));
  // Within the timeout the next byte makes it a sequence.
  EXPECT_TRUE(decoder.Feed(std::string_view("\x1b"), 200).empty());
  EXPECT_EQ(Show(decoder.Feed(std::string_view("OP"), 230)), Show({K(0, 0x3B)}));
}

}  // namespace
