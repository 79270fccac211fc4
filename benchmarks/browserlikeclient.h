#pragma once

#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <optional>

// A client of klv640d's web remote socket as a page is one: every message it is sent is parsed
// as JSON and looked at when it arrives, on the benchmarks' event loop. It keeps when it last
// parsed a mode message, for the time a change takes to reach the people watching.
class BrowserLikeClient
{
public:
    BrowserLikeClient();
    BrowserLikeClient(const BrowserLikeClient &) = delete;
    BrowserLikeClient &operator=(const BrowserLikeClient &) = delete;

    // Opens the socket and waits for the whole state; false if it did not come within `limitMs`.
    bool open(const QUrl &url, int limitMs);
    // Its connection's descriptor (-1 if not found), to wait on without reading.
    int descriptor() const;

    // When it parsed a mode message telling this mode ("remote", "local") since forget().
    std::optional<std::chrono::steady_clock::time_point> modeParsed(const QString &mode) const;
    void forget();

private:
    void parse(const QString &message);

    QWebSocket m_socket;
    bool m_hasState = false;
    QString m_lastMode;
    std::optional<std::chrono::steady_clock::time_point> m_modeParsedAt;
};
