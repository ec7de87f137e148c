"""Draws a hunt's heat map: one row per fault place, one column per action, each cell coloured
by the share of its trials that broke the guarantee and labelled "violations/trials", with the
trials whose outcome changed beside them; a cell not tried is grey and hatched.

skorrel-explore feeds this script to Python on standard input:
    python3 - --check                    exits 0 when matplotlib can be imported
    python3 - HEATMAP.json OUTPUT.png    draws (OUTPUT.svg for a vector image)
HEATMAP.json: {"title": ..., "rows": [place, ...], "columns": [action, ...], "cells": [[{"trials",
"violations", "changed"} or null, one per column], one per row]} (see explore/hunt_heatmap.h).
"""

import sys

# Inches: the figure grows with its rows up to TALLEST, its rows never higher than ROW_MOST.
ROW_MOST = 0.5
TALLEST = 40.0
# Room above and below the rows: the title, the columns' labels and the note beneath.
FRAME = 1.9
COLUMN_WIDTH = 1.3
# Above this share the cell is dark enough for white text.
DARK_SHARE = 0.6


def cell_text(cell, two_lines):
    """'violations/trials', and the changed trials where they are more than the violations:
    on a second line when the row is high enough, else a mark beside."""
    text = "%d/%d" % (cell["violations"], cell["trials"])
    if cell["changed"] > cell["violations"]:
        text += ("\nchanged %d" if two_lines else "  \u0394%d") % cell["changed"]
    return text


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
    import json
    import textwrap
    from matplotlib.patches import Rectangle
    import numpy
    data_path, output = argv[1], argv[2]
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    rows, columns, cells = data["rows"], data["columns"], data["cells"]
    height_rows = max(len(rows), 1)

    row_height = min(ROW_MOST, (TALLEST - FRAME) / height_rows)
    row_points = row_height * 72.0
    font = max(4.0, min(8.0, row_points * 0.45))
    two_lines = row_points >= 2.6 * font
    label_font = max(4.0, min(9.0, row_points * 0.6))
    # The places' labels set the figure's width: a long path is widened for, not cut.
    label_width = max([len(r) for r in rows] + [8]) * label_font * 0.62 / 72.0
    width = max(6.0, label_width + COLUMN_WIDTH * max(len(columns), 1) + 2.2)
    height = FRAME + row_height * height_rows

    shares = numpy.ma.masked_all((height_rows, max(len(columns), 1)))
    for r, line in enumerate(cells):
        for c, cell in enumerate(line):
            if cell is not None and cell["trials"] > 0:
                shares[r, c] = cell["violations"] / cell["trials"]

    figure, axes = plt.subplots(figsize=(width, height), constrained_layout=True)
    mesh = axes.pcolormesh(shares, cmap="Reds", vmin=0.0, vmax=1.0, edgecolors="white", linewidth=0.5)
    for r, line in enumerate(cells):
        for c, cell in enumerate(line):
            if cell is None or cell["trials"] == 0:
                axes.add_patch(Rectangle((c, r), 1, 1, facecolor="#d4d4d4", edgecolor="#8c8c8c",
                                         hatch="///", linewidth=0.5, zorder=2))
                axes.text(c + 0.5, r + 0.5, "not tried" if cell is None else "0/0", ha="center",
                          va="center", fontsize=font, color="#444444", zorder=3)
                continue
            dark = cell["violations"] / cell["trials"] > DARK_SHARE
            axes.text(c + 0.5, r + 0.5, cell_text(cell, two_lines), ha="center", va="center",
                      fontsize=font, color="white" if dark else "black", linespacing=1.1, zorder=3)
    if not rows:
        axes.text(0.5, 0.5, "no fault point tried", ha="center", va="center", fontsize=10,
                  transform=axes.transAxes)

    axes.set_xlim(0, max(len(columns), 1))
    axes.set_ylim(height_rows, 0)
    axes.set_xticks([c + 0.5 for c in range(len(columns))])
    axes.set_xticklabels(columns, fontsize=9)
    axes.set_yticks([r + 0.5 for r in range(len(rows))])
    axes.set_yticklabels(rows, fontsize=label_font)
    axes.tick_params(length=0)
    # A tall map has its actions named above as well as below.
    if len(rows) > 15:
        axes.tick_params(top=True, labeltop=True)
    for side in axes.spines.values():
        side.set_visible(False)
    note = "cell: violations/trials"
    note += ("; changed N" if two_lines else "; \u0394N") + ": trials whose outcome differed from the " \
        "clean trials', violations included; hatched: not tried"
    # Wrapped to the figure's width, which a short map's note would pass.
    axes.set_xlabel(textwrap.fill(note, int(width * 72.0 / (7 * 0.55)) - 4), fontsize=7, color="#555555")
    axes.set_title(data.get("title", "hunt"), fontsize=10)
    # A tall map's bar keeps to a screen's height, at the top where the map begins.
    bar = figure.colorbar(mesh, ax=axes, fraction=0.05, shrink=min(1.0, 6.0 / height), anchor=(0.0, 1.0))
    bar.set_label("violation share")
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
