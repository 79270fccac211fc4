#include "update/format/recordtable.h"
