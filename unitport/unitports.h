#pragma once

#include "unitport/unitport.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class Room;

// The room's unit ports: each unit's own (the show's "unitPort") or, from `base`, one a unit in
// show order; none for a unit that has neither.
class UnitPorts : public QObject
{
    Q_OBJECT

public:
    explicit UnitPorts(QObject *parent = nullptr);
    ~UnitPorts() override;

    // Empty when every port listens, else why not (and none is left open).
    QString open(Room &room, const QHostAddress &address, std::optional<quint16> base, UnitPort::SenderCheck allowed,
                 UnitPortLimits limits = {});
    // Each unit's port by its name.
    const QHash<QString, quint16> &ports() const { return m_ports; }

signals:
    void logLine(const QString &line);

private:
    std::vector<std::unique_ptr<UnitPort>> m_open;
    QHash<QString, quint16> m_ports;
};
