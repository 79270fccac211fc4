#pragma once

#include "mqtt/format/topics.h"
#include "mqtt/mqttclient.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class Room;
class ServiceCounters;
class UnitLink;

// The room on an MQTT broker: each unit's link, mode and levels as retained state topics,
// published on every change the unit confirms and again after every (re)connect; Home
// Assistant's discovery configs, sent again when the automation announces itself, and those of
// units no longer in the show emptied; and, when enabled, commands taken from the .../set topics
// through the units' sessions and the room's scene actions, like every other front end's.
class MqttService : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        mqtt::TopicBase topics;
        bool commands = false; // --mqtt-commands
        QString showPath;      // for the scenes offered to automation; empty: none
    };

    MqttService(Room &room, MqttClient &client, Settings settings, ServiceCounters &counters,
                QObject *parent = nullptr);

signals:
    void logLine(const QString &line);

private:
    void connected();
    void messageReceived(const QString &topic, const QByteArray &payload, bool retained);
    void publishDiscovery();
    void publishServiceDiscovery();
    void publishAllState();
    void publishUnitState(const UnitLink &link);
    void publishLink(const UnitLink &link);
    void publishMode(const UnitLink &link);
    void publishLevel(const UnitLink &link, int index);
    void publish(const std::string &topic, const std::string &payload, bool retain);
    void takeCommand(const QString &topic, const QByteArray &payload, bool retained);
    void refuse(const QString &topic, const QString &result, const QString &reason);
    void showActionDone(const QString &action, const QString &topic, bool ok, const QString &text,
                        const std::vector<std::pair<QString, std::pair<bool, QString>>> &units);
    QStringList sceneNames() const;
    // The unit's address name in BASE/units/UNIT/link; a null text for any other topic.
    QString unitOfLinkTopic(const QString &topic) const;
    bool isUnitOfTheRoom(const QString &addressName) const;
    void forgetUnitState(const QString &addressName);
    QString addressNameOf(const UnitLink &link) const;

    Room &m_room;
    MqttClient &m_client;
    Settings m_settings;
    ServiceCounters &m_counters;
    // Every config topic this service publishes now: any other of its own found on the broker
    // is a unit's that left the show, or a renamed one's, and is emptied.
    QSet<QString> m_configTopics;
    QStringList m_scenesOffered;
    QFileSystemWatcher m_showWatch;
};
