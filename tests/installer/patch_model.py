"""The five functions' walk over a page's lines, in plain Python: the model that
test_model.py checks the module against on files, and fuzz/fuzz_installer.py on
fuzzed bytes in memory."""

# How many lines each insertion leaves between the anchor's line and the code
# (0: the code goes at the end of that line, its line break dropped).
AHEAD = {
    "add_code_after_line": 0,
    "add_code_after_two_lines": 1,
    "add_code_after_three_lines": 3,
}
# What opens and what closes a block, for each deletion.
BRACES = {
    "delete_blocks_from_html_file": ("<div", "</div>"),
    "delete_blocks_from_js_file": ("{", "}"),
}


def inserted(lines, code_to_add, target_line, ahead):
    """The lines with code_to_add after the first line that holds target_line and
    the `ahead` lines below it; None where no line holds it."""
    new_lines, found, i = [], False, 0
    while i < len(lines):
        line = lines[i]
        new_lines.append(line)
        if target_line in line and not found:
            if ahead == 0:
                if line.endswith("\n"):
                    new_lines[-1] = line.rstrip("\n")
            elif i + ahead < len(lines):
                new_lines.extend(lines[i + 1 : i + 1 + ahead])
                i += ahead
            new_lines.append(code_to_add)
            found = True
        i += 1
    return new_lines if found else None


def add_code(read, write, code_to_add, target_line, ahead):
    """An insertion: read() gives the page's lines, write(lines) keeps the new
    ones. Returns what the function prints."""
    try:
        new_lines = inserted(read(), code_to_add, target_line, ahead)
        if new_lines is None:
            return f"Target line '{target_line}' not found in file. Code not added.\n"
        write(new_lines)
    except Exception as error:
        return f"An error occurred: {error}\n"
    return ""


def deleted(lines, start_markers, opening, closing):
    """The lines without the blocks that start at a line holding a marker and run
    to the line where as many closings as openings have come."""
    new_lines, in_block, count = [], False, 0
    for line in lines:
        if any(marker in line for marker in start_markers):
            in_block, count = True, 0
        if in_block:
            count += line.count(opening) - line.count(closing)
            if count <= 0:
                in_block = False
        else:
            new_lines.append(line)
    return new_lines
