"""The host's live graph: the balance curve of a session, drawn to PNG files.

There is no window here: `keep_alive` refreshes a live image every few
updates, and `run` brings it up to date and writes the final chart. The host
tells the module where to draw and where the session's goal and loss limit lie
(`configure`), since a strategy hands the graph only its balances.
"""

import os
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402

folder = Path("spinhall_data")
goal = None
max_loss = None
currency = ""
# Drawing a PNG takes far longer than a spin; refresh the live one now and then.
refresh_every = 25

# Paths of the final charts written, oldest first.
charts = []


def configure(
    folder_path=None, goal_amount=None, loss_limit=None, currency_code=None, refresh=None
):
    global folder, goal, max_loss, currency, refresh_every
    if folder_path is not None:
        folder = Path(folder_path)
    if goal_amount is not None:
        goal = goal_amount
    if loss_limit is not None:
        max_loss = loss_limit
    if currency_code is not None:
        currency = currency_code
    if refresh is not None:
        if refresh < 1:
            raise ValueError("refresh must be at least 1")
        refresh_every = refresh


class LiveGraph:
    def __init__(self, title, name, icon_path, initial_balance):
        self.title = title
        self.name = name
        self.icon_path = icon_path  # a window icon; nothing to show it on here
        self.initial_balance = initial_balance
        self.spins = [0]
        self.balances = [initial_balance]
        self.stakes = {}
        self.alive_calls = 0
        self.refreshes = 0
        self.live_is_stale = False
        self.live_path = folder / f"{name}-live.png"
        self.chart_path = folder / f"{name}-chart.png"

    def update_graph(self, name, spins, balances, stake):
        if len(spins) != len(balances):
            raise ValueError(f"{len(spins)} spins but {len(balances)} balances")
        self.name = name
        self.spins = list(spins)
        self.balances = list(balances)
        self.live_is_stale = True
        if self.spins:
            # The stake handed over with a point is the one about to ride on the next spin.
            self.stakes[self.spins[-1]] = stake

    def keep_alive(self):
        self.alive_calls += 1
        if (self.alive_calls - 1) % refresh_every == 0:
            self.refresh()

    def refresh(self):
        self.draw(self.live_path)
        self.refreshes += 1
        self.live_is_stale = False

    def run(self):
        # Play is over: the live image shows the end, not the last periodic refresh.
        if self.live_is_stale:
            self.refresh()
        self.draw(self.chart_path)
        charts.append(self.chart_path)
        return self.chart_path

    def draw(self, path):
        figure = Figure(figsize=(9, 6), dpi=100, layout="constrained")
        top, bottom = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [3, 1]})
        unit = f" ({currency})" if currency else ""
        top.plot(self.spins, self.balances, color="tab:blue", linewidth=1.6, label="balance")
        top.axhline(self.initial_balance, color="grey", linestyle=":", label="start")
        if goal is not None:
            top.axhline(
                self.initial_balance + goal, color="tab:green", linestyle="--", label="goal"
            )
        if max_loss is not None:
            top.axhline(
                self.initial_balance - max_loss,
                color="tab:red",
                linestyle="--",
                label="loss limit",
            )
        top.set_ylabel(f"balance{unit}")
        top.set_title(f"{self.title}: {self.name}")
        top.grid(alpha=0.3)
        top.legend(loc="best")
        placed = sorted((s, v) for s, v in self.stakes.items() if v)
        if placed:
            bottom.bar(
                [s + 0.5 for s, _ in placed],
                [v for _, v in placed],
                width=0.9,
                color="tab:orange",
                label="stake",
            )
        bottom.set_ylabel(f"stake{unit}")
        bottom.set_xlabel("spins")
        bottom.grid(alpha=0.3)
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        # Drawn beside the target and moved into place: a viewer never sees half a PNG.
        temporary = path.with_name(path.name + ".part")
        try:
            figure.savefig(temporary, format="png")
            os.replace(temporary, path)
        except BaseException:
            temporary.unlink(missing_ok=True)
            raise
