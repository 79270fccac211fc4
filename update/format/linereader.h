#pragma once

#include <string_view>

namespace updatefile {

// Reads an update file's bytes line by line. CR LF or a lone CR ends a line and is not part
// of it; a lone LF is an ordinary character. Lines are views into the bytes, never copies.
class LineReader
{
public:
    explicit LineReader(std::string_view bytes);

    // The end-of-file test: true once every byte has been read, so a final line end is
    // not followed by an empty line.
    bool atEnd() const { return m_rest.empty(); }

    // The next line. Call only while !atEnd().
    std::string_view readLine();

private:
    std::string_view m_rest;
};

} // namespace updatefile
