#pragma once

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Integration tests touch the address book and the keyring: they run only inside the private
// session of scripts/test-session, never against the developer's own.
inline void requireTestSession()
{
    if (qEnvironmentVariable("PALLO_TEST_SESSION") != QLatin1String("1")) {
        std::fputs("This integration test runs only inside scripts/test-session "
                   "(a private D-Bus session with a throwaway address book and keyring).\n",
                   stderr);
        std::exit(2);
    }
}
