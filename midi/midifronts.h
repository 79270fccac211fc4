#pragma once

#include "midi/format/midimap.h"
#include "midi/midiport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ControllerService;
class Room;
class SurfaceService;

// The service's MIDI front ends: a Mackie Control surface and the show's plain controllers,
// each on ports of its own, looked for until they come. Every line they log is logLine().
class MidiFronts : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        MidiPort::Api api = MidiPort::Api::Alsa;
        QString surfacePattern;                 // none: no surface
        std::optional<midi::MidiMap> controllers; // none: no plain controllers
        QString showPath;                         // where the controllers' map was read, and learns go
    };

    MidiFronts(Room &room, Settings settings, QObject *parent = nullptr);
    ~MidiFronts() override;

    void start();

    // Learns the next control that moves on the show's controllers for the target (see
    // ControllerService::learn); returns why it cannot, or nothing.
    std::optional<QString> learn(const midi::MidiControl &target,
                                 std::function<void(const std::optional<midi::MidiControl> &, const QString &)> done);

signals:
    void logLine(const QString &line);

private:
    std::unique_ptr<MidiPort> m_surfacePort;
    std::unique_ptr<SurfaceService> m_surface;
    std::unique_ptr<MidiPort> m_controllerPort;
    std::unique_ptr<ControllerService> m_controllers;
};
