#pragma once

#include "ctl/unitjob.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

// send: the whole transfer in one go, as the window sends it, then watching the bytes leave:
// done only when the unit's host has taken every byte. No progress within the timeout, or a
// closed connection, fails the unit with how far it got.
class SendJob : public UnitJob
{
    Q_OBJECT

public:
    SendJob(const UnitAddress &unit, const CtlOptions &options, const QByteArray &transfer, int recordFrames,
            QObject *parent = nullptr);

    qint64 total() const { return m_transfer.size(); }
    qint64 delivered() const { return m_delivered; }
    bool isSending() const { return m_sending; }
    void interrupt() override;

protected:
    void stateKnown(const protocol::StateDump &dump) override;
    void lost(const QString &why) override;

private:
    void checkDelivery();
    QString howFar() const;
    QJsonObject deliveryJson() const;

    const QByteArray &m_transfer;
    int m_recordFrames;
    bool m_sending = false;
    qint64 m_delivered = 0;
    QTimer m_deliveryCheck;
    QTimer m_stall;
    QElapsedTimer m_clock;
};
