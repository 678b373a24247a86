// Every test program is a session of its own (PLATFORM_SESSION), shared with the programs it
// starts: tests that run side by side then never find each other's titled windows or named
// mutexes (two launcher stand-ins, two single-instance viewers). A session given from outside
// is kept.
//
// Every test program is also offline (PLATFORM_OFFLINE, unless given): the layer's browser then
// reaches no address but the loopback range, so a page that names a server on the network (the
// map pages' tile servers) never reaches out of a test, however the test was started.
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

const bool g_ownSession = [] {
    std::string session = "test-" + std::to_string(getpid());
    return setenv("PLATFORM_SESSION", session.c_str(), /*overwrite=*/0) == 0;
}();

const bool g_offline = setenv("PLATFORM_OFFLINE", "1", /*overwrite=*/0) == 0;

}  // namespace
