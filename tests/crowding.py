"""Where a drawn figure's texts and legends stand against its data and each other, in
display coordinates, as the renderer placed them."""

import numpy as np
from matplotlib.transforms import Bbox

# Points a line segment is looked at in: enough that a legend cannot sit between two.
SAMPLES = 40


def inside(box, points):
    """Which of the points lie within the box."""
    x, y = points[:, 0], points[:, 1]
    return (box.x0 <= x) & (x <= box.x1) & (box.y0 <= y) & (y <= box.y1)


def drawn(figure):
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    renderer = FigureCanvasAgg(figure).get_renderer()
    figure.draw(renderer)
    return renderer


def texts(figure, renderer):
    """(name, box) of every text shown: tick labels, axis labels, titles, texts, each
    legend as one box, the figure's title and legends."""
    shown = []
    for axes in figure.axes:
        for axis in (axes.xaxis, axes.yaxis):
            low, high = sorted(axis.get_view_interval())
            slack = 1e-9 * max(abs(low), abs(high), 1)
            for tick in axis.get_major_ticks():
                label = tick.label1
                if label.get_visible() and label.get_text():
                    if low - slack <= tick.get_loc() <= high + slack:
                        shown.append(label)
            shown += [axis.label, axis.offsetText]
        shown += [axes.title, axes._left_title, axes._right_title, *axes.texts]
        if axes.get_legend():
            shown.append(axes.get_legend())
    shown += [figure._suptitle, *figure.legends]
    boxes = []
    for item in shown:
        if item is None or not item.get_visible():
            continue
        name = item.get_text() if hasattr(item, "get_text") else "legend"
        if hasattr(item, "get_text") and not name:
            continue
        if not hasattr(item, "get_text"):
            name = "legend: " + ", ".join(t.get_text() for t in item.get_texts())
        boxes.append((name, item.get_window_extent(renderer)))
    return boxes


def data(figure, renderer):
    """(name, points, boxes) of each axes' data: the lines as points along them, the
    patches and collections as boxes."""
    found = []
    for axes in figure.axes:
        frame = axes.get_window_extent(renderer)
        for line in axes.get_lines():
            if not line.get_visible() or not len(line.get_xydata()):
                continue
            points = line.get_transform().transform(line.get_xydata())
            if len(points) > 1:
                steps = np.linspace(0, 1, SAMPLES)[:, None, None]
                points = (points[:-1] + steps * (points[1:] - points[:-1])).reshape(-1, 2)
            if line.get_clip_on():
                points = points[inside(frame, points)]
            found.append((line.get_label(), points, []))
        boxes = [
            patch.get_window_extent(renderer)
            for patch in axes.patches
            if patch.get_visible() and patch.get_width() and patch.get_height()
        ]
        for collection in axes.collections:
            # A mesh's extent runs past its axes where the axes clip it.
            box = collection.get_window_extent(renderer)
            if collection.get_visible() and collection.get_clip_on():
                box = Bbox.intersection(box, frame)
            # An empty collection (a colorbar's dividers) has an extent of infinities.
            if collection.get_visible() and box is not None and np.isfinite(box.extents).all():
                boxes.append(box)
        found.append((f"data of {axes.get_label() or 'axes'}", np.empty((0, 2)), boxes))
    return found


def crowded(figure):
    """Every text or legend that covers data or another text, as lines to read."""
    renderer = drawn(figure)
    shown = texts(figure, renderer)
    problems = []
    for n, (one, a) in enumerate(shown):
        for other, b in shown[n + 1 :]:
            if a.overlaps(b):
                problems.append(f"{one!r} runs into {other!r}")
        for name, points, boxes in data(figure, renderer):
            if inside(a, points).any():
                problems.append(f"{one!r} covers {name!r}")
            if any(a.overlaps(box) for box in boxes):
                problems.append(f"{one!r} covers {name!r}")
        page = figure.bbox
        if not (page.x0 <= a.x0 and a.x1 <= page.x1 and page.y0 <= a.y0 and a.y1 <= page.y1):
            problems.append(f"{one!r} leaves the picture")
    return problems
