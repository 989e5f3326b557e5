// The terminal key decoder: control characters, ESC sequences (CSI, SS3),
// Alt as an ESC prefix or a Meta byte, and UTF-8 text.
#include "platform/host/terminal/key_decoder.h"

#include <optional>

#include "platform/host/cp437.h"
#include "platform/host/pc_keys.h"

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

std::optional<PcKey> CursorKeyByFinal(char final) {
  switch (final) {
    case 'A': return NamedKey(Named::Up);
    case 'B': return NamedKey(Named::Down);
    case 'C': return NamedKey(Named::Right);
    case 'D': return NamedKey(Named::Left);
    case 'H': return NamedKey(Named::Home);
    case 'F': return NamedKey(Named::End);
    default: return std::nullopt;
  }
}

std::optional<PcKey> TildeKey(int code) {
  switch (code) {
    case 1:
    case 7: return NamedKey(Named::Home);
    case 2: return NamedKey(Named::Insert);
    case 3: return NamedKey(Named::Delete);
    case 4:
    case 8: return NamedKey(Named::End);
    case 5: return NamedKey(Named::PageUp);
    case 6: return NamedKey(Named::PageDown);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return FunctionKey(code - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return FunctionKey(code - 11);
    case 23:
    case 24: return FunctionKey(code - 12);
    default: return std::nullopt;
  }
}

// ESC [ ...: parameters, intermediates and a final byte. Only unmodified keys
// are known; anything else (modified keys, paste markers, mouse reports) is
// dropped whole.
Step DecodeCsi(std::string_view s, bool at_timeout) {
  // s starts with ESC [
  if (s.size() == 2) return at_timeout ? Used(2, KeyInput(*AltKey('['))) : Incomplete();
  if (s[2] == 'M') {  // an X10 mouse report: three raw bytes follow
    if (s.size() < 6) return at_timeout ? Used(s.size()) : Incomplete();
    return Used(6);
  }
  if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return at_timeout ? Used(s.size()) : Incomplete();
    const char f = s[3];
    if (f >= 'A' && f <= 'E') return Used(4, KeyInput(*FunctionKey(f - 'A' + 1)));
    return Used(4);
  }
  std::size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  const std::string_view params = s.substr(2, i - 2);
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i == s.size()) return at_timeout ? Used(s.size()) : Incomplete();
  const char final = s[i];
  if (final < 0x40 || final > 0x7E) return Used(i);  // malformed: drop what came before
  const std::size_t used = i + 1;
  const bool plain = params.find_first_not_of("0123456789") == std::string_view::npos;
  if (!plain) return Used(used);
  if (final == '~') {
    int code = 0;
    for (const char c : params) code = code * 10 + (c - '0');
    if (params.empty() || params.size() > 3) return Used(used);
    if (const auto key = TildeKey(code)) return Used(used, KeyInput(*key));
    return Used(used);
  }
  if (params.empty() || params == "1") {
    if (const auto key = CursorKeyByFinal(final)) return Used(used, KeyInput(*key));
  }
  return Used(used);
}

// ESC O x: the application-mode cursor keys and F1-F4.
Step DecodeSs3(std::string_view s, bool at_timeout) {
  if (s.size() == 2) return at_timeout ? Used(2, KeyInput(*AltKey('o'))) : Incomplete();
  const char f = s[2];
  if (f >= 'P' && f <= 'S') return Used(3, KeyInput(*FunctionKey(f - 'P' + 1)));
  if (const auto key = CursorKeyByFinal(f)) return Used(3, KeyInput(*key));
  return Used(3);
}

Step DecodeEscape(std::string_view s, bool at_timeout) {
  if (s.size() == 1) return at_timeout ? Used(1, KeyInput(kEscKey)) : Incomplete();
  const char next = s[1];
  if (next == '[') return DecodeCsi(s, at_timeout);
  if (next == 'O') return DecodeSs3(s, at_timeout);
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
Step DecodeHigh(std::string_view s, bool at_timeout) {
  const auto lead = Byte(s[0]);
  const std::size_t length = (lead >> 5) == 0x6    ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  const auto meta = [&] {
    const auto alt = AltKey(char(lead & 0x7F));
    return alt ? Used(1, KeyInput(*alt)) : Used(1);
  };
  if (length == 0) return meta();
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= s.size()) return at_timeout ? meta() : Incomplete();
    if ((Byte(s[k]) & 0xC0) != 0x80) return meta();
  }
  const std::optional<std::string> text = Cp437FromUtf8(s.substr(0, length));
  if (text && text->size() == 1 && (*text)[0] != '?')
    return Used(length, KeyInput({Byte((*text)[0]), 0}));
  return Used(length);
}

Step DecodeOne(std::string_view s, bool at_timeout) {
  const auto c = Byte(s[0]);
  if (c == kEsc) return DecodeEscape(s, at_timeout);
  if (c < 0x20 || c == 0x7F) return Used(1, ControlInput(c));
  if (c < 0x80) return Used(1, KeyInput(*TypedKey(char(c))));
  return DecodeHigh(s, at_timeout);
}

}  // namespace

void KeyDecoder::Decode(bool at_timeout, std::vector<TerminalInput>& out) {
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
    const Step step = DecodeOne(std::string_view(pending_).substr(at), at_timeout);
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
  Decode(false, out);
  if (!pending_.empty() && (!was_pending || out.size() > 0)) pending_since_ms_ = now_ms;
  return out;
}

std::vector<TerminalInput> KeyDecoder::Expire(std::int64_t now_ms) {
  std::vector<TerminalInput> out;
  if (pending_.empty() || now_ms < Deadline()) return out;
  // Only the held-back head waited out its time; what follows decodes afresh.
  Decode(true, out);
  return out;
}

}  // namespace host
