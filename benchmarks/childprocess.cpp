/*
 * Runs a program under the KLV_BENCH_LAUNCH launcher with posix_spawn, reads all the launcher
 * writes to standard output through a pipe, waits for it to exit, and parses that output as
 * seconds and peak KiB. A failure of any step returns `run` without setting `ok`.
 */
#include "benchmarks/childprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

extern char **environ;

ChildRun runChild(const std::string &program, const std::vector<std::string> &arguments)
{
    ChildRun run;
    int output[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the copy made its standard output; a
    // stray write end held open would keep the read loop from seeing end of file.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The launcher is argv[0] and the path spawned; the program and its arguments follow it.
    std::vector<std::string> words{KLV_BENCH_LAUNCH, program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);

    std::string report;
    char buffer[128];
    // A read cut short by a signal is retried; end of file or any other error ends the loop.
    while (spawned == 0) {
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got > 0)
            report.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(output[0]);
    if (spawned != 0)
        return run;
    int status = 0;
    // The child is reaped, retrying on EINTR; if waitpid fails otherwise, `ok` is never set.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return run;
    }
    // Needs a clean exit with status 0 and both numbers: "1.25 40960" gives 1.25 seconds and 40960
    // KiB.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0
             && std::sscanf(report.c_str(), "%lf %ld", &run.seconds, &run.peakKiB) == 2;
    return run;
}
