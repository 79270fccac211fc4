/*
 * Finds every process below a given one by reading each process's parent from /proc, and holds
 * each one found by a pidfd so that its end can be polled. The constructor builds the
 * parent-to-children map once and walks it breadth first. waitForEnd polls those pidfds; if they
 * do not all end within the limit, it sends SIGKILL through them and waits once more.
 */
#include "benchmarks/descendants.h"

#include "benchmarks/sockettools.h"

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// Each process's parent, from /proc/PID/stat ("PID (COMM) STATE PPID ...", COMM may hold
// spaces and parentheses, so it is read from its last ")").
std::multimap<pid_t, pid_t> childrenByParent()
{
    std::multimap<pid_t, pid_t> children;
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return children;
    while (const dirent *entry = ::readdir(processes)) {
        // Entries that are not numbers, such as "self", give 0 and are skipped. A process that
        // ends before its stat file is read yields no line and is skipped too.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const std::size_t commEnd = line.rfind(')');
        if (commEnd == std::string::npos || commEnd + 4 >= line.size())
            continue;
        // ") S PPID"
        const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + commEnd + 4));
        children.emplace(parent, pid);
    }
    ::closedir(processes);
    return children;
}

} // namespace

Descendants::Descendants(pid_t pid)
{
    const std::multimap<pid_t, pid_t> children = childrenByParent();
    // A breadth-first walk: browser 100 with children 101 and 102, and 103 under 101, gives [100,
    // 101, 102, 103]. The root at index 0 gets no pidfd, and a process already gone fails
    // pidfd_open and is left out.
    std::vector<pid_t> found{pid};
    for (std::size_t next = 0; next < found.size(); ++next) {
        const auto [first, last] = children.equal_range(found[next]);
        for (auto child = first; child != last; ++child)
            found.push_back(child->second);
    }
    for (std::size_t i = 1; i < found.size(); ++i) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, found[i], 0));
        if (pidfd >= 0)
            m_pidfds.push_back(pidfd);
    }
}

Descendants::~Descendants()
{
    for (const int pidfd : m_pidfds)
        ::close(pidfd);
}

void Descendants::waitForEnd(int limitMs)
{
    std::vector<pollfd> waiting;
    for (const int pidfd : m_pidfds)
        waiting.push_back({pidfd, POLLIN, 0});
    if (pollUntilEachReady(waiting, limitMs))
        return;
    for (const pollfd &left : waiting)
        ::syscall(SYS_pidfd_send_signal, left.fd, SIGKILL, nullptr, 0);
    pollUntilEachReady(waiting, limitMs);
}
