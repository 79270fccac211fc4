/*
 * Gives every table index from 0 to 8192 both a record and an origin.
 */
#include "update/format/recordtable.h"

namespace updatefile {

RecordTable::RecordTable()
    : updateImage(Records)
    , origins(Records)
{
}

} // namespace updatefile
