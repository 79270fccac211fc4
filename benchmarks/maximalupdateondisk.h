#pragma once

#include "benchmarks/maximalupdate.h"

#include <QString>
#include <QTemporaryFile>

// The maximal update file in the temporary folder, for as long as this object lives.
class MaximalUpdateOnDisk
{
public:
    explicit MaximalUpdateOnDisk(maximalupdate::LastRecord last = maximalupdate::LastRecord::Data);

    bool isWritten() const { return m_written; }
    QString path() const { return m_file.fileName(); }

private:
    QTemporaryFile m_file;
    bool m_written = false;
};
