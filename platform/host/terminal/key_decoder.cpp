// The terminal key decoder: control characters, ESC sequences (CSI, SS3),
// Alt as an ESC prefix or a Meta byte, and UTF-8 text.
#include "platform/host/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/host/core/cp437.h"
#include "platform/host/core/pc_keys.h"
#include "platform/host/core/utf8.h"

namespace host {

namespace {

using Kind = TerminalInput::Kind;

constexpr char kEsc = 0x1B;

TerminalInput KeyInput(PcKey key) { return {Kind::Key, key}; }

// How many bytes of input were used and what they meant; Incomplete when the
// bytes so far may still become a sequence.
struct Step {
  enum class Result { Done, Incomplete } result = Result::Done;
  std::size_t used = 0;
  std::optional<TerminalInput> input;
};

Step Incomplete() { return {Step::Result::Incomplete, 0, std::nullopt}; }
Step Used(std::size_t n, std::optional<TerminalInput> input = std::nullopt) {
  return {Step::Result::Done, n, input};
}

// The numbers of a sequence, each at most kMaxParam; a sequence with more of
// them, a larger one or anything but digits and ';' is nobody's key.
constexpr int kMaxParam = 9999;
constexpr std::size_t kMaxParams = 4;

struct Params {
  std::array<int, kMaxParams> values{};  // an empty field is 0
  std::size_t count = 0;
};

std::optional<Params> ParseParams(std::string_view text) {
  Params params;
  if (text.empty()) return params;
  params.count = 1;
  for (const char c : text) {
    if (c == ';') {
      if (params.count == kMaxParams) return std::nullopt;
      ++params.count;
    } else if (c >= '0' && c <= '9') {
      int& value = params.values[params.count - 1];
      value = value * 10 + (c - '0');
      if (value > kMaxParam) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return params;
}

// The xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8. Meta
// is the terminal's other name for Alt.
std::optional<Modifier> XtermModifier(int param) {
  if (param < 1 || param > 16) return std::nullopt;
  const int bits = param - 1;
  if (bits & (2 | 8)) return Modifier::Alt;
  if (bits & 4) return Modifier::Ctrl;
  if (bits & 1) return Modifier::Shift;
  return Modifier::None;
}

// The stronger of two shift states, as the BIOS chooses.
Modifier Combined(Modifier a, Modifier b) { return std::max(a, b); }

// The modifier of "ESC [ 1 ; m x" and "ESC O m x" forms: no numbers, a lone
// 1 or m, or 1 and m.
std::optional<Modifier> LetterKeyModifier(const Params& params) {
  if (params.count == 0) return Modifier::None;
  if (params.count == 1) {
    return params.values[0] <= 1 ? Modifier::None : XtermModifier(params.values[0]);
  }
  if (params.count == 2 && params.values[0] <= 1) return XtermModifier(params.values[1]);
  return std::nullopt;
}

// The keys a final letter names in both CSI and SS3 forms.
std::optional<Named> KeyByFinal(char final) {
  switch (final) {
    case 'A': return Named::Up;
    case 'B': return Named::Down;
    case 'C': return Named::Right;
    case 'D': return Named::Left;
    case 'H': return Named::Home;
    case 'F': return Named::End;
    case 'E': return Named::Center;
    case 'P': return Named::F1;
    case 'Q': return Named::F2;
    case 'R': return Named::F3;
    case 'S': return Named::F4;
    default: return std::nullopt;
  }
}

// rxvt's shifted arrows (ESC [ a..d) and Ctrl arrows (ESC O a..d).
std::optional<Named> RxvtArrow(char final) {
  switch (final) {
    case 'a': return Named::Up;
    case 'b': return Named::Down;
    case 'c': return Named::Right;
    case 'd': return Named::Left;
    default: return std::nullopt;
  }
}

// The key and any Shift a "ESC [ n ~" code stands for. Codes 25 to 34 are
// F13 to F20, which the Linux console and rxvt send for Shift+F3..F10.
std::optional<std::pair<Named, Modifier>> TildeKey(int code) {
  const auto plain = [](Named key) { return std::pair{key, Modifier::None}; };
  const auto fkey = [](int n, Modifier m = Modifier::None) {
    return std::pair{Named(int(Named::F1) + n - 1), m};
  };
  switch (code) {
    case 1:
    case 7: return plain(Named::Home);
    case 2: return plain(Named::Insert);
    case 3: return plain(Named::Delete);
    case 4:
    case 8: return plain(Named::End);
    case 5: return plain(Named::PageUp);
    case 6: return plain(Named::PageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return fkey(code - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return fkey(code - 11);
    case 23:
    case 24: return fkey(code - 12);
    case 25:
    case 26: return fkey(code - 22, Modifier::Shift);
    case 28:
    case 29: return fkey(code - 23, Modifier::Shift);
    case 31:
    case 32:
    case 33:
    case 34: return fkey(code - 24, Modifier::Shift);
    default: return std::nullopt;
  }
}

// "ESC [ n ; m ~" (xterm) and rxvt's finals $ (Shift), ^ (Ctrl), @ (Ctrl+Shift).
std::optional<PcKey> DecodeTilde(const Params& params, char final) {
  if (params.count == 0 || params.count > 2) return std::nullopt;
  const auto key = TildeKey(params.values[0]);
  if (!key) return std::nullopt;
  Modifier modifier = key->second;
  if (params.count == 2) {
    const auto given = XtermModifier(params.values[1]);
    if (!given) return std::nullopt;
    modifier = Combined(modifier, *given);
  }
  if (final == '$') modifier = Combined(modifier, Modifier::Shift);
  if (final == '^' || final == '@') modifier = Combined(modifier, Modifier::Ctrl);
  return NamedKey(key->first, modifier);
}

std::optional<PcKey> DecodeCsiKey(const Params& params, char final) {
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    return DecodeTilde(params, final);
  }
  const auto modifier = LetterKeyModifier(params);
  if (!modifier) return std::nullopt;
  if (final == 'Z') return NamedKey(Named::Tab, Combined(*modifier, Modifier::Shift));
  if (const auto key = KeyByFinal(final)) return NamedKey(*key, *modifier);
  if (params.count == 0) {
    if (const auto key = RxvtArrow(final)) return NamedKey(*key, Modifier::Shift);
  }
  return std::nullopt;
}

// ESC [ ...: parameters, intermediates and a final byte. What names no key
// (paste markers, mouse and other reports) is dropped whole.
Step DecodeCsi(std::string_view s, Held held) {
  // s starts with ESC [
  if (s.size() == 2) return held == Held::TimedOut ? Used(2, KeyInput(*AltKey('['))) : Incomplete();
  if (s[2] == 'M') {  // an X10 mouse report: three raw bytes follow
    if (s.size() < 6) return held == Held::TimedOut ? Used(s.size()) : Incomplete();
    return Used(6);
  }
  if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return held == Held::TimedOut ? Used(s.size()) : Incomplete();
    const char f = s[3];
    if (f >= 'A' && f <= 'E') return Used(4, KeyInput(*FunctionKey(f - 'A' + 1)));
    return Used(4);
  }
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  const auto params = ParseParams(s.substr(2, i - 2));
  // rxvt's Shift form ends in $, an intermediate byte by its value.
  if (i < s.size() && s[i] == '$' && i > 2) {
    if (!params) return Used(i + 1);
    if (const auto key = DecodeTilde(*params, '$')) return Used(i + 1, KeyInput(*key));
    return Used(i + 1);
  }
  const std::size_t intermediates = i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) return held == Held::TimedOut ? Used(s.size()) : Incomplete();
  const char final = s[i];
  if (final < 0x40 || final > 0x7E) return Used(i);  // malformed: drop what came before
  const std::size_t used = i + 1;
  if (!params || i != intermediates) return Used(used);
  if (const auto key = DecodeCsiKey(*params, final)) return Used(used, KeyInput(*key));
  return Used(used);
}

// The application keypad's keys by their SS3 final.
std::optional<PcKey> KeypadKey(char final, Modifier modifier) {
  if (final >= 'p' && final <= 'y') {
    return NamedKey(Named(int(Named::Keypad0) + (final - 'p')), modifier);
  }
  switch (final) {
    case 'j': return NamedKey(Named::KeypadStar, modifier);
    case 'k': return NamedKey(Named::KeypadPlus, modifier);
    case 'm': return NamedKey(Named::KeypadMinus, modifier);
    case 'n': return NamedKey(Named::KeypadPoint, modifier);
    case 'o': return NamedKey(Named::KeypadSlash, modifier);
    case 'M': return NamedKey(Named::KeypadEnter, modifier);
    // The PC's keypad has no comma and no equals sign: the main block's keys.
    case 'l': return TypedKey(',');
    case 'X': return TypedKey('=');
    default: return std::nullopt;
  }
}

std::optional<PcKey> DecodeSs3Key(const Params& params, char final) {
  const auto modifier = LetterKeyModifier(params);
  if (!modifier) return std::nullopt;
  if (const auto key = KeyByFinal(final)) return NamedKey(*key, *modifier);
  if (const auto key = KeypadKey(final, *modifier)) return key;
  if (params.count == 0) {
    if (const auto key = RxvtArrow(final)) return NamedKey(*key, Modifier::Ctrl);
  }
  return std::nullopt;
}

// ESC O x: the application-mode cursor keys, F1-F4 and the keypad, some
// terminals putting a modifier before x (ESC O 5 A or ESC O 1 ; 5 A).
Step DecodeSs3(std::string_view s, Held held) {
  if (s.size() == 2) return held == Held::TimedOut ? Used(2, KeyInput(*AltKey('o'))) : Incomplete();
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  if (i == s.size()) return held == Held::TimedOut ? Used(s.size()) : Incomplete();
  const char final = s[i];
  if (final < 0x40 || final > 0x7E) {
    // ESC O before a control or a byte of 80h or more: Alt+O, then that byte.
    if (i == 2) return Used(2, KeyInput(*AltKey('o')));
    return Used(i);
  }
  const auto params = ParseParams(s.substr(2, i - 2));
  if (!params) return Used(i + 1);
  if (const auto key = DecodeSs3Key(*params, final)) return Used(i + 1, KeyInput(*key));
  return Used(i + 1);
}

Step DecodeEscape(std::string_view s, Held held) {
  if (s.size() == 1) return held == Held::TimedOut ? Used(1, KeyInput(kEscKey)) : Incomplete();
  const char next = s[1];
  if (next == '[') return DecodeCsi(s, held);
  if (next == 'O') return DecodeSs3(s, held);
  if (const auto alt = AltKey(next)) return Used(2, KeyInput(*alt));
  // ESC before anything else is a key of its own; the next byte starts afresh.
  return Used(1, KeyInput(kEscKey));
}

TerminalInput ControlInput(Byte c) {
  switch (c) {
    case 0x03: return {Kind::Break, {}};
    case 0x1A: return {Kind::Suspend, {}};
    case '\r': return KeyInput(kEnterKey);
    case '\n': return KeyInput({'\n', 0x1C});
    case '\t': return KeyInput(kTabKey);
    case 0x08:
    case 0x7F: return KeyInput(kBackspaceKey);
    case 0x00: return KeyInput({0, 0x03});
    case 0x1C: return KeyInput({0x1C, 0x2B});
    case 0x1D: return KeyInput({0x1D, 0x1B});
    case 0x1E: return KeyInput({0x1E, 0x07});
    case 0x1F: return KeyInput({0x1F, 0x0C});
    default:  // Ctrl with a letter: the letter's key
      return KeyInput({c, TypedKey(char('a' + c - 1))->scan});
  }
}

// A byte of 80h or more: UTF-8 text, or the Meta form of Alt when it is not.
Step DecodeHigh(std::string_view s, Held held) {
  const auto meta = [&] {
    const auto alt = AltKey(char(Byte(s[0]) & 0x7F));
    return alt ? Used(1, KeyInput(*alt)) : Used(1);
  };
  const Utf8Step step = DecodeUtf8(s);
  switch (step.result) {
    case Utf8Step::Result::Invalid: return meta();
    case Utf8Step::Result::Incomplete: return held == Held::TimedOut ? meta() : Incomplete();
    case Utf8Step::Result::Char: break;
  }
  // A character the PC cannot type still is a key press: it arrives as '?'.
  if (const auto ch = Cp437TypedFromCodePoint(step.code))
    return Used(step.length, KeyInput({*ch, 0}));
  return Used(step.length, KeyInput(*TypedKey('?')));
}

Step DecodeOne(std::string_view s, Held held) {
  const auto c = Byte(s[0]);
  if (c == kEsc) return DecodeEscape(s, held);
  if (c < 0x20 || c == 0x7F) return Used(1, ControlInput(c));
  if (c < 0x80) return Used(1, KeyInput(*TypedKey(char(c))));
  return DecodeHigh(s, held);
}

}  // namespace

void KeyDecoder::Decode(Held held, std::vector<TerminalInput>& out) {
  std::size_t at = 0;
  // The rest of a sequence too long to hold is dropped as it comes.
  while (skipping_ && at < pending_.size()) {
    const auto c = Byte(pending_[at]);
    if (c >= 0x20 && c <= 0x3F) {
      ++at;
    } else {
      if (c >= 0x40 && c <= 0x7E) ++at;
      skipping_ = false;
    }
  }
  while (at < pending_.size()) {
    const Step step = DecodeOne(std::string_view(pending_).substr(at), held);
    if (step.result == Step::Result::Incomplete) {
      if (pending_.size() - at > kLongestSequence) {
        at = pending_.size();
        skipping_ = true;
      }
      break;
    }
    if (step.input) out.push_back(*step.input);
    at += step.used;
  }
  pending_.erase(0, at);
}

std::vector<TerminalInput> KeyDecoder::Feed(std::span<const char> bytes, std::int64_t now_ms) {
  std::vector<TerminalInput> out;
  const bool was_pending = !pending_.empty();
  pending_.append(bytes.data(), bytes.size());
  Decode(Held::MayGoOn, out);
  if (!pending_.empty() && (!was_pending || out.size() > 0)) pending_since_ms_ = now_ms;
  return out;
}

std::vector<TerminalInput> KeyDecoder::Expire(std::int64_t now_ms) {
  std::vector<TerminalInput> out;
  if (pending_.empty() || now_ms < Deadline()) return out;
  // Only the held-back head waited out its time; what follows decodes afresh.
  Decode(Held::TimedOut, out);
  return out;
}

}  // namespace host
