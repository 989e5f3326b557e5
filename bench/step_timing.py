#!/usr/bin/env python3
"""Step timing of a real run from its --tones log: each change of tone should
come a whole number of nominal steps after the one before it (20 ms, or 100 ms
above 14000 Hz in the rising sweep; steps that keep the divisor make no row)."""
import csv
import sys

rows = [r for r in csv.DictReader(open(sys.argv[1])) if r["divisor"] != "0"]
worst = 0.0
total = nominal = 0.0
for a, b in zip(rows, rows[1:]):
    delta = float(b["at_ms"]) - float(a["at_ms"])
    step = 100.0 if float(b["hz"]) > 14000.5 else 20.0
    steps = max(1, round(delta / step))
    worst = max(worst, abs(delta - steps * step) / steps)
    total += delta
    nominal += steps * step
print(f"changes: {len(rows)}  worst step error: {worst:.3f} ms (goal: at most 1 ms)")
print(f"sum: {total:.3f} ms against {nominal:.3f} ms nominal: "
      f"{100 * (total / nominal - 1):+.4f}% (goal: within 0.1%)")
