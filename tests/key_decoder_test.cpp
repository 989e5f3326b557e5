// The terminal's bytes as PC keys.
#include "platform/host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::KeyDecoder;
using host::TerminalInput;
using Kind = TerminalInput::Kind;

// A key pairs a character code with a scan code. When `ch` is 0 there is no character and `scan`
// alone names the key, so K(0, 0x48) is the up arrow, while K('a', 0x1E) is a typed letter.
TerminalInput K(Byte ch, Byte scan) { return {Kind::Key, {ch, scan}}; }
// Break and Suspend carry no key: the braces leave that part zeroed, and Show never prints it for
// these two kinds.
const TerminalInput kBreak{Kind::Break, {}};
const TerminalInput kSuspend{Kind::Suspend, {}};

// Turns a list of inputs into one string, so two lists compare as text and a failure prints both
// in readable form. Order and count are part of the string: a missing, extra or swapped key makes
// the comparison fail.
std::string Show(const std::vector<TerminalInput>& inputs) {
  std::string s;
  for (const auto& i : inputs) {
    // There is no default branch, so a kind added to the enum needs its own case here; without one
    // it would leave no trace in the string and a mismatch could pass.
    switch (i.kind) {
      case Kind::Break: s.append("[break]"); break;
      case Kind::Suspend: s.append("[suspend]"); break;
      case Kind::Key:
        s.push_back('(');
        // Both codes print as decimal numbers, so the up arrow, written K(0, 0x48) in the tables,
        // shows as (0,72) in a failure.
        s.append(std::to_string(i.key.ch));
        s.push_back(',');
        s.append(std::to_string(i.key.scan));
        s.push_back(')');
        break;
    }
  }
  return s;
}

// One row for either table test. The timing in the field notes is that of the Table test;
// ModifiedAndKeypadKeys feeds at time 0 throughout and never lets the timeout pass.
struct Case {
  std::string name;
  std::vector<std::string> chunks;  // fed 10 ms apart
  std::vector<TerminalInput> keys;  // after the ESC timeout has passed
};

TEST(KeyDecoder, Table) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x1b" directly followed by 1 in the same literal would be read as one oversized number, not
  // as ESC and a digit.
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
      {"utf-8 text outside code page 437 is a '?' key",
       {"\xe2\x82\xacq"},
       {K('?', 0x35), K('q', 0x10)}},
      {"malformed utf-8: each byte is the Meta form of Alt, or nothing",
       {"\xc0\xaf"          // overlong '/'
        "\xed\xa0\x80"      // a surrogate
        "\xf4\x90\x80\x80"  // above U+10FFFF
        "\x80"},
       {K(0, 0x03), K(0, 0x35), K(0, 0x32), K(0, 0x14)}},
      {"a number that overflows is dropped",
       {"\x1b[99999999999~\x1b[1;99999999999Az"},
       {K('z', 0x2C)}},
  };
  for (const Case& c : cases) {
    // A fresh decoder for each row, so an unfinished sequence in one row can't change the keys of
    // the next.
    KeyDecoder decoder;
    std::vector<TerminalInput> got;
    // The clock is just a number handed to the decoder, in milliseconds, so no test has to sleep.
    std::int64_t now = 0;
    for (const std::string& chunk : c.chunks) {
      // Feed returns only the keys this chunk completes. With the chunks ESC, "[" and "A" at 0, 10
      // and 20, the first two add nothing and the third gives the one arrow.
      const auto keys = decoder.Feed(chunk, now);
      got.insert(got.end(), keys.begin(), keys.end());
      now += 10;
    }
    // `now` is already 10 past the last chunk, so this time lies beyond any deadline that chunk
    // could have set. It brings out the keys only silence can settle, such as a lone ESC or Alt+[.
    const auto late = decoder.Expire(now + KeyDecoder::kEscTimeoutMs);
    got.insert(got.end(), late.begin(), late.end());
    // Keys from Feed and from Expire are joined before comparing, so this table doesn't say which
    // call gave a key; EscWaitsForItsTimeout checks that.
    EXPECT_EQ(Show(got), Show(c.keys)) << c.name;
    EXPECT_FALSE(decoder.Pending()) << c.name;
  }
}

// Modified and keypad keys: every one reaches the program as the PC's code.
TEST(KeyDecoder, ModifiedAndKeypadKeys) {
  // The modifier number in a sequence is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So
  // 5 is Ctrl, and 7 is 1+2+4, Alt with Ctrl, which gives Alt+F1 (0x68) because Alt wins. 9 is
  // Meta alone and counts as Alt; 17 needs a bit beyond Meta, so that sequence gives no key.
  const Case cases[] = {
      {"shift+tab", {"\x1b[Z"}, {K(0, 0x0F)}},
      {"ctrl+tab and alt+tab in the xterm form", {"\x1b[1;5Z\x1b[1;3Z"}, {K(0, 0x94), K(0, 0xA5)}},
      {"shift, ctrl, alt with F1 (CSI)",
       {"\x1b[1;2P\x1b[1;5P\x1b[1;3P"},
       {K(0, 0x54), K(0, 0x5E), K(0, 0x68)}},
      {"F1 with a modifier in the SS3 form",
       {"\x1bO2P\x1bO5S\x1bO1;3Q"},
       {K(0, 0x54), K(0, 0x61), K(0, 0x69)}},
      {"shift, ctrl, alt with F5 and F10",
       {"\x1b[15;2~\x1b[15;5~\x1b[15;3~\x1b[21;2~\x1b[21;5~\x1b[21;3~"},
       {K(0, 0x58), K(0, 0x62), K(0, 0x6C), K(0, 0x5D), K(0, 0x67), K(0, 0x71)}},
      {"shift, ctrl, alt with F11 and F12",
       {"\x1b[23;2~\x1b[23;5~\x1b[23;3~\x1b[24;2~\x1b[24;5~\x1b[24;3~"},
       {K(0, 0x87), K(0, 0x89), K(0, 0x8B), K(0, 0x88), K(0, 0x8A), K(0, 0x8C)}},
      {"ctrl with the arrows",
       {"\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D"},
       {K(0, 0x8D), K(0, 0x91), K(0, 0x74), K(0, 0x73)}},
      {"alt with the arrows", {"\x1b[1;3A\x1b[1;3D"}, {K(0, 0x98), K(0, 0x9B)}},
      {"shift with an arrow is the arrow", {"\x1b[1;2A"}, {K(0, 0x48)}},
      {"ctrl with home, end and the editing keys",
       {"\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~\x1b[2;5~\x1b[3;5~"},
       {K(0, 0x77), K(0, 0x75), K(0, 0x84), K(0, 0x76), K(0, 0x92), K(0, 0x93)}},
      {"alt with the editing keys",
       {"\x1b[2;3~\x1b[3;3~\x1b[6;3~"},
       {K(0, 0xA2), K(0, 0xA3), K(0, 0xA1)}},
      {"combinations: alt wins over ctrl, ctrl over shift; meta is alt",
       {"\x1b[1;7P\x1b[1;6P\x1b[1;8A\x1b[1;9A\x1b[1;4P"},
       {K(0, 0x68), K(0, 0x5E), K(0, 0x98), K(0, 0x98), K(0, 0x68)}},
      {"ctrl with an arrow in the SS3 form", {"\x1bO5A"}, {K(0, 0x8D)}},
      {"rxvt's shifted and ctrl forms",
       {"\x1b[a\x1bOd\x1b[3$\x1b[5^\x1b[11^"},
       {K(0, 0x48), K(0, 0x73), K(0, 0x53), K(0, 0x84), K(0, 0x5E)}},
      {"F13-F20 are shift+F3-F10", {"\x1b[25~\x1b[34~"}, {K(0, 0x56), K(0, 0x5D)}},
      {"keypad 5 with NumLock off",
       {"\x1b[E\x1bOE\x1b[1;5E"},
       {K(0, 0x4C), K(0, 0x4C), K(0, 0x8F)}},
      {"keypad digits in application mode",
       {"\x1bOp\x1bOq\x1bOu\x1bOy"},
       {K('0', 0x52), K('1', 0x4F), K('5', 0x4C), K('9', 0x49)}},
      {"keypad operators, point and enter",
       {"\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo\x1bOM"},
       {K('*', 0x37), K('+', 0x4E), K('-', 0x4A), K('.', 0x53), K('/', 0x35), K(13, 0x1C)}},
      {"keypad comma and equals: the main block's keys",
       {"\x1bOl\x1bOX"},
       {K(',', 0x33), K('=', 0x0D)}},
      {"ctrl and alt with keypad enter", {"\x1bO5M\x1bO3M"}, {K(10, 0x1C), K(0, 0xA6)}},
      {"a modifier past meta, or a third number, names no key",
       {"\x1b[1;17A\x1b[1;5;1A\x1b[2;2;2~a"},
       {K('a', 0x1E)}},
      {"ESC O before a control is alt+o", {"\x1bO\r"}, {K(0, 0x18), K(13, 0x1C)}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<TerminalInput> got;
    for (const std::string& chunk : c.chunks) {
      // Time stands still and Expire is never called, so a key the decoder held back for the
      // timeout would be missing from `got`.
      const auto keys = decoder.Feed(chunk, 0);
      got.insert(got.end(), keys.begin(), keys.end());
    }
    // Each of these is whole without waiting for the ESC timeout.
    EXPECT_FALSE(decoder.Pending()) << c.name;
    EXPECT_EQ(Show(got), Show(c.keys)) << c.name;
  }
}

// Code page 437 draws its control codes as glyphs (27 as ←, 13 as ♪, 8 as
// ◘), but a glyph typed or pasted is text: it never acts as the control,
// and arrives as '?' as any character the code page lacks.
TEST(KeyDecoder, GlyphsOfControlCodesAreNeverControls) {
  // Each glyph is several bytes of UTF-8, so this file has to stay saved in that encoding.
  const std::string glyphs[] = {
      "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘",  // 1-8
      "○", "◙", "♂", "♀", "♪", "♫", "☼", "►",  // 9-16
      "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑",  // 17-24
      "↓", "→", "←", "∟", "↔", "▲", "▼",       // 25-31
      "⌂",                                     // 127
  };
  const TerminalInput question = K('?', 0x35);
  // Gathers all the glyphs into a single bracketed paste, to check pasted text as well as typed;
  // the markers around it give no keys of their own.
  std::string pasted = "\x1b[200~";
  for (const std::string& glyph : glyphs) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(decoder.Feed(glyph, 0)), Show({question})) << "typed " << glyph;
    EXPECT_FALSE(decoder.Pending()) << "typed " << glyph;
    pasted += glyph;
  }
  pasted += "\x1b[201~";
  KeyDecoder decoder;
  // One question-mark key for each glyph and nothing for the markers: "(63,53)" 32 times over.
  EXPECT_EQ(Show(decoder.Feed(pasted, 0)), Show(std::vector(std::size(glyphs), question)))
      << "pasted";
}

// Uses one decoder throughout, so the second half also shows that an expired ESC leaves nothing
// behind to disturb the next sequence.
TEST(KeyDecoder, EscWaitsForItsTimeout) {
  KeyDecoder decoder;
  // A lone ESC gives nothing yet, since it may be the start of a sequence.
  EXPECT_TRUE(decoder.Feed(std::string_view("\x1b"), 100).empty());
  EXPECT_TRUE(decoder.Pending());
  // The deadline is a point in time on the caller's clock, not a remaining duration.
  EXPECT_EQ(decoder.Deadline(), 100 + KeyDecoder::kEscTimeoutMs);
  // One millisecond early gives nothing, and the deadline itself already counts as expired.
  // Together with the next check this fixes the timeout at 40 ms, so a change to kEscTimeoutMs
  // means changing these literal times too.
  EXPECT_TRUE(decoder.Expire(139).empty());
  EXPECT_EQ(Show(decoder.Expire(140)), Show({K(27, 1)}));
  // Within the timeout the next byte makes it a sequence.
  EXPECT_TRUE(decoder.Feed(std::string_view("\x1b"), 200).empty());
  // 230 is before the new deadline of 240, so ESC, O and P join into F1 instead of an Esc key
  // followed by two letters.
  EXPECT_EQ(Show(decoder.Feed(std::string_view("OP"), 230)), Show({K(0, 0x3B)}));
}

}  // namespace
