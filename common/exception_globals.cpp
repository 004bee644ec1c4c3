// The C++ runtime's per-thread exception state, in static TLS.
//
// Each module links its own copy of libstdc++ (its symbols hidden), and these
// two functions take the place of that copy's own, which keep the state in
// dynamic TLS: the first exception thrown on a thread would allocate it in
// __tls_get_addr, and glibc ends the process when that allocation fails. An
// initial-exec variable makes the module's TLS static instead: glibc sets it
// aside when the module loads, and with each thread's stack, or fails the
// thread's creation, never an exception.

namespace {

// The layout of libsupc++'s __cxa_eh_globals, which its own code reads.
struct ExceptionGlobals {
    void *caught_exceptions;
    unsigned int uncaught_exceptions;
#ifdef __ARM_EABI_UNWINDER__
    void *propagating_exceptions;
#endif
};

[[gnu::tls_model("initial-exec")]] constinit thread_local ExceptionGlobals globals{};

} // namespace

extern "C" {

[[gnu::visibility("hidden")]] ExceptionGlobals *__cxa_get_globals() noexcept {
    return &globals;
}

[[gnu::visibility("hidden")]] ExceptionGlobals *__cxa_get_globals_fast() noexcept {
    return &globals;
}
}
