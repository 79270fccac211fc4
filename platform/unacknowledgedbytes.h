#pragma once

#include <QtGlobal>

#include <optional>

// Bytes of a connected TCP socket that the system has taken for sending but the peer has not
// yet acknowledged. Only some systems tell (Linux does); elsewhere nullopt.
std::optional<qint64> unacknowledgedBytes(qintptr socketDescriptor);

// Whether unacknowledgedBytes() can ever answer on this system.
bool systemCountsUnacknowledgedBytes();

// A second hold on a connection, so that its count can still be read when the connection ends:
// Qt lets go of its own descriptor as soon as it reads the peer's close, before anyone hears of
// it. The connection lives on until release(), so release it as soon as the count is taken.
// Where the system does not count (see above) it holds nothing.
class ConnectionHold
{
public:
    ConnectionHold() = default;
    ~ConnectionHold();
    ConnectionHold(const ConnectionHold &) = delete;
    ConnectionHold &operator=(const ConnectionHold &) = delete;

    void hold(qintptr socketDescriptor);
    bool isHeld() const { return m_descriptor >= 0; }
    std::optional<qint64> unacknowledgedBytes() const;
    void release();

private:
    qintptr m_descriptor = -1;
};
