#pragma once

#include "ctl/unitjob.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

// send: the whole transfer in one go, as the window sends it, then watching the bytes leave:
// done only when the unit's host has taken (acknowledged) every byte, counted up to the moment
// the connection ends if the unit closes it. The protocol has no reply to an update, so that is
// all that is known: not that the unit read or applied it. No progress within the timeout, or a
// connection closed early, fails the unit with how far it got.
class SendJob : public UnitJob
{
    Q_OBJECT

public:
    SendJob(const UnitAddress &unit, const CtlOptions &options, const QByteArray &transfer, int recordFrames,
            QObject *parent = nullptr);

    qint64 total() const { return m_transfer.size(); }
    // Bytes the unit's host has acknowledged so far.
    qint64 taken() const { return m_taken; }
    bool isSending() const { return m_sending; }
    void interrupt() override;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void lost(const QString &why) override;

private:
    void countTaken();
    void checkTaken();
    void succeedTaken(bool closedByUnit);
    QJsonObject takenJson() const;

    const QByteArray &m_transfer;
    int m_recordFrames;
    bool m_sending = false;
    qint64 m_taken = 0;
    QTimer m_takenCheck;
    QTimer m_stall;
    QElapsedTimer m_clock;
};
