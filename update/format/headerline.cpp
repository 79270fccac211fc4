/*
 * A valid header has exactly HeaderLength characters beginning with "VEK". Only a valid line that
 * also begins with SourceMark replaces the stored header.
 */
#include "update/format/headerline.h"

#include "update/format/recordtable.h"

namespace updatefile {

HeaderVerdict testHeaderLine(std::string_view line)
{
    HeaderVerdict verdict;
    verdict.valid = line.size() == HeaderLength && line.starts_with("VEK");
    verdict.replacesHeaderLine = verdict.valid && line.starts_with(SourceMark);
    return verdict;
}

} // namespace updatefile
