#pragma once

#include "update/format/recordtable.h"

#include <QObject>

// The update as the last import left it: the record table and the header line, held for the
// whole run, and the import's verdict. The transfer sends only while the verdict is
// Imported, and only an import that read its file to the end gives that verdict.
class ImportedUpdate : public QObject
{
    Q_OBJECT

public:
    enum class Verdict { None, Imported };

    explicit ImportedUpdate(QObject *parent = nullptr);

    const updatefile::RecordTable &table() const { return m_table; }
    // For the import alone, which fills it line by line.
    updatefile::RecordTable &tableToFill() { return m_table; }

    Verdict verdict() const { return m_verdict; }
    bool isImported() const { return m_verdict == Verdict::Imported; }
    // The file was read to its end.
    void imported();
    // The table now holds part of another file: whatever was imported before must not go out.
    void withdrawn();

signals:
    void verdictChanged(ImportedUpdate::Verdict verdict);

private:
    updatefile::RecordTable m_table;
    Verdict m_verdict = Verdict::None;
};
