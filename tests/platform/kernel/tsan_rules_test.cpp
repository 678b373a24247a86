// ThreadSanitizer's suppressions (scripts/tsan.supp, as `make test-tsan` passes them) leave the
// races of our own code reported, also inside a dl_iterate_phdr callback, beneath which the
// sanitizer's own interceptor frame lies. Built only in the ThreadSanitizer tree.
//
// A race stops the process that has it, so each case runs in a child copy of this program: two
// threads walk the loaded objects with a callback that counts them, and the child's standard
// error is read back.
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

extern char** environ;

namespace {

int g_objects = 0;  // guarded by g_objectsLock in the "guarded" role, by nothing in "racing"
std::mutex g_objectsLock;

// The walk's callback; `guarded` is non-null when the count is to be taken under its lock.
int CountLoadedObject(dl_phdr_info*, size_t, void* guarded)
{
    if (guarded) {
        std::lock_guard<std::mutex> hold(g_objectsLock);
        ++g_objects;
    } else {
        ++g_objects;
    }
    return 0;
}

// In the child: both threads walk the loaded objects at once. Returns 0 when the walks counted.
int WalkFromTwoThreads(const std::string& role)
{
    void* guarded = role == "guarded" ? &g_objectsLock : nullptr;
    std::thread first([guarded] { dl_iterate_phdr(CountLoadedObject, guarded); });
    std::thread second([guarded] { dl_iterate_phdr(CountLoadedObject, guarded); });
    first.join();
    second.join();
    return g_objects > 0 ? 0 : 1;
}

KV_CHILD_ROLES(WalkFromTwoThreads);

struct ChildResult {
    int status = -1;  // exit code, or 128 + the signal that ended the child
    std::string errors;
};

// Runs a role in a copy of this program under the project's suppressions and collects what it
// wrote to standard error.
ChildResult RunRole(const std::string& role)
{
    ChildResult result;
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "TSAN_OPTIONS=", 13) != 0 &&
            std::strncmp(*entry, "KV_CHILD_", 9) != 0)
            entries.emplace_back(*entry);
    }
    entries.push_back("KV_CHILD_ROLE=" + role);
    entries.push_back("TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=" +
                      std::string(KV_TSAN_SUPPRESSIONS));
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(errors[0], buffer, sizeof buffer);
            if (got > 0)
                result.errors.append(buffer, size_t(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(errors[0]);
    return result;
}

TEST(ThreadSanitizerRules, ReportARaceInsideALoaderWalkCallback)
{
    struct Case {
        const char* role;
        bool reported;
    } cases[] = {
        {"racing", true},
        {"guarded", false},  // the same walks with the count under a lock: nothing to report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        ChildResult child = RunRole(c.role);
        if (c.reported) {
            EXPECT_NE(child.status, 0);
            EXPECT_NE(child.errors.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
                << child.errors;
            EXPECT_NE(child.errors.find("CountLoadedObject"), std::string::npos) << child.errors;
        } else {
            EXPECT_EQ(child.status, 0);
            EXPECT_EQ(child.errors.find("ThreadSanitizer"), std::string::npos) << child.errors;
        }
    }
}

}  // namespace
