#pragma once

#include <QString>
#include <QTemporaryFile>

// The maximal update file in the temporary folder, for as long as this object lives.
class MaximalUpdateOnDisk
{
public:
    MaximalUpdateOnDisk();

    bool isWritten() const { return m_written; }
    QString path() const { return m_file.fileName(); }

private:
    QTemporaryFile m_file;
    bool m_written = false;
};
