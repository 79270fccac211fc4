#pragma once

// The imported update, held for the whole run.
namespace updatefile {

struct RecordTable
{
};

} // namespace updatefile
