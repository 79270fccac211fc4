#include "ctl/portscommand.h"

#include "ctl/output.h"
#include "ctl/unitportlist.h"
#include "link/unitaddress.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

enum ExitStatus { Success = 0, No = 1, Trouble = 2 };

struct Answer
{
    QByteArray body;
    QString error; // empty when the service answered 200 with the whole body
};

// GET url, bounded in time (the whole exchange), in size and in where it may lead: a redirect
// is followed only on the same scheme, host and port.
Answer fetch(const QUrl &url, const CtlOptions &options)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(3);
    request.setRawHeader("Accept", "application/json");
    if (options.verbose)
        output::exchange(url.toString(), QStringLiteral("GET"));

    Answer answer;
    QNetworkReply *reply = manager.get(request);
    const auto fail = [&answer, reply](const QString &why) {
        if (answer.error.isEmpty())
            answer.error = why;
        reply->abort();
    };
    const auto tooLarge = [&fail] {
        fail(QStringLiteral("the answer is larger than %1 bytes, not the units list").arg(MaxUnitListBytes));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &tooLarge] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxUnitListBytes)
            tooLarge();
    });
    const auto take = [reply, &answer, &tooLarge] {
        answer.body += reply->read(MaxUnitListBytes + 1 - answer.body.size());
        if (answer.body.size() > MaxUnitListBytes)
            tooLarge();
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    // What counts is the answer at the end of a redirect.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&answer] { answer.body.clear(); });
    QTimer deadline;
    deadline.setSingleShot(true);
    // --timeout is a bound the user gave: not a coarse timer's few per cent early.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&fail, &options] {
        fail(QStringLiteral("no whole answer within %1 ms (--timeout)").arg(options.timeoutMs));
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(options.timeoutMs);
    loop.exec();
    if (answer.error.isEmpty() && reply->isReadable())
        take();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString statusText =
        QStringLiteral("HTTP %1 %2")
            .arg(status.toInt())
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (options.verbose && status.isValid())
        output::exchange(url.toString(), QStringLiteral("%1, %2 bytes").arg(statusText).arg(answer.body.size()));
    if (answer.error.isEmpty() && status.isValid() && status.toInt() != 200) {
        const bool redirect = status.toInt() >= 300 && status.toInt() < 400;
        const QString why = redirect ? QStringLiteral(" (a redirect elsewhere is not followed)") : QString();
        answer.error = QStringLiteral("the service answered %1%2, not the units list").arg(statusText, why);
    }
    if (answer.error.isEmpty() && reply->error() != QNetworkReply::NoError)
        answer.error = reply->errorString();
    return answer; // the reply goes with the manager
}

// A name as the service gave it, its control characters made visible, so that a line stays one
// line and a terminal takes no orders from it.
QString shownName(const QString &name)
{
    QString shown;
    for (const QChar character : name) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    return shown;
}

} // namespace

int listUnitPorts(const CtlOptions &options)
{
    const QString where = options.serviceUrl.toString();
    const Answer answer = fetch(options.serviceUrl, options);
    if (!answer.error.isEmpty()) {
        output::problem(QStringLiteral("%1: %2").arg(where, answer.error));
        return Trouble;
    }
    const UnitPortList list = readUnitPortList(answer.body);
    if (!list.error.isEmpty()) {
        output::problem(QStringLiteral("%1: %2").arg(where, list.error));
        return Trouble;
    }

    bool anyUnitPort = false;
    for (const ServiceUnit &unit : list.units) {
        // The unit port is on the service's own host, as the service was reached.
        const std::optional<QString> address =
            unit.unitPort ? std::optional<QString>(UnitAddress{options.serviceUrl.host(), *unit.unitPort}.name())
                          : std::nullopt;
        anyUnitPort = anyUnitPort || address.has_value();
        if (options.json) {
            output::json({{QStringLiteral("type"), QStringLiteral("unit")},
                          {QStringLiteral("name"), unit.name},
                          {QStringLiteral("address"), address ? QJsonValue(*address) : QJsonValue()},
                          {QStringLiteral("unitPort"), unit.unitPort ? QJsonValue(*unit.unitPort) : QJsonValue()}});
        } else if (!options.quiet) {
            output::result(QStringLiteral("%1  %2").arg(shownName(unit.name),
                                                        address.value_or(QStringLiteral("(no unit port)"))));
        }
    }
    if (list.units.isEmpty())
        output::problem(QStringLiteral("%1: the service has no units").arg(where));
    else if (!anyUnitPort)
        output::problem(QStringLiteral("%1: no unit of the service has a unit port").arg(where));
    return anyUnitPort ? Success : No;
}
