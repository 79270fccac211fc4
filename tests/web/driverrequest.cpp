/*
 * Sends one WebDriver command to the driver over HTTP and blocks in a local event loop until the
 * reply finishes or a time limit passes. The reply's JSON "value" becomes the answer. A driver
 * error object, a transport error, an answer that is not a JSON object, or the time limit each
 * become error text that names the verb and the URL path.
 */
#include "tests/web/driverrequest.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

DriverAnswer driverRequest(QNetworkAccessManager &network, const QByteArray &verb, const QUrl &url,
                           const QJsonObject &body, int timeoutMs)
{
    QNetworkRequest request(url);
    // The transfer timeout is the main limit: Qt aborts a stalled reply after timeoutMs without
    // data.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nullptr;
    // Only POST carries a body; any other verb, such as GET or DELETE, goes out with no body as a
    // custom request.
    if (verb == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    } else {
        reply = network.sendCustomRequest(request, verb);
    }
    // The transfer timeout ends the reply; the timer is the last word should it not.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer is one second longer than the transfer timeout, so it only fires when that timeout
    // has not ended the reply.
    QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
    // A reply that finished before the connection was made would never emit finished again, so the
    // loop runs only for unfinished replies.
    if (!reply->isFinished())
        loop.exec();

    DriverAnswer answer;
    // Reached only when the timer, not the reply, ended the loop.
    if (!reply->isFinished()) {
        reply->abort();
        answer.error = QStringLiteral("%1 %2: no answer within %3 ms").arg(QString::fromLatin1(verb), url.path()).arg(timeoutMs);
        reply->deleteLater();
        return answer;
    }
    // Body and error are read before deleteLater so that nothing is read from the reply after it
    // is released.
    const QByteArray bytes = reply->readAll();
    const QNetworkReply::NetworkError transport = reply->error();
    const QString transportText = reply->errorString();
    reply->deleteLater();

    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    // A JSON object is used even when the reply also carries a transport error, so the driver's
    // own error code and message win over a bare HTTP failure text.
    if (document.isObject()) {
        answer.value = document.object().value(QStringLiteral("value"));
        const QJsonObject value = answer.value.toObject();
        // A failed command answers an error code and a message (whose later lines are the
        // driver's own stack).
        if (value.contains(QStringLiteral("error"))) {
            answer.error = QStringLiteral("%1 %2: %3: %4")
                               .arg(QString::fromLatin1(verb), url.path(), value.value(QStringLiteral("error")).toString(),
                                    value.value(QStringLiteral("message")).toString().section(u'\n', 0, 0));
        }
        return answer;
    }
    // An aborted transfer timeout shows up as OperationCanceledError and gets the same message as
    // the timer's case.
    if (transport == QNetworkReply::OperationCanceledError)
        answer.error = QStringLiteral("%1 %2: no answer within %3 ms").arg(QString::fromLatin1(verb), url.path()).arg(timeoutMs);
    else if (transport != QNetworkReply::NoError)
        answer.error = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(verb), url.path(), transportText);
    else
        answer.error = QStringLiteral("%1 %2: not a JSON object: %3").arg(QString::fromLatin1(verb), url.path(), QString::fromUtf8(bytes.left(200)));
    return answer;
}
