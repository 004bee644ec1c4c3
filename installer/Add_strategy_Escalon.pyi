# Types of the Escalon installer module, for type checkers and editors.
import os as os
import sys as sys
from collections.abc import Collection

# Any path the installer can read and replace: text, bytes or a path object.
type _FilePath = str | bytes | os.PathLike[str] | os.PathLike[bytes]

def add_code_after_line(file_path: _FilePath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_two_lines(file_path: _FilePath, code_to_add: str, target_line: str) -> None: ...
def add_code_after_three_lines(
    file_path: _FilePath, code_to_add: str, target_line: str
) -> None: ...

# The markers are gone through afresh for every line: a one-time iterator
# would be used up on the first line, so it takes a collection.
def delete_blocks_from_html_file(file_path: _FilePath, start_markers: Collection[str]) -> None: ...
def delete_blocks_from_js_file(file_path: _FilePath, start_markers: Collection[str]) -> None: ...

# The option line the import puts into the page, and where it looked.
code1: str
base_path: str
file_path_html: str
file_path_js: str
