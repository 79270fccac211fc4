/*
 * Looks up a Show's units and scenes by name, or a unit by host and port, and turns the cue
 * position and a mode into the forms people and the file use. Each lookup returns the first match
 * in list order, or null.
 */
#include "scenes/show.h"

namespace {

template<typename List>
auto *findNamed(List &list, const QString &name)
{
    for (auto &element : list) {
        if (element.name == name)
            return &element;
    }
    // With no match, this returns a null pointer of the same type as &element, so const and
    // non-const lists give matching results.
    return static_cast<decltype(&list.front())>(nullptr);
}

} // namespace

const ShowUnit *Show::unit(const QString &name) const
{
    return findNamed(units, name);
}

ShowUnit *Show::unit(const QString &name)
{
    return findNamed(units, name);
}

// Host names are not case-sensitive; addresses have no case.
const ShowUnit *Show::unitAt(const QString &host, int port) const
{
    for (const ShowUnit &element : units) {
        if (element.port == port && element.host.compare(host, Qt::CaseInsensitive) == 0)
            return &element;
    }
    return nullptr;
}

const Scene *Show::scene(const QString &name) const
{
    return findNamed(scenes, name);
}

Scene *Show::scene(const QString &name)
{
    return findNamed(scenes, name);
}

std::optional<int> Show::lastCueNumber() const
{
    if (!cuePosition)
        return std::nullopt;
    // cuePosition counts from 0 and people count from 1: position 2 is cue 3.
    return *cuePosition + 1;
}

QString modeWord(protocol::Mode mode)
{
    const std::string_view name = protocol::modeName(mode);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}
