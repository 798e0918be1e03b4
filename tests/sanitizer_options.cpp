// How the sanitizers report in the sanitized build of the program (VENDROLIX_SANITIZE),
// built into it so that every run of it reports alike, whoever starts it (ASAN_OPTIONS and
// UBSAN_OPTIONS, when set, still have the last word).

extern "C" {

// Leaks are not checked: the tests end the program with SIGKILL, where no leak check
// runs, and at a normal exit GLib's type system, fontconfig and Xlib still hold what they
// keep until then by design. Growth over many lookups is held by the soaks instead.
const char* __asan_default_options() { return "detect_leaks=0"; }

// The first undefined behaviour ends the program, with the stack that led to it.
const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

}  // extern "C"
