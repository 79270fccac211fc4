#pragma once

#include "ctl/unitjob.h"

#include <QByteArray>

class ImportedUpdate;

// send: the whole transfer in one go through the unit's session, as the window sends it, then
// the session's watch of the bytes leaving: done only when the unit's host has taken
// (acknowledged) every byte, counted up to the moment the connection ends if the unit closes
// it. The protocol has no reply to an update, so that is all that is known: not that the unit
// read or applied it. No progress within the timeout, or a connection closed early, fails the
// unit with how far it got.
class SendJob : public UnitJob
{
    Q_OBJECT

public:
    // `total`, `headerFrame` and `recordFrames` only tell the exchange log what goes out; the
    // session's transfer counts what is delivered.
    SendJob(const UnitAddress &unit, const CtlOptions &options, const ImportedUpdate &update, qint64 total,
            const QByteArray &headerFrame, int recordFrames, QObject *parent = nullptr);

    // The update's bytes, and those the unit's host has acknowledged so far, as the session's
    // transfer counts them.
    qint64 total() const;
    qint64 taken() const;
    bool isSending() const { return m_sending; }
    void interrupt() override;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void lost(const QString &why) override;

private:
    void deliveryEnded(UnitSession::Delivery how);
    void succeedTaken();
    QJsonObject takenJson() const;

    const ImportedUpdate &m_update;
    qint64 m_total;
    QByteArray m_headerFrame;
    int m_recordFrames;
    bool m_sending = false;
};
