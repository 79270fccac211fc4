#pragma once

#include <lo/lo_lowlevel.h>

namespace osc {

// A message liblo made, freed on every way out. For this library's own use.
class LibloMessage
{
public:
    explicit LibloMessage(lo_message message)
        : m_message(message)
    {
    }
    ~LibloMessage()
    {
        if (m_message)
            lo_message_free(m_message);
    }
    LibloMessage(const LibloMessage &) = delete;
    LibloMessage &operator=(const LibloMessage &) = delete;

    lo_message get() const { return m_message; }

private:
    lo_message m_message;
};

} // namespace osc
