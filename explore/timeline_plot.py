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


def labelled_events(calls, span):
    """The events that get a label: deliveries, faults and ends always; the other calls while
    they stand apart from every label of their lane, so that labels do not pile up."""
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
        if all(abs(event["time_ms"] - t) > 0.02 * span for t in taken.get(lane, [])):
            chosen.append(event)
            taken.setdefault(lane, []).append(event["time_ms"])
    return chosen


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

    figure, axes = plt.subplots(figsize=(12.0, 1.6 + 0.55 * max(len(lanes), 1)))
    # Held calls: a bar from the entry to the return that follows it in the same process.
    entered = {}
    for event in calls:
        lane = (event["who"], event["pid"])
        if event.get("mark", "").startswith("entered"):
            entered[lane] = event
        elif event.get("args") == "…" and lane in entered:
            first = entered.pop(lane)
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
    for event in sorted(labelled_events(calls, span), key=lambda e: e["time_ms"]):
        text = event["call"]
        mark = event.get("mark", "")
        if "deliver" in mark:
            text = mark.split(":")[0]
        elif event["call"] == "killed":
            text = "killed by " + event.get("result", "")
        lane = (event["who"], event["pid"])
        time, level = last_label.get(lane, (None, -1))
        level = level + 1 if time is not None and event["time_ms"] - time < 0.03 * span else 0
        last_label[lane] = (event["time_ms"], level % 3)
        axes.annotate(text, (event["time_ms"], lane_of[lane]),
                      xytext=(0, 7 + 9 * (level % 3)), textcoords="offset points", rotation=35,
                      fontsize=7, ha="left", va="bottom")

    # Steps a hair apart (the listener ready and the send started at once, the stop's end and
    # the verdict) share one label, which would otherwise be printed over the other.
    groups = []
    for step in sorted(steps, key=lambda e: e["time_ms"]):
        axes.axvline(step["time_ms"], color="#888888", linestyle="--", linewidth=0.8, zorder=0)
        if groups and step["time_ms"] - groups[-1][0] < 0.015 * span:
            groups[-1][1].append(step["call"])
        else:
            groups.append((step["time_ms"], [step["call"]]))
    for time, names in groups:
        axes.annotate(", ".join(names), (time, 1.0), xycoords=("data", "axes fraction"),
                      xytext=(2, -2), textcoords="offset points", rotation=90, fontsize=7,
                      ha="left", va="top", color="#555555")

    axes.set_yticks(range(len(lanes)))
    axes.set_yticklabels(["%s %s" % lane for lane in reversed(lanes)], fontsize=8)
    axes.set_ylim(-0.7, max(len(lanes), 1) - 0.3 + 0.9)
    axes.set_xlim(start - 0.03 * span, end + 0.08 * span)
    axes.set_xlabel("ms since the trial began")
    axes.grid(axis="x", alpha=0.25)
    axes.set_title(data.get("title", "timeline"), fontsize=10)
    if shown:
        axes.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=8, frameon=False)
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
