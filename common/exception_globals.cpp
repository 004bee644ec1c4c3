// The C++ runtime's per-thread exception state, in static TLS.
//
// Each module links its own copy of libstdc++, its symbols hidden, and these
// two functions take the place of that copy's own. Those keep the state in
// dynamic TLS, which glibc allocates at a thread's first exception, and ends
// the process when that allocation fails. An initial-exec variable gives the
// module static TLS instead: glibc sets it aside in every running thread when
// the module loads, and with the stack of each thread created later (whose
// creation fails when there is no room for it).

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

// Hidden: the copy's calls bind to these as the module is linked, and no other
// library in the process sees them.
extern "C" {

[[gnu::visibility("hidden")]] ExceptionGlobals *__cxa_get_globals() noexcept {
    return &globals;
}

[[gnu::visibility("hidden")]] ExceptionGlobals *__cxa_get_globals_fast() noexcept {
    return &globals;
}
}
