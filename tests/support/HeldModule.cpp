// A module whose loading stops in its initialiser until the test lets it go: while it waits, the
// loading thread holds the dynamic loader's lock, as dlopen() of a big module does for its whole
// length. The test names two pipe ends in the environment: the module writes a byte to
// PALLO_TEST_HELD_ENTERED_FD once it holds the lock, then reads one from PALLO_TEST_HELD_RELEASE_FD.

#include <cstdlib>
#include <unistd.h>

namespace {

int descriptor(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::atoi(value) : -1;
}

[[gnu::constructor]] void holdTheLoader()
{
    const int entered = descriptor("PALLO_TEST_HELD_ENTERED_FD");
    const int release = descriptor("PALLO_TEST_HELD_RELEASE_FD");
    if (entered < 0 || release < 0)
        return;
    char byte = 1;
    if (write(entered, &byte, 1) != 1)
        return;
    while (read(release, &byte, 1) < 0) {
    }
}

} // namespace
