/*
 * Builds up to two MIDI front ends from the settings, each owning its own MidiPort with its
 * service bound to it, and passes on both their log lines as its own. A surface exists only when a
 * surface pattern is given, and the plain controllers only when the show has a midi section.
 */
#include "midi/midifronts.h"

#include "midi/controllerservice.h"
#include "midi/surfaceservice.h"

MidiFronts::MidiFronts(Room &room, Settings settings, QObject *parent)
    : QObject(parent)
{
    // The surface answers on its port, so it opens both input and output.
    if (!settings.surfacePattern.isEmpty()) {
        m_surfacePort = std::make_unique<MidiPort>(settings.api, MidiPort::Ports::InputAndOutput,
                                                   settings.surfacePattern, QStringLiteral("surface"));
        m_surface = std::make_unique<SurfaceService>(room, *m_surfacePort);
        connect(m_surfacePort.get(), &MidiPort::logLine, this, &MidiFronts::logLine);
        connect(m_surface.get(), &SurfaceService::logLine, this, &MidiFronts::logLine);
    }
    // The controllers' port is found by the map's own pattern and is input only. The map is moved
    // into the service, together with the show's path for saving what is learnt.
    if (settings.controllers) {
        m_controllerPort = std::make_unique<MidiPort>(settings.api, MidiPort::Ports::InputOnly,
                                                      QString::fromStdString(settings.controllers->port),
                                                      QStringLiteral("controller"));
        m_controllers = std::make_unique<ControllerService>(room, *m_controllerPort, std::move(*settings.controllers),
                                                             settings.showPath);
        connect(m_controllerPort.get(), &MidiPort::logLine, this, &MidiFronts::logLine);
        connect(m_controllers.get(), &ControllerService::logLine, this, &MidiFronts::logLine);
    }
}

// The services go before the ports they are bound to.
MidiFronts::~MidiFronts()
{
    m_surface.reset();
    m_controllers.reset();
}

// Looking begins only here: each present port looks once at once, then on its timer.
void MidiFronts::start()
{
    for (MidiPort *port : {m_surfacePort.get(), m_controllerPort.get()}) {
        if (port)
            port->start();
    }
}

std::optional<QString> MidiFronts::learn(const midi::MidiControl &target,
                                         std::function<void(const std::optional<midi::MidiControl> &, const QString &)> done)
{
    // Without the controllers, the reason is returned and done is never called.
    if (!m_controllers)
        return QStringLiteral("the show file has no midi section with a port to learn on");
    m_controllers->learn(target, std::move(done));
    return std::nullopt;
}
