#include "web/showwatch.h"

#include "scenes/showreading.h"

#include <QFileInfo>

namespace {

webmsg::ShowView viewOf(const Show &show)
{
    webmsg::ShowView view;
    view.file = true;
    for (const Scene &scene : show.scenes)
        view.scenes.push_back({scene.name.toStdString(), scene.fade});
    for (const QString &cue : show.cues)
        view.cues.push_back(cue.toStdString());
    view.cue = show.cuePosition;
    return view;
}

} // namespace

ShowWatch::ShowWatch(const QString &showPath, QObject *parent)
    : QObject(parent)
    , m_showPath(showPath)
{
    if (m_showPath.isEmpty())
        return;
    // A save replaces the file, and a burst of changes comes as one: read once things settle.
    m_settle.setSingleShot(true);
    m_settle.setInterval(50);
    connect(&m_settle, &QTimer::timeout, this, &ShowWatch::refresh);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    const QString folder = QFileInfo(m_showPath).absolutePath();
    m_watcher.addPath(folder);
    refresh();
}

void ShowWatch::watch()
{
    // The watch on a file ends when the file is replaced: it is taken up again on the new one.
    if (!m_watcher.files().contains(m_showPath) && QFileInfo::exists(m_showPath))
        m_watcher.addPath(m_showPath);
}

void ShowWatch::refresh()
{
    if (m_showPath.isEmpty())
        return;
    watch();
    const ShowRead read = readShow(m_showPath);
    if (read.status == ShowRead::Status::Failed)
        return;
    webmsg::ShowView view = read.show ? viewOf(*read.show) : webmsg::ShowView{true, {}, {}, {}};
    std::string text = webmsg::showMessage(view);
    if (text == m_viewText)
        return;
    m_view = std::move(view);
    m_viewText = std::move(text);
    emit changed();
}
