#include "tests/web/websession.h"

#include "tests/web/driverrequest.h"

#include <QFile>
#include <QNetworkProxy>

namespace {

const QString ElementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

} // namespace

WebSession::WebSession(const QUrl &sessionUrl, std::unique_ptr<QTemporaryDir> profile)
    : m_url(sessionUrl)
    , m_profile(std::move(profile))
{
    m_network.setProxy(QNetworkProxy::NoProxy);
}

WebSession::~WebSession() { close(); }

QJsonValue WebSession::command(const QByteArray &verb, const QString &path, const QJsonObject &body, int timeoutMs)
{
    QUrl url = m_url;
    url.setPath(m_url.path() + path);
    const DriverAnswer answer = driverRequest(m_network, verb, url, body, timeoutMs);
    m_error = answer.error;
    return answer.ok() ? answer.value : QJsonValue(QJsonValue::Undefined);
}

bool WebSession::navigate(const QUrl &url)
{
    return !command("POST", QStringLiteral("/url"), {{"url", url.toString()}}, 20000).isUndefined();
}

QUrl WebSession::currentUrl() { return QUrl(command("GET", QStringLiteral("/url")).toString()); }

QString WebSession::find(const QString &css)
{
    const QJsonValue found = command("POST", QStringLiteral("/element"), {{"using", "css selector"}, {"value", css}});
    return found.toObject().value(ElementKey).toString();
}

QStringList WebSession::findAll(const QString &css)
{
    QStringList ids;
    const QJsonValue found = command("POST", QStringLiteral("/elements"), {{"using", "css selector"}, {"value", css}});
    for (const QJsonValue &element : found.toArray())
        ids << element.toObject().value(ElementKey).toString();
    return ids;
}

QJsonValue WebSession::property(const QString &element, const QString &name)
{
    return command("GET", QStringLiteral("/element/%1/property/%2").arg(element, name));
}

QString WebSession::attribute(const QString &element, const QString &name)
{
    const QJsonValue value = command("GET", QStringLiteral("/element/%1/attribute/%2").arg(element, name));
    return value.isString() ? value.toString() : QString();
}

QString WebSession::text(const QString &element)
{
    return command("GET", QStringLiteral("/element/%1/text").arg(element)).toString();
}

bool WebSession::click(const QString &element)
{
    return !command("POST", QStringLiteral("/element/%1/click").arg(element)).isUndefined();
}

bool WebSession::sendKeys(const QString &element, const QString &keys)
{
    return !command("POST", QStringLiteral("/element/%1/value").arg(element), {{"text", keys}}).isUndefined();
}

QJsonValue WebSession::script(const QString &body, const QJsonArray &args)
{
    return command("POST", QStringLiteral("/execute/sync"), {{"script", body}, {"args", args}});
}

QJsonValue WebSession::asyncScript(const QString &body, const QJsonArray &args)
{
    return command("POST", QStringLiteral("/execute/async"), {{"script", body}, {"args", args}});
}

QJsonObject WebSession::elementArgument(const QString &element) { return {{ElementKey, element}}; }

bool WebSession::perform(const QJsonObject &source)
{
    return !command("POST", QStringLiteral("/actions"), {{"actions", QJsonArray{source}}}).isUndefined();
}

// The pointer goes through the DevTools protocol: chromedriver's Perform Actions sends a move
// of a later call with no button pressed (only "buttons" says so), and a native range input
// then stops following, so a drag held across calls could not be made with it.
bool WebSession::mouseEvent(const QString &type, const QString &button, int buttons, int clickCount)
{
    const QJsonObject params{{"type", type},         {"x", m_pointer.x()},           {"y", m_pointer.y()},
                             {"button", button},     {"buttons", buttons},           {"clickCount", clickCount},
                             {"pointerType", "mouse"}};
    return !devTools(QStringLiteral("Input.dispatchMouseEvent"), params).isUndefined();
}

// A touch ended has no points left.
bool WebSession::touchEvent(const QString &type)
{
    QJsonArray points;
    if (type != QStringLiteral("touchEnd"))
        points << QJsonObject{{"x", m_pointer.x()}, {"y", m_pointer.y()}, {"id", 0}};
    return !devTools(QStringLiteral("Input.dispatchTouchEvent"), {{"type", type}, {"touchPoints", points}}).isUndefined();
}

QJsonValue WebSession::devTools(const QString &name, const QJsonObject &params)
{
    return command("POST", QStringLiteral("/goog/cdp/execute"), {{"cmd", name}, {"params", params}});
}

bool WebSession::pointAt(const QString &element, QPoint offsetFromCentre)
{
    const QJsonArray centre = script(QStringLiteral("const box = arguments[0].getBoundingClientRect();"
                                                    "return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];"),
                                     {elementArgument(element)})
                                  .toArray();
    if (centre.size() != 2)
        return false;
    m_pointer = QPoint(centre.at(0).toInt(), centre.at(1).toInt()) + offsetFromCentre;
    return true;
}

bool WebSession::pointerDown(const QString &element, QPoint offsetFromCentre)
{
    return pointAt(element, offsetFromCentre) && mouseEvent(QStringLiteral("mouseMoved"), QStringLiteral("none"), 0, 0)
        && mouseEvent(QStringLiteral("mousePressed"), QStringLiteral("left"), 1, 1);
}

bool WebSession::pointerMoveBy(QPoint delta)
{
    m_pointer += delta;
    return mouseEvent(QStringLiteral("mouseMoved"), QStringLiteral("left"), 1, 0);
}

bool WebSession::pointerUp() { return mouseEvent(QStringLiteral("mouseReleased"), QStringLiteral("left"), 0, 1); }

bool WebSession::touchStart(const QString &element, QPoint offsetFromCentre)
{
    return pointAt(element, offsetFromCentre) && touchEvent(QStringLiteral("touchStart"));
}

// The page takes a touch's moves at its next frame, not as they come: after the frame after it,
// it has had this one.
bool WebSession::touchMoveBy(QPoint delta)
{
    m_pointer += delta;
    return touchEvent(QStringLiteral("touchMove"))
        && !asyncScript(QStringLiteral("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));")).isUndefined();
}

bool WebSession::touchEnd() { return touchEvent(QStringLiteral("touchEnd")); }

bool WebSession::pressKeys(const QStringList &keys)
{
    QJsonArray actions;
    for (const QString &key : keys) {
        actions << QJsonObject{{"type", "keyDown"}, {"value", key}};
        actions << QJsonObject{{"type", "keyUp"}, {"value", key}};
    }
    return perform({{"type", "key"}, {"id", "keyboard"}, {"actions", actions}});
}

bool WebSession::setViewportSize(QSize size)
{
    // Even headless, the window has a frame of its own size: measured, then added.
    const auto viewport = [this] {
        const QJsonArray inner = script(QStringLiteral("return [window.innerWidth, window.innerHeight];")).toArray();
        return QSize(inner.at(0).toInt(-1), inner.at(1).toInt(-1));
    };
    const auto setWindow = [this](QSize window) {
        return !command("POST", QStringLiteral("/window/rect"), {{"width", window.width()}, {"height", window.height()}})
                    .isUndefined();
    };
    if (devTools(QStringLiteral("Emulation.clearDeviceMetricsOverride")).isUndefined()
        || devTools(QStringLiteral("Emulation.setTouchEmulationEnabled"), {{"enabled", false}}).isUndefined() || !setWindow(size))
        return false;
    const QSize first = viewport();
    if (!first.isValid())
        return false;
    // A viewport larger than the window asked for is the old window's, not yet resized (seen
    // under load): its frame cannot be told from it, and the device metrics below give the size.
    const QSize frame = size - first;
    const bool frameKnown = frame.width() >= 0 && frame.height() >= 0;
    if (first != size && frameKnown && !setWindow(size + frame))
        return false;
    if (viewport() == size)
        return true;
    // Under load, headless Chromium has been seen to keep the window short of the size asked,
    // by its frame: the page is then given the size as the browser's own device metrics, as a
    // desktop (classic scrollbars, no touch), which is what the page lays itself out by.
    if (devTools(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                 {{"width", size.width()}, {"height", size.height()}, {"deviceScaleFactor", 1}, {"mobile", false}})
            .isUndefined())
        return false;
    if (const QSize got = viewport(); got != size) {
        m_error = QStringLiteral("the viewport is %1x%2, not %3x%4").arg(got.width()).arg(got.height()).arg(size.width()).arg(size.height());
        return false;
    }
    return true;
}

bool WebSession::emulatePhone(QSize size)
{
    return setViewportSize(size)
        && !devTools(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                     {{"width", size.width()}, {"height", size.height()}, {"deviceScaleFactor", 1}, {"mobile", true}})
                .isUndefined()
        && !devTools(QStringLiteral("Emulation.setTouchEmulationEnabled"), {{"enabled", true}, {"maxTouchPoints", 1}}).isUndefined();
}

bool WebSession::saveScreenshot(const QString &path)
{
    const QJsonValue png = command("GET", QStringLiteral("/screenshot"), {}, 20000);
    if (!png.isString())
        return false;
    QFile file(path);
    const QByteArray bytes = QByteArray::fromBase64(png.toString().toLatin1());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        m_error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool WebSession::close()
{
    if (!m_open)
        return true;
    m_open = false;
    // The session's own URL without a further path: Delete Session.
    return !command("DELETE", QString(), {}, 20000).isUndefined();
}
