#include "text_file.hpp"

#include "replacement.hpp"
#include "system.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace installer {

namespace {

// The interpreter's default text layer over bytes in memory, as `open` puts it
// over a file: the same decoder, newline handling and chunks.
py::object text_layer(py::handle module, py::handle memory) {
    return call_method(standard_module("io").borrow(), name(module, Name::TextIOWrapper), {memory});
}

py::object memory_file(py::handle module, std::initializer_list<py::handle> content) {
    return call_method(standard_module("io").borrow(), name(module, Name::BytesIO), content);
}

// Copies a large buffer with the GIL held a piece at a time, so that other
// threads get it in between: 50 MB in one go hold it for about 40 ms.
void copy_in_pieces(char *to, const char *from, std::size_t size) {
    constexpr std::size_t piece = 4096;
    LongLoop loop;
    for (std::size_t at = 0; at < size; at += piece) {
        std::memcpy(to + at, from + at, std::min(piece, size - at));
        loop.tick();
    }
}

// Drops bytes that nothing reads any more. When only the caller holds them, the
// system gets their pages back first, without the GIL: the free that follows
// then has hardly anything left to do, where unmapping the pages of a large
// page's bytes holds the GIL for several milliseconds. Their content reads as
// zeros meanwhile.
void drop_bytes(py::object &bytes) {
    if (PyBytes_CheckExact(bytes.ptr()) && Py_REFCNT(bytes.ptr()) == 1) {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(PyBytes_AsString(bytes.ptr()));
        const auto size = static_cast<std::uintptr_t>(PyBytes_Size(bytes.ptr()));
        const std::uintptr_t first = (start + page - 1) / page * page;
        const std::uintptr_t end = (start + size) / page * page;
        if (first < end)
            without_gil([&] {
                return ::madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED);
            });
    }
    bytes = py::object();
}

} // namespace

py::list read_lines(py::handle module, const Page &page, py::handle file_path) {
    std::string raw;
    const Failure failed = without_gil([&] { return read_page(page, raw); });
    if (failed)
        raise_failure(failed, file_path);
    py::object bytes =
        checked(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(raw.size())));
    copy_in_pieces(PyBytes_AsString(bytes.ptr()), raw.data(), raw.size());
    without_gil([&] { std::string().swap(raw); });
    // readlines() is list(file); the loop lets other threads in on the way.
    py::list lines;
    LongLoop loop;
    for_each(text_layer(module, memory_file(module, {bytes.borrow()}).borrow()).borrow(),
             [&](py::handle line) {
                 lines.append(line);
                 loop.tick();
             });
    drop_bytes(bytes);
    return lines;
}

void rewrite_lines(py::handle module, const Page &page, py::handle file_path, py::handle lines) {
    // writelines() is a write() per line. The loop lets other threads in on
    // the way, and empties the memory into pieces every few thousand lines, so
    // that no large buffer is copied or freed with the GIL held.
    py::object memory = memory_file(module, {});
    py::object text = text_layer(module, memory.borrow());
    py::object write = checked(PyObject_GetAttrString(text.ptr(), "write"));
    py::object start = checked(PyLong_FromLong(0));
    std::vector<std::string> pieces;
    auto take_piece = [&] {
        call_method(text.borrow(), name(module, Name::flush), {});
        py::object piece = call_method(memory.borrow(), name(module, Name::getvalue), {});
        // `io` may be rebound: what getvalue() gives is only read as bytes once checked.
        char *data = nullptr;
        Py_ssize_t size = 0;
        check_status(PyBytes_AsStringAndSize(piece.ptr(), &data, &size));
        pieces.emplace_back(data, static_cast<std::size_t>(size));
        call_method(memory.borrow(), name(module, Name::seek), {start.borrow()});
        call_method(memory.borrow(), name(module, Name::truncate), {});
    };
    LongLoop loop;
    unsigned count = 0;
    for_each(lines, [&](py::handle line) {
        call(write.borrow(), {line});
        if (++count % 4096 == 0)
            take_piece();
        loop.tick();
    });
    take_piece();
    call_method(text.borrow(), name(module, Name::close), {});
    const Failure failed = without_gil([&] {
        std::string content;
        std::size_t size = 0;
        for (const std::string &piece : pieces)
            size += piece.size();
        content.reserve(size);
        for (std::string &piece : pieces)
            content += std::exchange(piece, {});
        return rewrite_page(page, content);
    });
    if (failed)
        raise_failure(failed, file_path);
}

void drop_lines(py::object &lines) {
    if (PyList_CheckExact(lines.ptr()) && Py_REFCNT(lines.ptr()) == 1) {
        LongLoop loop;
        for (Py_ssize_t size = PyList_Size(lines.ptr()); size > 0;
             size = PyList_Size(lines.ptr())) {
            check_status(
                PyList_SetSlice(lines.ptr(), std::max<Py_ssize_t>(size - 16, 0), size, nullptr));
            loop.tick();
        }
    }
    lines = py::object();
}

} // namespace installer
