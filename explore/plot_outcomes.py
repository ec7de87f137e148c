"""Draws an exploration's table: per hook delay, the shares of the outcomes as stacked bars,
and below them the delivery latency's p50 and p99.

skorrel-explore feeds this script to Python on standard input:
    python3 - --check                  exits 0 when matplotlib can be imported
    python3 - TABLE.json OUTPUT.png    draws (OUTPUT.svg for a vector image)
TABLE.json: {"title": ..., "fault": ..., "expect": ..., "rows": [{"label", "fault_label",
"trials", "stream", "hook", "duplicated", "lost", "failed", "violations", "p50", "p99"}, ...]},
p50 and p99 in ms or null, fault_label null without a fault dimension.

With a fault dimension over several hook delays, the plot is a heat map of the share of
violations per hook delay and fault delay; with one hook delay, the bars are per fault delay.
"""

import json
import sys

OUTCOMES = [
    ("stream", "#4c9f70", "stream (listener)"),
    ("hook", "#5b8fd6", "hook (hook check)"),
    ("duplicated", "#d64545", "duplicated"),
    ("lost", "#8a3ab9", "lost"),
    ("failed", "#9a9a9a", "failed"),
]


def main(argv):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.stderr.write("matplotlib is missing\n")
        return 3
    if argv[1:] == ["--check"]:
        return 0
    table_path, output = argv[1], argv[2]
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    every_row = table["rows"]
    hooks = unique([row["label"] for row in every_row])
    faults = unique([row["fault_label"] for row in every_row if row.get("fault_label")])
    if faults and len(hooks) > 1:
        draw_heat_map(plt, table, every_row, hooks, faults, output)
        return 0
    rows = [row for row in every_row if row["trials"] > 0]
    by_fault = bool(faults)
    labels = [row["fault_label"] if by_fault else row["label"] for row in rows]
    positions = list(range(len(rows)))

    figure, (shares, latency) = plt.subplots(
        2, 1, sharex=True, figsize=(max(6.0, 0.55 * len(rows) + 2.5), 6.5),
        gridspec_kw={"height_ratios": [3, 2]})
    bottom = [0.0] * len(rows)
    for key, colour, name in OUTCOMES:
        share = [100.0 * row[key] / row["trials"] for row in rows]
        if not any(share):
            continue
        shares.bar(positions, share, bottom=bottom, color=colour, label=name, width=0.8)
        bottom = [b + s for b, s in zip(bottom, share)]
    shares.set_ylabel("share of trials (%)")
    shares.set_ylim(0, 100)
    shares.set_title(table.get("title", "delivery outcomes per hook delay"), fontsize=10)
    shares.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8, frameon=False)

    for key, style, name in (("p50", "o-", "latency p50"), ("p99", "s--", "latency p99")):
        points = [(x, row[key]) for x, row in zip(positions, rows) if row[key] is not None]
        if points:
            latency.plot([p[0] for p in points], [p[1] for p in points], style, label=name, markersize=4)
    latency.set_ylabel("send to seen (ms)")
    latency.set_xlabel("fault delay (ms): " + table["fault"] if by_fault else "hook delay (ms)")
    latency.set_xticks(positions)
    latency.set_xticklabels(labels, rotation=45 if len(rows) > 12 else 0, fontsize=8)
    latency.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8, frameon=False)
    latency.grid(axis="y", alpha=0.3)
    figure.tight_layout()
    figure.savefig(output, dpi=110)
    return 0


def unique(values):
    """The values in their first order, each once."""
    seen = []
    for value in values:
        if value not in seen:
            seen.append(value)
    return seen


def draw_heat_map(plt, table, rows, hooks, faults, output):
    """The share of violations per hook delay (across) and fault delay (up); blank where no
    trial ran."""
    grid = [[float("nan")] * len(hooks) for _ in faults]
    counts = [[""] * len(hooks) for _ in faults]
    for row in rows:
        if row["trials"] == 0:
            continue
        y, x = faults.index(row["fault_label"]), hooks.index(row["label"])
        grid[y][x] = 100.0 * row["violations"] / row["trials"]
        counts[y][x] = "%d/%d" % (row["violations"], row["trials"])
    figure, axes = plt.subplots(figsize=(max(6.0, 0.7 * len(hooks) + 3.0), max(4.0, 0.45 * len(faults) + 2.0)))
    image = axes.imshow(grid, origin="lower", aspect="auto", cmap="Reds", vmin=0, vmax=100)
    for y, line in enumerate(counts):
        for x, text in enumerate(line):
            if text:
                # Black cannot be read on the darkest reds: white above the middle of the scale.
                colour = "white" if grid[y][x] > 50 else "black"
                axes.text(x, y, text, ha="center", va="center", fontsize=6, color=colour)
    axes.set_xticks(range(len(hooks)))
    axes.set_xticklabels(hooks, rotation=45 if len(hooks) > 12 else 0, fontsize=8)
    axes.set_yticks(range(len(faults)))
    axes.set_yticklabels(faults, fontsize=8)
    axes.set_xlabel("hook delay (ms)")
    axes.set_ylabel("fault delay (ms): " + table["fault"])
    axes.set_title(table.get("title", "violations per hook delay and fault delay"), fontsize=10)
    bar = figure.colorbar(image, ax=axes)
    bar.set_label("%s violations (%% of trials)" % table.get("expect", "exactly-once"))
    figure.tight_layout()
    figure.savefig(output, dpi=110)


def guarded(argv):
    """main(), with any failure told in one line (the caller shows it), not a traceback."""
    try:
        return main(argv)
    except Exception as error:  # noqa: BLE001 - whatever it is, the user gets one line
        message = str(error).replace("\n", " ") or type(error).__name__
        sys.stderr.write("%s: %s\n" % (type(error).__name__, message))
        return 4


if __name__ == "__main__":
    sys.exit(guarded(sys.argv))
