// Setting ZARNDSND_LOG for the test that follows, in the running process.
#pragma once

#include <cstdlib>

#include "log/failure_log.h"
#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace zarndsnd::testing {

// Sets (or with null, removes) an environment variable, and has the log read
// its setting again.
inline void SetVariable(const char* name, const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
    log::ReadSettingAgain();
}

}  // namespace zarndsnd::testing
