#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

// What a WebDriver command answered: its "value", or why it failed (the driver's error and
// message, a transport error, or the time limit).
struct DriverAnswer
{
    QJsonValue value;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// One WebDriver command over HTTP: POST sends `body` as JSON; GET and DELETE send nothing.
// Ends within timeoutMs whatever the driver does.
DriverAnswer driverRequest(QNetworkAccessManager &network, const QByteArray &verb, const QUrl &url,
                           const QJsonObject &body = {}, int timeoutMs = 10000);
