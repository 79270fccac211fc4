/*
 * Sets the import verdict and signals each change, even when the verdict already had that value.
 */
#include "update/importedupdate.h"

ImportedUpdate::ImportedUpdate(QObject *parent)
    : QObject(parent)
{
}

void ImportedUpdate::imported()
{
    m_verdict = Verdict::Imported;
    emit verdictChanged(m_verdict);
}

void ImportedUpdate::withdrawn()
{
    m_verdict = Verdict::None;
    emit verdictChanged(m_verdict);
}
