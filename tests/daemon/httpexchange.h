#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// One HTTP request as a client makes it (Qt's network access, no proxy), to its reply.
struct HttpExchange
{
    int status = 0; // 0: no reply came
    QByteArray contentType;
    QByteArray body;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

HttpExchange httpRequest(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
                         const HttpHeaders &headers = {});
