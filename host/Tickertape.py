"""The host's live graph: the balance curve of a session, drawn to PNG files.

There is no window here: `keep_alive` refreshes a live image every few
updates, and `run` writes the final chart in its place, as a window would show
the end of play. The host tells the module where to draw, where the session's
goal and loss limit lie and the table's stake limit (`configure`), since a
strategy hands the graph only its balances and stakes. Given a way to tell the
chance of the goal from where play stands (`configure(chance=...)`), the graph
shows it after every spin beside the balance. What the host knows of the session and
its end (`configure(story_of=...)`) titles the final chart.
"""

import os
from pathlib import Path

folder = Path("spinhall_data")
goal = None
max_loss = None
stake_limit = None
currency = ""
# chance(spin, balance, stake): the chance of the goal in percent from the
# position play is in at that point, or None where it is not known.
chance = None
# story(): the lines that title the final chart, from what play left behind.
story = None
# Drawing a PNG takes far longer than a spin; refresh the live one now and then.
refresh_every = 25

# The stake axis runs up to the table limit while it is at most this many times
# the highest stake.
LIMIT_IN_VIEW = 4
# The colours of the outcomes the lines stand for, as escalon_odds draws them.
GOAL_COLOUR = "tab:green"
LOSS_LIMIT_COLOUR = "tab:red"
TABLE_LIMIT_COLOUR = "tab:purple"

# Paths of the final charts written, oldest first.
charts = []


def configure(
    folder_path=None,
    goal_amount=None,
    loss_limit=None,
    currency_code=None,
    refresh=None,
    table_limit=None,
    chance_of=None,
    story_of=None,
):
    global folder, goal, max_loss, stake_limit, currency, refresh_every, chance, story
    if folder_path is not None:
        folder = Path(folder_path)
    if goal_amount is not None:
        goal = goal_amount
    if loss_limit is not None:
        max_loss = loss_limit
    if table_limit is not None:
        stake_limit = table_limit
    if currency_code is not None:
        currency = currency_code
    if chance_of is not None:
        chance = chance_of
    if story_of is not None:
        story = story_of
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
        self.chances = {}
        self.alive_calls = 0
        self.refreshes = 0
        self.live_path = folder / f"{name}-live.png"
        self.chart_path = folder / f"{name}-chart.png"

    def update_graph(self, name, spins, balances, stake):
        if len(spins) != len(balances):
            raise ValueError(f"{len(spins)} spins but {len(balances)} balances")
        self.name = name
        self.spins = list(spins)
        self.balances = list(balances)
        if self.spins:
            # The stake handed over with a point is the one about to ride on the next spin.
            self.stakes[self.spins[-1]] = stake
            if chance is not None:
                self.chances[self.spins[-1]] = chance(self.spins[-1], self.balances[-1], stake)

    def keep_alive(self):
        self.alive_calls += 1
        if (self.alive_calls - 1) % refresh_every == 0:
            self.refresh()

    def refresh(self):
        self.draw(self.live_path)
        self.refreshes += 1

    def run(self):
        # Play is over: the final chart shows the end, and the live image, now
        # the same picture, goes, as a window closes.
        self.draw(self.chart_path, final=True)
        self.live_path.unlink(missing_ok=True)
        charts.append(self.chart_path)
        return self.chart_path

    def picture(self, final=False):
        """The chart as it stands: the balance curve above, the stakes below; at the end
        titled with the story of the session."""
        import matplotlib

        matplotlib.use("Agg")
        from matplotlib.figure import Figure
        from matplotlib.ticker import MaxNLocator

        figure = Figure(figsize=(9, 6), dpi=100, layout="constrained")
        if chance is None:
            top, bottom = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": [3, 1]})
        else:
            figure.set_figheight(8)
            top, odds, bottom = figure.subplots(
                3, 1, sharex=True, gridspec_kw={"height_ratios": [3, 1.5, 1]}
            )
            self.draw_chances(odds)
        unit = f" ({currency})" if currency else ""
        top.plot(self.spins, self.balances, color="tab:blue", linewidth=1.6, label="balance")
        top.axhline(self.initial_balance, color="grey", linestyle=":", label="start")
        if goal is not None:
            top.axhline(
                self.initial_balance + goal, color=GOAL_COLOUR, linestyle="--", label="goal"
            )
        if max_loss is not None:
            top.axhline(
                self.initial_balance - max_loss,
                color=LOSS_LIMIT_COLOUR,
                linestyle="--",
                label="loss limit",
            )
        top.set_ylabel(f"balance{unit}")
        # Whole balances, never "+1e7" over the axis: seven-digit balances stay readable.
        top.ticklabel_format(axis="y", style="plain", useOffset=False)
        heading = f"{self.title}: {self.name}"
        told = story() if final and story is not None else None
        figure.suptitle("\n".join([heading, *told]) if told else heading, fontsize=10)
        top.grid(alpha=0.3)
        above(top)
        placed = sorted((s, v) for s, v in self.stakes.items() if v)
        if placed:
            bottom.bar(
                [s + 0.5 for s, _ in placed],
                [v for _, v in placed],
                width=0.9,
                color="tab:orange",
                label="stake",
            )
        if stake_limit is not None:
            _mark_stake_limit(bottom, max((v for _, v in placed), default=0))
        bottom.set_ylabel(f"stake{unit}")
        bottom.set_xlabel("spins")
        bottom.xaxis.set_major_locator(MaxNLocator(integer=True))
        bottom.grid(alpha=0.3)
        return figure

    def draw_chances(self, axes):
        """The chance of the goal after every spin, from the position play is in."""
        known = sorted((s, c) for s, c in self.chances.items() if c is not None)
        if known:
            axes.plot(
                [s for s, _ in known],
                [c for _, c in known],
                color=GOAL_COLOUR,
                linewidth=1.4,
                drawstyle="steps-post",
                label="chance of the goal",
            )
        axes.set_ylim(0, 105)
        axes.set_ylabel("chance of\nthe goal (%)")
        axes.grid(alpha=0.3)

    def draw(self, path, final=False):
        figure = self.picture(final)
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


def above(axes):
    """The panel's legend above it, in the room between the panels: it covers no line."""
    handles = axes.get_legend_handles_labels()[0]
    axes.legend(
        loc="lower left", bbox_to_anchor=(0, 1), ncols=len(handles), fontsize=8, frameon=False
    )


def _mark_stake_limit(axes, highest):
    """A line at the table's stake limit, or, far above the stakes, a note over the panel.

    Drawn to scale, a limit of 5000 would flatten stakes of a few units to nothing.
    The note stands above the axes, where no bar can reach.
    """
    if stake_limit <= LIMIT_IN_VIEW * highest:
        axes.axhline(stake_limit, color=TABLE_LIMIT_COLOUR, linestyle="--", label="table limit")
        axes.set_ylim(top=stake_limit * 1.1)
        above(axes)
    else:
        axes.annotate(
            f"table limit {stake_limit}, off the scale",
            (1, 1),
            xycoords="axes fraction",
            xytext=(0, 3),
            textcoords="offset points",
            ha="right",
            va="bottom",
            color=TABLE_LIMIT_COLOUR,
            fontsize=8,
        )
