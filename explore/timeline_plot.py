"""Draws a trial's timeline: one lane per process, time on x, each event a mark; deliveries
and injected faults stand out, a call held long is a bar from its entry to its return, and
the harness's steps are vertical lines.

skorrel-explore feeds this script to Python on standard input:
    python3 - --check                     exits 0 when matplotlib can be imported
    python3 - TIMELINE.json OUTPUT.png    draws (OUTPUT.svg for a vector image)
TIMELINE.json: {"title": ..., "events": [{"time_ms", "who", "pid", "call", "args", "result",
"mark"}, ...]}, pid null for the harness's steps (see explore/timeline.h).
"""

import sys

# Mark, colour and size of each kind of event, the strongest first.
KINDS = [
    ("delivery", "*", "#2e8b3a", 150, "delivery"),
    ("killed here", "X", "#000000", 110, "killed in this call"),
    ("error injected", "v", "#d62728", 90, "error injected"),
    ("delayed", "D", "#ff7f0e", 60, "delay injected"),
    ("failed", "x", "#9467bd", 45, "failed call"),
    ("end", "|", "#555555", 120, "process ended"),
    ("call", "o", "#1f77b4", 25, "call on the message's files"),
]
# Labels beside the marks only while they stay readable.
MOST_LABELLED = 80


def kind_of(event):
    mark = event.get("mark", "")
    if "deliver" in mark:
        return "delivery"
    for name in ("killed here", "error injected", "delayed"):
        if name in mark:
            return name
    if event["call"] in ("exited", "killed"):
        return "end"
    if event.get("result", "").startswith("= -1 "):
        return "failed"
    return "call"


def labelled_events(calls, apart):
    """The events that get a label: deliveries, faults and ends always; the other calls while
    they stand apart from every label of their lane, so that labels do not pile up. apart(a, b):
    how far apart two times are drawn, as a share of the axis."""
    strong = {"delivery", "killed here", "error injected", "delayed", "end"}
    chosen = [e for e in calls if kind_of(e) in strong]
    if len(calls) > MOST_LABELLED:
        return chosen
    taken = {}
    for event in chosen:
        taken.setdefault((event["who"], event["pid"]), []).append(event["time_ms"])
    for event in sorted(calls, key=lambda e: e["time_ms"]):
        lane = (event["who"], event["pid"])
        if kind_of(event) in strong:
            continue
        if all(apart(event["time_ms"], t) > 0.02 for t in taken.get(lane, [])):
            chosen.append(event)
            taken.setdefault(lane, []).append(event["time_ms"])
    return chosen


def held_calls(calls):
    """(entry, return) of every call held long: its entry event, then the return that follows
    it in the same process."""
    held, entered = [], {}
    for event in calls:
        lane = (event["who"], event["pid"])
        if event.get("mark", "").startswith("entered"):
            entered[lane] = event
        elif event.get("args") == "…" and lane in entered:
            held.append((entered.pop(lane), event))
    return held


def quiet_stretches(times, span, holds):
    """Stretches without an event that take more than a fifth of the trial and a quarter of a
    second (the wait for a message that never comes, the stop's wait): drawn narrow, so that
    what happened is not squeezed into a corner of the picture by a second of nothing. A
    held call's hold is what happened, and is drawn at full scale."""
    times = sorted(set(times))
    return [(a, b) for a, b in zip(times, times[1:])
            if b - a > max(0.2 * span, 250.0)
            and not any(entry <= (a + b) / 2 <= back for entry, back in holds)]


def squeezed_axis(start, end, stretches):
    """The axis's (forward, inverse) functions: every quiet stretch drawn as wide as a
    twentieth of the rest, the rest as it is."""
    import numpy
    rest = (end - start) - sum(b - a for a, b in stretches)
    narrow = max(0.05 * rest, 1e-3)
    # Far beyond both ends, so that the margins are drawn at the scale of the trial.
    reach = 10.0 * max(end - start, 1.0)
    xs, ys = [start - reach], [-reach]
    for x in [start] + [t for stretch in stretches for t in stretch] + [end, end + reach]:
        in_stretch = any(a < x <= b and xs[-1] == a for a, b in stretches)
        ys.append(ys[-1] + (narrow if in_stretch else x - xs[-1]))
        xs.append(x)
    return (lambda t: numpy.interp(t, xs, ys), lambda y: numpy.interp(y, ys, xs))


def ticks_around(start, end, stretches):
    """Ticks within the stretches drawn at full scale, each its own share of them."""
    from matplotlib.ticker import MaxNLocator
    parts, at = [], start
    for a, b in stretches:
        parts.append((at, a))
        at = b
    parts.append((at, end))
    total = sum(b - a for a, b in parts) or 1.0
    ticks = []
    for a, b in parts:
        # A part too short for a tick of its own is read off its neighbours'.
        bins = round(8 * (b - a) / total)
        if bins > 0:
            ticks += [t for t in MaxNLocator(nbins=bins).tick_values(a, b) if a <= t <= b]
    return sorted(set(ticks))


def main(argv):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.ticker import FormatStrFormatter
    except ImportError:
        sys.stderr.write("matplotlib is missing\n")
        return 3
    if argv[1:] == ["--check"]:
        return 0
    import json
    data_path, output = argv[1], argv[2]
    with open(data_path, encoding="utf-8") as f:
        data = json.load(f)
    events = data["events"]
    steps = [e for e in events if e.get("pid") is None]
    calls = [e for e in events if e.get("pid") is not None]

    lanes = []
    for event in calls:
        lane = (event["who"], event["pid"])
        if lane not in lanes:
            lanes.append(lane)
    lane_of = {lane: len(lanes) - 1 - i for i, lane in enumerate(lanes)}
    times = [e["time_ms"] for e in events] or [0.0]
    start, end = min(times), max(times)
    span = max(end - start, 1.0)
    holds = held_calls(calls)
    stretches = quiet_stretches(times, span, [(e["time_ms"], r["time_ms"]) for e, r in holds])
    forward = squeezed_axis(start, end, stretches)[0] if stretches else (lambda t: t)
    # How far apart two times are drawn, as a share of the axis.
    drawn_span = max(float(forward(end) - forward(start)), 1e-9)

    def apart(a, b):
        return abs(float(forward(b) - forward(a))) / drawn_span

    figure, axes = plt.subplots(figsize=(12.0, 1.6 + 0.55 * max(len(lanes), 1)))
    # Held calls: a bar from the entry to the return that follows it in the same process.
    for first, event in holds:
        lane = (event["who"], event["pid"])
        colour = "#ff7f0e" if "delayed" in first.get("mark", "") else "#bbbbbb"
        axes.plot([first["time_ms"], event["time_ms"]], [lane_of[lane]] * 2, color=colour,
                  linewidth=5, alpha=0.5, solid_capstyle="butt", zorder=1)

    shown = set()
    for rank, (name, marker, colour, size, label) in enumerate(KINDS):
        chosen = [e for e in calls if kind_of(e) == name]
        if not chosen:
            continue
        # The strongest on top: a delivery is not hidden under the calls around it.
        axes.scatter([e["time_ms"] for e in chosen], [lane_of[(e["who"], e["pid"])] for e in chosen],
                     marker=marker, color=colour, s=size, zorder=3 + len(KINDS) - rank,
                     label=label if label not in shown else None)
        shown.add(label)

    # Labels close together in a lane climb over one another instead of overlapping.
    last_label = {}
    for event in sorted(labelled_events(calls, apart), key=lambda e: e["time_ms"]):
        text = event["call"]
        mark = event.get("mark", "")
        if "deliver" in mark:
            text = mark.split(":")[0]
        elif event["call"] == "killed":
            text = "killed by " + event.get("result", "")
        lane = (event["who"], event["pid"])
        time, level = last_label.get(lane, (None, -1))
        level = level + 1 if time is not None and apart(time, event["time_ms"]) < 0.03 else 0
        last_label[lane] = (event["time_ms"], level % 3)
        axes.annotate(text, (event["time_ms"], lane_of[lane]),
                      xytext=(0, 7 + 9 * (level % 3)), textcoords="offset points", rotation=35,
                      fontsize=7, ha="left", va="bottom")

    # Steps a hair apart (the listener ready and the send started at once, the stop's end and
    # the verdict) share one label, which would otherwise be printed over the other.
    groups = []
    for step in sorted(steps, key=lambda e: e["time_ms"]):
        axes.axvline(step["time_ms"], color="#888888", linestyle="--", linewidth=0.8, zorder=0)
        if groups and apart(groups[-1][0], step["time_ms"]) < 0.015:
            groups[-1][1].append(step["call"])
        else:
            groups.append((step["time_ms"], [step["call"]]))
    for time, names in groups:
        text = ", ".join(names) if len(names) <= 3 else ", ".join(names[:2]) + " and %d more" % (len(names) - 2)
        axes.annotate(text, (time, 1.0), xycoords=("data", "axes fraction"),
                      xytext=(2, -2), textcoords="offset points", rotation=90, fontsize=7,
                      ha="left", va="top", color="#555555")

    axes.set_yticks(range(len(lanes)))
    axes.set_yticklabels(["%s %s" % lane for lane in reversed(lanes)], fontsize=8)
    axes.set_ylim(-0.7, max(len(lanes), 1) - 0.3 + 0.9)
    if stretches:
        axes.set_xscale("function", functions=squeezed_axis(start, end, stretches))
        axes.set_xticks(ticks_around(start, end, stretches))
        axes.xaxis.set_major_formatter(FormatStrFormatter("%g"))
        for a, b in stretches:
            axes.axvspan(a, b, color="#eeeeee", zorder=0)
            axes.annotate("%.0f ms" % (b - a), ((a + b) / 2, 0.0), xycoords=("data", "axes fraction"),
                          xytext=(0, 3), textcoords="offset points", fontsize=7, ha="center",
                          va="bottom", color="#777777")
        visible = (end - start) - sum(b - a for a, b in stretches)
        axes.set_xlim(start - 0.03 * visible, end + 0.08 * visible)
    else:
        axes.set_xlim(start - 0.03 * span, end + 0.08 * span)
    axes.set_xlabel("ms since the trial began")
    axes.grid(axis="x", alpha=0.25)
    axes.set_title(data.get("title", "timeline"), fontsize=10)
    if shown:
        axes.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8, frameon=False)
    figure.tight_layout()
    # Tight: the legend beside the lanes and long step labels stay inside the picture.
    figure.savefig(output, dpi=110, bbox_inches="tight")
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
