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

    // summary: the line for many, "%1" the count; " in the last N s" is added.
    void note(const QString &kind, const QString &line, const QString &summary);

signals:
    void logLine(const QString &line);

private:
    void windowEnded();

    struct Kind
    {
        QString summary;
        quint64 count = 0;
    };
    std::chrono::milliseconds m_window;
    QHash<QString, Kind> m_open; // kinds logged within the window
    QTimer m_timer;
};
