#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Log lines of events that a client can cause by the thousand (refusals, closes, wrong tokens):
// the first of a kind is logged as it is; more of that kind within the window are counted and
// logged as one line when it ends ("HTTP: closed 312 slow connections in the last 5 s").
class RateLimitedLog : public QObject
{
    Q_OBJECT

public:
    explicit RateLimitedLog(std::chrono::milliseconds window, QObject *parent = nullptr);

    // summary: the line for many, "%1" the count; " in the last N s" is added, then the
    // latest note's detail as it is (no placeholder in it is filled: it may be a client's text).
    void note(const QString &kind, const QString &line, const QString &summary, const QString &detail = {});
    // Whether a kind was logged within the window, and how many were: for a caller that bounds
    // the kinds it makes (one per sender, say).
    bool isOpen(const QString &kind) const { return m_open.contains(kind); }
    qsizetype openKinds() const { return m_open.size(); }

signals:
    void logLine(const QString &line);

private:
    void windowEnded();

    struct Kind
    {
        QString summary;
        QString detail;
        quint64 count = 0;
    };
    std::chrono::milliseconds m_window;
    QHash<QString, Kind> m_open; // kinds logged within the window
    QTimer m_timer;
};
