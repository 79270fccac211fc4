#pragma once

#include "web/protocol/servermessages.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// The show's scenes and cues as the web remote shows them, kept in step with the show file
// whoever changes it (a cue gone here, klv640ctl, an editor). A file that cannot be read
// for a moment (being written) leaves the last view in place.
class ShowWatch : public QObject
{
    Q_OBJECT

public:
    // showPath: empty when the service has no show file.
    explicit ShowWatch(const QString &showPath, QObject *parent = nullptr);

    const webmsg::ShowView &view() const { return m_view; }
    // Reads the file again now, for a change this service has just made.
    void refresh();

signals:
    void changed();

private:
    void watch();

    QString m_showPath;
    webmsg::ShowView m_view;
    std::string m_viewText;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
