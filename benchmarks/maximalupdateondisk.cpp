/*
 * Writes the generated update file to a temporary file removed with this object; isWritten reports
 * whether open, write and flush all succeeded.
 */
#include "benchmarks/maximalupdateondisk.h"

#include <QDir>

MaximalUpdateOnDisk::MaximalUpdateOnDisk(maximalupdate::LastRecord last)
    : m_file(QDir::tempPath() + QStringLiteral("/klv640-bench-XXXXXX.vxu"))
{
    const std::string bytes = maximalupdate::fileBytes(last);
    const auto size = static_cast<qint64>(bytes.size());
    m_written = m_file.open() && m_file.write(bytes.data(), size) == size && m_file.flush();
}
