#pragma once

#include "benchmarks/devtoolsconnection.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// One tab of a browser driven over DevTools, loading a page afresh each time (the browser's
// cache off) and reading what the page itself reports of the load: when it placed a
// performance mark, when the frame after that mark was made, and the document and every
// resource it loaded with their sizes.
class BrowserPage
{
public:
    struct Load
    {
        // The mark's startTime: milliseconds from the start of the navigation.
        double markMs = 0;
        // The same once the browser has laid out and painted the frame after the mark.
        double nextFrameMs = 0;
        // The same for the end of the document's DOMContentLoaded (its deferred scripts run).
        double contentLoadedMs = 0;
        // The decoded (uncompressed) bodies of the document and of every resource it loaded.
        double bytes = 0;
        // Requests the browser made for the page (data: URLs are none), and the addresses at
        // another host or port than the page's among them and among the page's resources.
        int requests = 0;
        int otherOrigins = 0;
    };

    // `mark` is the performance mark the page places once it is ready.
    BrowserPage(DevToolsConnection &devTools, const QString &mark);

    // A new tab, with its network events on and the cache off; false with error() otherwise.
    bool open(int limitMs);
    // Loads `url` and waits at most `limitMs` for the page to place its mark, and the frame after.
    std::optional<Load> load(const QUrl &url, int limitMs);
    QString error() const { return m_error; }

private:
    DevToolsConnection::Answer evaluate(const QString &expression, bool awaitPromise, int limitMs);
    std::optional<double> waitForMark(const QString &mark, int limitMs);
    bool readResources(const QUrl &url, Load &load, QSet<QString> &otherOrigins);
    void readRequests(const QUrl &url, Load &load, QSet<QString> &otherOrigins);

    DevToolsConnection &m_devTools;
    QString m_mark;
    QString m_session;
    QString m_error;
};
