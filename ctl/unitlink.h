#pragma once

#include "ctl/unitaddress.h"
#include "link/protocol/streamreplies.h"
#include "platform/clientsocket.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>

// The control connection to one unit: connects within the time allowed, sends bytes as they
// are, and reads the unit's replies from the byte stream, however the network cut or joined
// them (not by the window's chunk rules). The last bytes that began no reply are kept, so that
// a message can show what the unit said instead.
class UnitLink : public QObject
{
    Q_OBJECT

public:
    UnitLink(const UnitAddress &unit, int timeoutMs, bool verbose, QObject *parent = nullptr);

    const UnitAddress &unit() const { return m_unit; }
    void open();
    // `shown` stands in the exchange log for bytes too many to show.
    void send(const QByteArray &bytes, const QString &shown = {});
    qint64 undeliveredBytes() const { return m_socket.undeliveredBytes(); }
    // Drops the connection at once (a failed job).
    void close();
    // Ends it once every byte has gone out, leaving the unit whatever it has yet to read.
    void closeAfterDelivery();
    // The last bytes from the unit that began no reply; empty if none.
    QByteArray unexpected() const { return m_unexpected; }

    std::function<void()> onOpened;
    std::function<void(const protocol::Reply &)> onReply;
    std::function<void(const QString &)> onLost;

private:
    void sockMain_Connected();
    void sockMain_DataArrival();
    void sockMain_ConnectionFailed();
    void log(const QString &line) const;

    UnitAddress m_unit;
    int m_timeoutMs;
    bool m_verbose;
    ClientSocket m_socket;
    QTimer m_connectWait;
    bool m_open = false;
    std::string m_buffer;
    QByteArray m_unexpected;
};
