#pragma once

#include <sys/types.h>

#include <vector>

// The processes descending from one (a browser's renderers and services), held by pidfd from
// the moment they were found, so that their end can be awaited without polling and without
// mistaking a later process of the same id for one of them.
class Descendants
{
public:
    // Every process whose parent, or its parent's parent and so on, is `pid`, at this moment.
    explicit Descendants(pid_t pid);
    ~Descendants();
    Descendants(const Descendants &) = delete;
    Descendants &operator=(const Descendants &) = delete;

    // Waits at most `limitMs` for every one to end, then kills those left and waits for them.
    void waitForEnd(int limitMs);

private:
    std::vector<int> m_pidfds;
};
