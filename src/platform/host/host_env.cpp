// The environment, read in one place so that tests can give the host another one.
#include <cstdlib>

#include "platform/host/host.h"

namespace {
HostGetEnvProc g_envSource = 0;
}

void HostSetEnvSource(HostGetEnvProc source) { g_envSource = source; }

const char* HostGetEnv(const char* name) {
    if (!name) return 0;
    return g_envSource ? g_envSource(name) : std::getenv(name);
}
