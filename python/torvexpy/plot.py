"""Plots of recordings, drawn with matplotlib's Agg renderer.

The figure is built without pyplot, so plotting neither needs a display nor
changes the backend of a caller's own matplotlib session."""

import os

from .signals import NO_UNIT


def plot_recording(recording, path=None, title=None):
    """One panel per signal, sharing the time axis, each line broken where
    frames are missing; saved to ``path`` when given (the file type follows
    its suffix: ``.png``, ``.svg``, ``.pdf``). Returns the Figure."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    panels = max(len(recording.names), 1)
    figure = Figure(figsize=(9, 1.2 + 1.6 * panels), layout="constrained")
    FigureCanvasAgg(figure)
    axes = figure.subplots(panels, 1, sharex=True, squeeze=False)[:, 0]
    time, values = _broken(recording)
    for column, (ax, name) in enumerate(zip(axes, recording.names)):
        ax.plot(time, values[:, column], linewidth=1.0)
        unit = recording.units.get(name, "")
        ax.set_ylabel(name if unit in NO_UNIT else f"{name} [{unit}]")
        ax.grid(True, alpha=0.3)
    if not recording.names:
        axes[0].text(0.5, 0.5, "no signals", ha="center", va="center", transform=axes[0].transAxes)
    axes[-1].set_xlabel("time [s]")
    if title:
        figure.suptitle(title)
    if path is not None:
        figure.savefig(os.fspath(path), dpi=100)
    return figure


def _broken(recording):
    """Time and values with a NaN row after every row where frames are missing,
    so no line is drawn across a gap."""
    import numpy as np

    breaks = recording.breaks() + 1
    if not len(breaks):
        return recording.time, recording.values
    time = np.insert(recording.time, breaks, np.nan)
    values = np.insert(recording.values, breaks, np.nan, axis=0)
    return time, values
