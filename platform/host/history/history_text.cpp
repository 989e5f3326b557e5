// Drawing the history as text: columns padded by code points, charts in braille.
#include "platform/host/history/history_text.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "platform/host/core/messages.h"
#include "platform/host/core/utf8.h"
#include "platform/host/history/history_check_ups.h"

namespace host {

namespace {

// The chart's bar takes the ninth of these columns, so chart rows and the axis line pad to one
// less, while the line of dates indents by all nine. Changing it moves all three together.
constexpr int kLabelColumns = 9;  // "right 12" and a space

// The columns a character takes in a terminal: two for the wide ones (CJK,
// most emoji), none for a combining mark, as the C library's Unicode tables
// say whatever the user's locale.
int CharColumns(char32_t code) {
  // Made on the first call and kept for the life of the process. Where the system has no such
  // locale, each character is taken as one column wide.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (code < 0x7F) return 1;
  if (utf8 == locale_t(0)) return 1;
  // wcwidth answers by the calling thread's locale, so that is swapped for the one call and put
  // back. Unlike setlocale, uselocale leaves the other threads alone.
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(wchar_t(code));
  uselocale(before);
  // wcwidth gives -1 for what it cannot print. Taken as it is, that would shrink the sum in
  // Columns, so it counts as one.
  return width < 0 ? 1 : width;
}

// Columns a text takes (the texts here are escaped, so printable).
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8(text);
    // Bytes that do not decode to a character count one column a step, so the loop still moves on
    // through damaged text.
    columns += std::size_t(step.result == Utf8Step::Result::Char ? CharColumns(step.code) : 1);
    text.remove_prefix(step.length);
  }
  return columns;
}

std::string Padded(std::string text, std::size_t columns) {
  // Text already as wide as the column, or wider, comes back whole: nothing is cut here. The
  // comparison also keeps the unsigned subtraction from wrapping round.
  const std::size_t have = Columns(text);
  if (have < columns) text.append(columns - have, ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t columns) {
  const std::size_t have = Columns(text);
  return have < columns ? std::string(columns - have, ' ') + text : text;
}

// The text cut to the columns at a whole character, "..." marking the cut.
std::string CutTo(std::string_view text, std::size_t columns) {
  // Text that fits is returned before any room is set aside for the dots: seven columns hold
  // "speaker" whole.
  if (Columns(text) <= columns) return std::string(text);
  std::string out;
  std::size_t used = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8(text.substr(at));
    const std::size_t width = Columns(text.substr(at, step.length));
    // Three columns are held back for the dots. With 7 columns, "speakers" keeps four letters (3 +
    // 1 + 3 is 7) and stops at the fifth (4 + 1 + 3 is 8), giving "spea...". A wide character that
    // does not fit can leave the result a column short.
    if (used + width + 3 > columns) break;
    out.append(text.substr(at, step.length));
    at += step.length;
    used += width;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "...";
}

// The escaped text: a record's text must not act on the terminal, nor turn
// the table's line around (Escaped writes the bidirectional controls as
// escapes too).
std::string Printable(std::string_view text) { return Escaped(text); }

std::string Hz(int hz) { return std::to_string(hz) + " Hz"; }

// to_string writes the minus itself, so just the plus is added; zero carries no sign.
std::string SignedHz(int hz) { return (hz > 0 ? "+" : "") + std::to_string(hz) + " Hz"; }

// ------------------------------------------------------------ the chart

// Braille cells: each a 2 by 4 grid of dots.
class DotGrid {
 public:
  // bits_ is sized from across_ and down_, so those two must stay declared before it: members are
  // initialised in the order of their declaration.
  DotGrid(int cells_across, int cells_down)
      : across_(cells_across), down_(cells_down), bits_(std::size_t(across_ * down_), 0) {}
  int DotsAcross() const { return across_ * 2; }
  int DotsDown() const { return down_ * 4; }
  void Set(int x, int y) {
    // A dot outside the grid is dropped, so a line may run past the edge without writing outside
    // bits_.
    if (x < 0 || y < 0 || x >= DotsAcross() || y >= DotsDown()) return;
    // Indexed by the dot's column in its cell, then its row from the top. Unicode numbers the
    // upper three rows first and added the bottom row later, which is why 0x40 and 0x80 break the
    // sequence.
    static constexpr std::array<std::array<unsigned, 4>, 2> kBit{
        {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};
    // On a grid 60 cells across, the dot (3, 5) falls in cell 1 * 60 + 1 = 61, at column 1 and row
    // 1 of it: bit 0x10. The bits are or-ed in, so crossing lines share a cell.
    bits_[std::size_t((y / 4) * across_ + x / 2)] |= kBit[std::size_t(x % 2)][std::size_t(y % 4)];
  }
  // A straight line between two dots, both ends drawn.
  void Line(int x0, int y0, int x1, int y1) {
    // Bresenham's line in whole numbers. dy is kept negative, so that one error term serves every
    // slope and direction.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
      Set(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      // Taken once, before either step: both tests must see the same error, and when both hold the
      // line moves diagonally. From (0, 0) to (3, 1) the error starts at 2 and the dots are (0,
      // 0), (1, 0), (2, 1) and (3, 1).
      const int twice = 2 * err;
      if (twice >= dy) {
        err += dy;
        x0 += sx;
      }
      if (twice <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // A row of cells; an empty cell is a space.
  std::string Row(int row) const {
    std::string text;
    for (int col = 0; col < across_; ++col) {
      const unsigned bits = bits_[std::size_t(row * across_ + col)];
      // U+2800, the blank braille cell, is not a space, and ChartText could not trim it from the
      // end of a row.
      if (bits == 0) {
        text += ' ';
      } else {
        // The braille block is laid out so that a pattern's code is 0x2800 plus its dot bits; bits
        // 0x10 give U+2810.
        AppendUtf8(text, char32_t(0x2800 + bits));
      }
    }
    return text;
  }

 private:
  int across_, down_;
  std::vector<unsigned> bits_;
};

}  // namespace

LocalTime LocalTimeOf(std::chrono::sys_seconds time) {
  const std::time_t at = std::time_t(time.time_since_epoch().count());
  std::tm local{};
  // A moment the C library cannot convert is shown as UTC, with an offset of zero, rather than
  // failing.
  if (localtime_r(&at, &local) == nullptr) return {time, 0};
  return {time, int(local.tm_gmtoff)};
}

std::string LocalTimeText(std::chrono::sys_seconds time, TimeForm form) {
  const LocalTime local = LocalTimeOf(time);
  // The moment is moved by its local offset and then split as if it were UTC, which gives the
  // local date and clock. The offset is the one in force at that moment, so dates in summer and
  // winter may differ in it.
  const auto shifted = time + std::chrono::seconds(local.offset_seconds);
  // floor and not a plain cast: a cast rounds toward zero and would put a moment before 1970 on
  // the following day.
  const auto day = std::chrono::floor<std::chrono::days>(shifted);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{shifted - day};
  // The sign is kept apart from the size, so that division never meets a negative number: -12600
  // seconds are 210 minutes, written "-03:30".
  const int offset = std::abs(local.offset_seconds) / 60;
  const char sign = local.offset_seconds < 0 ? '-' : '+';
  char text[48];
  if (form == TimeForm::Iso) {
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d%c%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()), sign, offset / 60,
                  offset % 60);
  } else {
    // DateText, ClockText and OffsetText cut this form at its two spaces, and RunTable gives its
    // 23 characters a column of 25. A change to the form must go through all of these.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d %c%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), sign, offset / 60, offset % 60);
  }
  return text;
}

std::string DateTimeText(std::chrono::sys_seconds time) {
  return LocalTimeText(time, TimeForm::Table);
}

std::string DateText(std::chrono::sys_seconds time) {
  const std::string text = DateTimeText(time);
  return text.substr(0, text.find(' '));
}

std::string ClockText(std::chrono::sys_seconds time) {
  const std::string text = DateTimeText(time);
  return text.substr(text.find(' ') + 1, 5);
}

std::vector<std::string> TimeLabels(std::span<const std::chrono::sys_seconds> times) {
  const auto with_seconds = [](std::chrono::sys_seconds time) {
    // The seconds stand at characters 17 and 18 of the ISO form, after a date of ten characters,
    // the T and "09:46:".
    return DateText(time) + " " + ClockText(time) + ":" +
           LocalTimeText(time, TimeForm::Iso).substr(17, 2);
  };
  std::vector<std::string> labels;
  for (const int form : {0, 1, 2}) {
    labels.clear();
    for (const auto time : times) {
      labels.push_back(form == 0   ? DateText(time)
                       : form == 1 ? DateText(time) + " " + ClockText(time)
                                   : with_seconds(time));
    }
    // Sorted in a copy, which brings equal labels side by side for the test, while the labels
    // returned stay in the order of the times. Runs at 09:46:31 and 09:46:50 of one day agree in
    // the first two forms and so get seconds. Equal moments end with equal labels in the last
    // form.
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) break;
  }
  return labels;
}

std::string OffsetText(std::chrono::sys_seconds time) {
  const std::string text = DateTimeText(time);
  return text.substr(text.rfind(' ') + 1);
}

std::string LevelText(const KeptRun::Setup& setup) {
  if (!setup.level_percent) return "-";
  char text[16];
  // At most four significant digits: 20 gives "20%" and 12.3456 gives "12.35%".
  std::snprintf(text, sizeof text, "%.4g%%", *setup.level_percent);
  return text;
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t columns) {
  std::string out, row(indent, ' ');
  std::size_t used = indent;
  bool first = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // Two spaces together yield an empty word, which is passed over: runs of spaces become one,
    // and text of spaces alone gives no row.
    if (word.empty()) continue;
    // The indent must not be more than the columns, as the subtraction is unsigned.
    const std::string cut = CutTo(word, columns - indent);
    const std::size_t width = Columns(cut);
    // The 1 is the space before the word. In 80 columns with 70 used, a word of 9 still fits and
    // one of 10 starts a new row.
    if (!first && used + 1 + width > columns) {
      out += row + "\n";
      row = std::string(indent, ' ');
      used = indent;
      first = true;
    }
    row += (first ? "" : " ") + cut;
    used += (first ? 0 : 1) + width;
    first = false;
  }
  if (!first) out += row + "\n";
  return out;
}

std::string RunTable(std::span<const KeptRun> runs, const History& history) {
  std::string out =
      "Date                     Ear    Sweep       Hz  Level Tone    Setup (*: new)\n";
  // The setup of the row last written, a check-up's row included. It is empty before the first
  // row, which is therefore not marked.
  std::optional<std::size_t> before;
  // The level, the tone and the setup's short name, marked when it differs
  // from the row's before.
  const auto setup_columns = [&](std::string row, std::size_t setup) {
    const KeptRun::Setup& s = history.setups[setup].setup;
    const bool changed = before && *before != setup;
    before = setup;
    row += Padded(RightAligned(LevelText(s), 5), 6) +
           Padded(s.tone.empty() ? "-" : CutTo(Printable(s.tone), 7), 8) + (changed ? "*" : "");
    // Measured with the mark in place. Either kind of row normally comes in at 49 columns; level
    // and tone take 14 more, which leaves the short name 17 of the 80, or 16 after a mark.
    const std::size_t used = Columns(row);
    row += CutTo(Printable(history.setups[setup].short_name),
                 kHistoryColumns > used ? kHistoryColumns - used : 0);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row + "\n";
  };
  // A check-up where it ended, its runs under it rather than alone.
  const auto check_up_rows = [&](const CheckUpGroup& group) {
    const KeptCheckUp& c = *group.check_up;
    out += setup_columns(Padded(DateTimeText(c.time), 25) + Padded("check-up, " + StateText(c), 24),
                         group.setup);
    out += Wrapped(StepsText(c), 4, kHistoryColumns);
    for (const KeptCheckUp::EarResult& ear : c.ears) {
      out += Wrapped(EarResultText(ear), 4, kHistoryColumns);
      std::string runs = "at the output:";
      for (const double hz : ear.runs_hz) runs += " " + std::to_string(WholeHz(hz));
      if (!ear.runs_hz.empty()) out += Wrapped(runs, 6, kHistoryColumns);
    }
    if (!group.runs.empty()) {
      const std::size_t n = group.runs.size();
      out += Wrapped("(" + std::to_string(n) + (n == 1 ? " run" : " runs") +
                         " of the program kept with it, shown here, not alone)",
                     4, kHistoryColumns);
    }
  };
  // Runs and check-ups are both ordered by time, so one pass merges them. A check-up at the very
  // second of a run comes before it, and those later than the last run shown are written after the
  // loop.
  std::size_t next = 0;  // the next check-up to show
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const KeptRun& run = runs[i];
    // The index into runs is also the index into check_up_of and setup_of, so the history must be
    // made of these same runs. Testing the result here also covers the direction read below, as
    // ReadKeptLine sets the two together.
    if (!run.result_hz || history.check_up_of[i]) continue;
    while (next < history.check_ups.size() && history.check_ups[next].check_up->time <= run.time) {
      check_up_rows(history.check_ups[next++]);
    }
    // A result of more digits than the column pushes the rest on, never into it.
    out += setup_columns(Padded(DateTimeText(run.time), 25) + Padded(NameOf(run.ear), 7) +
                             Padded(NameOf(*run.direction), 8) +
                             RightAligned(std::to_string(*run.result_hz), 7) + "  ",
                         history.setup_of[i]);
    if (!run.verdict.empty()) out += Wrapped(Printable(run.verdict), 4, kHistoryColumns);
    if (!Counts(run)) {
      out += Wrapped(std::string("(not counted: ") + NameOf(run.doubt) + ")", 4, kHistoryColumns);
    }
  }
  while (next < history.check_ups.size()) check_up_rows(history.check_ups[next++]);
  return out;
}

std::string SummaryTable(const History& history) {
  std::string out;
  for (std::size_t setup = 0; setup < history.setups.size(); ++setup) {
    std::vector<const Series*> shown;
    for (const Series& s : history.series) {
      if (s.setup == setup) shown.push_back(&s);
    }
    std::vector<std::size_t> check_ups;
    for (std::size_t i = 0; i < history.check_ups.size(); ++i) {
      if (history.check_ups[i].setup == setup) check_ups.push_back(i);
    }
    // A setup with nothing to show is passed over but keeps its number, so the headings may skip
    // one and still agree with the numbers in ChartText.
    if (shown.empty() && check_ups.empty()) continue;
    if (!out.empty()) out += "\n";
    const SetupGroup& group = history.setups[setup];
    out += Wrapped("Setup " + std::to_string(setup + 1) + ", " + Printable(group.short_name) +
                       ": " + Printable(group.description),
                   0, kHistoryColumns);
    // A whole check-up's result stands for the setup, over its single runs.
    const std::optional<std::size_t> preferred = history.preferred[setup];
    if (preferred) {
      const KeptCheckUp& c = *history.check_ups[*preferred].check_up;
      // A failed headphone check tested both ears together: said with it.
      out += Wrapped("Shown: the check-up of " + DateTimeText(c.time) +
                         (c.headphones == "fail" ? " (its headphone check failed)" : "") +
                         (shown.empty() ? "" : ", over this setup's single runs"),
                     0, kHistoryColumns);
      out += "Ear    Check-up  Range     Corrected  Grade\n";
      for (const KeptCheckUp::EarResult& ear : c.ears) {
        const auto hz = [](const std::optional<double>& value) {
          return value ? Hz(WholeHz(*value)) : std::string("-");
        };
        out += Padded(NameOf(ear.ear), 7) + Padded(hz(ear.median_hz), 10) +
               Padded(hz(ear.range_hz), 10) + Padded(hz(ear.corrected_hz), 11) +
               (ear.grade.empty() ? "-" : ear.grade) +
               (ear.beyond_output ? ", beyond output" : "") + "\n";
      }
    }
    for (const std::size_t i : check_ups) {
      if (preferred && i == *preferred) continue;
      const KeptCheckUp& c = *history.check_ups[i].check_up;
      // Each ending closes the bracket opened before StateText. A whole result that is not the
      // preferred one must be older, since the latest is preferred.
      const std::string why = WholeResult(c) ? "): a later one is shown."
                              : c.complete   ? ", without a result for every ear): not taken as "
                                               "the result."
                                             : "): not taken as the result.";
      out += Wrapped("The check-up of " + DateTimeText(c.time) + " (" + StateText(c) + why, 0,
                     kHistoryColumns);
    }
    if (shown.empty()) continue;
    if (!check_ups.empty()) out += "Single runs:\n";
    out += "Ear    Sweep       Runs  Latest    Median of 5  Spread\n";
    for (const Series* s : shown) {
      // "5" when all the runs count, "3 of 5" when two of them are in doubt.
      const std::string runs =
          std::to_string(s->counted.size()) + (s->counted.size() < s->runs.size()
                                                   ? " of " + std::to_string(s->runs.size())
                                                   : std::string());
      out += Padded(NameOf(s->ear), 7) + Padded(NameOf(s->direction), 7) + RightAligned(runs, 9) +
             "  " + Padded(RightAligned(s->latest_hz ? Hz(*s->latest_hz) : "-", 8), 10) +
             Padded(RightAligned(s->median_hz ? Hz(*s->median_hz) : "-", 8), 13) +
             (s->spread_hz ? Hz(*s->spread_hz) : "-") + "\n";
      std::string verdict;
      // The order matters: fewer than three counted runs give no spread, exactly three give a
      // spread but no change, and the later branches read change_hz without testing it.
      if (!s->spread_hz) {
        verdict = "The spread needs " + std::to_string(kRunsForSpread) + " runs that count";
      } else if (!s->change_hz) {
        verdict = "A change needs a run beyond the first " + std::to_string(kRunsForSpread);
      } else if (s->change_is_real) {
        // Higher is better for the rising sweep and lower for the falling one. A change of -200 Hz
        // on a falling sweep makes both sides false, hence equal: better. At +200 Hz they differ:
        // worse.
        const bool better = (*s->change_hz > 0) == (s->direction == KeptDirection::Rising);
        verdict = "The last three against the first three: " + SignedHz(*s->change_hz) +
                  ", beyond twice the spread: " + (better ? "better" : "worse");
      } else {
        verdict = "The last three against the first three: " + SignedHz(*s->change_hz) +
                  ", within the usual spread";
      }
      out += Wrapped(verdict + " (" + BetterOf(s->direction) + ").", 7, kHistoryColumns);
    }
  }
  return out;
}

std::string ChartText(const History& history) {
  std::string out;
  // One axis of time for both sweeps, over the runs that count.
  std::optional<std::chrono::sys_seconds> first, last;
  for (const Series& s : history.series) {
    for (const KeptRun* run : s.counted) {
      first = first ? std::min(*first, run->time) : run->time;
      last = last ? std::max(*last, run->time) : run->time;
    }
  }
  if (!first) return out;
  const auto span = (*last - *first).count();
  for (const KeptDirection direction : {KeptDirection::Rising, KeptDirection::Falling}) {
    std::vector<const Series*> shown;
    bool setups = false;
    for (const Series& s : history.series) {
      if (s.direction != direction || s.counted.empty()) continue;
      // Compared with the first series of the whole history, which may belong to the other sweep:
      // a chart of one setup still gives its number when that setup is not the first series' one.
      setups = setups || s.setup != history.series.front().setup;
      shown.push_back(&s);
    }
    if (shown.empty()) continue;
    for (const Series* s : shown) setups = setups || s->setup != shown.front()->setup;
    // Series without counted runs were left out above, so there is a first result to start from.
    int low = *shown.front()->counted.front()->result_hz, high = low;
    for (const Series* s : shown) {
      for (const KeptRun* run : s->counted) {
        low = std::min(low, *run->result_hz);
        high = std::max(high, *run->result_hz);
      }
    }
    // Equal results would make y_of divide by zero. At 8000 Hz the range becomes 7999 to 8001,
    // which puts the dot at row 6 of 0 to 11; at 0 Hz it becomes 0 to 1.
    if (low == high) {
      low = std::max(0, low - 1);
      high = high + 1;
    }
    if (!out.empty()) out += '\n';
    out +=
        std::string(direction == KeptDirection::Rising ? "Rising sweep: the highest tone heard, "
                                                       : "Falling sweep: the lowest tone heard, ") +
        std::to_string(low) + " to " + std::to_string(high) + " Hz\n";
    for (const Series* s : shown) {
      DotGrid grid(kChartColumns, kChartRowsPerEar);
      const auto x_of = [&](const KeptRun& run) {
        // With all the runs at one moment there is no span to divide by, so they go in the middle.
        if (span == 0) return grid.DotsAcross() / 2;
        // Multiplied before dividing, or the whole-number division would give 0 for all but the
        // last run. The first run lands on dot 0 and the last on dot 119; one halfway lands on 59.
        return int((run.time - *first).count() * (grid.DotsAcross() - 1) / span);
      };
      const auto y_of = [&](const KeptRun& run) {
        // Rows count downward, so the distance is taken from the highest result. Half the range is
        // added to round to the nearest dot: between 8000 and 16000 Hz, 14000 gives (22000 + 4000)
        // / 8000, row 3.
        const long long from_top = (long long)(high - *run.result_hz) * (grid.DotsDown() - 1);
        return int((from_top + (high - low) / 2) / (high - low));
      };
      for (std::size_t i = 0; i < s->counted.size(); ++i) {
        const KeptRun& run = *s->counted[i];
        if (i == 0) {
          // A lone dot, so that a series of one run still shows; each later run is joined to the
          // one before.
          grid.Set(x_of(run), y_of(run));
        } else {
          const KeptRun& before = *s->counted[i - 1];
          grid.Line(x_of(before), y_of(before), x_of(run), y_of(run));
        }
      }
      // With more than one setup, each line names its setup's number.
      const std::string label =
          std::string(NameOf(s->ear)) + (setups ? " " + std::to_string(s->setup + 1) : "");
      for (int row = 0; row < kChartRowsPerEar; ++row) {
        std::string line = Padded(row == 0 ? label : "", kLabelColumns - 1) + "|" + grid.Row(row);
        // Set whenever a run counts, and this series has at least one. Nine columns of label, 60
        // of chart, a space and "16000 Hz" come to 78.
        if (row == 0) line += " " + Hz(*s->latest_hz);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
      }
    }
    out += std::string(kLabelColumns - 1, ' ') + "+" + std::string(kChartColumns, '-') + "\n";
    // Runs of one day are told apart by their times, the day said once.
    const std::array<std::chrono::sys_seconds, 2> ends{*first, *last};
    const std::vector<std::string> labels = TimeLabels(ends);
    const std::string& from = labels[0];
    const bool one_day = DateText(*first) == DateText(*last);
    // On one day the label has at least the minute, so there is a space to cut at: "2026-12-22
    // 09:46" becomes "09:46".
    const std::string to = one_day ? labels[1].substr(labels[1].find(' ') + 1) : labels[1];
    std::string dates = std::string(kLabelColumns, ' ') + from;
    // Right-aligned in what the first label leaves of the chart's width, so that it ends under the
    // last cell. A single moment is written once.
    if (*first != *last) dates += RightAligned(to, std::size_t(kChartColumns) - Columns(from));
    out += dates + "\n";
  }
  return out;
}

}  // namespace host
