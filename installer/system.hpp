// The interpreter's side of the file handling: paths as the system calls
// take them, and their failures raised as the interpreter raises them.
#pragma once

#include "file_io.hpp"
#include "python.hpp"

#include <string>

namespace installer {

// A path as the bytes the system calls take.
std::string path_bytes(py::handle file_path);

// The OSError subclass that the error code `error` stands for, naming the file
// as the interpreter names it in its own errors (`os.fspath`). The code is
// taken as a value: naming the file may run code that changes `errno`.
[[noreturn]] void raise_errno(int error, py::handle file_path);

// Raises a failure of the plain file work on the page at `file_path`.
[[noreturn]] void raise_failure(const Failure &failure, py::handle file_path);

// The TimeoutError of a page that another process held locked for the whole wait.
[[noreturn]] void raise_held_elsewhere(py::handle file_path, int waited_seconds);

// Raises what `irregularity` refuses.
void require_regular(const struct stat &status, py::handle file_path);

} // namespace installer
