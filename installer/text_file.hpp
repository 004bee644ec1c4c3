// Whole-file text reading and rewriting, in the interpreter's text mode, with
// the file work itself done without the GIL.
#pragma once

#include "file_io.hpp"
#include "python.hpp"

namespace installer {

// `with open(file_path, "r") as file: return file.readlines()`, read from the
// locked page; `file_path` names it in errors. `module` is the installer's,
// whose names the file methods are called by.
py::list read_lines(py::handle module, const Page &page, py::handle file_path);

// Puts the concatenated lines in the place of the locked page's content,
// written as `open(file_path, "w").writelines(lines)` would write them, so
// that a failure leaves the old content whole (`rewrite_page`); a kill leaves
// the old content or the new one, save on the rare page written in place
// where no journal could be written (a full disk).
void rewrite_lines(py::handle module, const Page &page, py::handle file_path, py::handle lines);

// Drops a list of lines that only the caller holds a slice at a time, letting
// other threads in between: a large page's lines take tens of milliseconds to free.
void drop_lines(py::object &lines);

} // namespace installer
