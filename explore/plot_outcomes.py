"""Draws an exploration's table: per hook delay, the shares of the outcomes as stacked bars,
and below them the delivery latency's p50 and p99.

skorrel-explore feeds this script to Python on standard input:
    python3 - --check                  exits 0 when matplotlib can be imported
    python3 - TABLE.json OUTPUT.png    draws (OUTPUT.svg for a vector image)
TABLE.json: {"title": ..., "rows": [{"label", "trials", "stream", "hook", "duplicated",
"lost", "failed", "p50", "p99"}, ...]}, p50 and p99 in ms or null.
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
    rows = [row for row in table["rows"] if row["trials"] > 0]
    labels = [row["label"] for row in rows]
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
    latency.set_xlabel("hook delay (ms)")
    latency.set_xticks(positions)
    latency.set_xticklabels(labels, rotation=45 if len(rows) > 12 else 0, fontsize=8)
    latency.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8, frameon=False)
    latency.grid(axis="y", alpha=0.3)
    figure.tight_layout()
    figure.savefig(output, dpi=110)
    return 0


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
