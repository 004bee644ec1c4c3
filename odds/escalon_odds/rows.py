"""The rows of the command line's tables: the figures as they are printed, the cells
lined up, and the API's words put in the options' words."""

import re

# From here on a float holds no cents, and its fixed-point digits would run for
# hundreds of places: such figures are shown in scientific notation.
SCIENTIFIC_FROM = 1e15
# The API names its parameters; the command line names its options.
OPTION_OF = {
    "base_unit": "base unit",
    "initial_balance": "--balance",
    "goal": "--goal",
    "max_loss": "--loss-limit",
    "stake_limit": "--table-limit",
    "outcome_limit": "--outcome-limit",
    "zeros": "--zeros",
}
PARAMETER = re.compile(rf"\b({'|'.join(OPTION_OF)})\b")


def no_spin(unit, loss_limit, table_limit):
    """Why a session with this base unit plays no spin, by live play's loop tests in their
    order; None when it plays one. The goal is above 0, so it is never reached at once."""
    if unit > loss_limit:
        return "no spin can be played: the base unit is above the loss limit"
    if table_limit is not None and unit > table_limit:
        return "no spin can be played: the base unit is above the table limit"
    return None


def in_option_words(message):
    return PARAMETER.sub(lambda found: OPTION_OF[found[1]], message)


def chance_of(figures):
    """The chance of the goal: the simulator's, or "Won" at a table."""
    return figures.percentage if hasattr(figures, "percentage") else figures.won


def figure(value, decimals):
    """A figure with `decimals` places, or in scientific notation where it is huge."""
    if abs(value) >= SCIENTIFIC_FROM:
        return f"{value:.6e}"
    return f"{value:.{decimals}f}"


def percent(value):
    return f"{value:.2f}%"


def table(rows, at_table, keys=(("base unit", 10),)):
    """The lines of the table: a header, then a row for each (key cells, figures, remark),
    each column as wide as its widest cell needs; a row without figures shows its keys and
    its remark alone."""
    titles = tuple(title for title, _ in keys)
    widths = [width for _, width in keys]
    if at_table:
        titles += ("won", "lost", "table limit", "tied")
        widths += [9, 9, 13, 9]
    else:
        titles += ("chance",)
        widths += [10]
    titles += ("expected result", "expected spins")
    widths += [17, 16]
    cells = []
    for key_cells, figures, _ in rows:
        if figures is None:
            cells.append(list(key_cells))
            continue
        chances = (
            [figures.won, figures.lost, figures.table_limit, figures.tied]
            if at_table
            else [chance_of(figures)]
        )
        cells.append(
            [
                *key_cells,
                *map(percent, chances),
                figure(figures.expected_result, 2),
                figure(figures.expected_spins, 1),
            ]
        )
    for row in cells:
        for column, cell in enumerate(row):
            widths[column] = max(widths[column], len(cell) + 2)
    lines = ["".join(f"{title:>{width}}" for title, width in zip(titles, widths, strict=True))]
    for row, (_, _, remark) in zip(cells, rows, strict=True):
        text = "".join(f"{cell:>{width}}" for cell, width in zip(row, widths, strict=False))
        lines.append(f"{text}  {remark}" if remark else text)
    return lines
