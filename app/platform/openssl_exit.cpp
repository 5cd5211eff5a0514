#include <openssl/crypto.h>

// OpenSSL frees every thread's state from an exit handler of its own. A worker thread of the
// pool that is still winding down while the process exits frees its part of that state
// again: a double free at exit, seen under load. The process's memory goes at exit anyway, so
// the handler is left out, before anything in the program uses OpenSSL (this runs when the
// library is loaded; whatever initialises OpenSSL later, Qt's TLS backend included, no longer
// registers one).
namespace {
[[maybe_unused]] const bool kNoExitHandler = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
} // namespace
