/*
 * Splits the bytes into lines at each CR, dropping one LF that follows it. Whatever follows the
 * last CR becomes the final line.
 */
#include "update/format/linereader.h"

namespace updatefile {

LineReader::LineReader(std::string_view bytes)
    : m_rest(bytes)
{
}

std::string_view LineReader::readLine()
{
    const std::size_t end = m_rest.find('\r');
    if (end == std::string_view::npos) {
        const std::string_view line = m_rest;
        m_rest = {};
        return line;
    }
    const std::string_view line = m_rest.substr(0, end);
    std::size_t next = end + 1;
    if (next < m_rest.size() && m_rest[next] == '\n')
        ++next;
    // A CR or CR LF at the very end leaves the rest empty, so no empty line follows it.
    m_rest.remove_prefix(next);
    return line;
}

} // namespace updatefile
