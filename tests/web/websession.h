#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// The keys of WebDriver's key actions and Element Send Keys that are not characters.
namespace WebKey {
inline const QString Enter = QString(QChar(0xE007));
inline const QString ArrowLeft = QString(QChar(0xE012));
inline const QString ArrowUp = QString(QChar(0xE013));
inline const QString ArrowRight = QString(QChar(0xE014));
inline const QString ArrowDown = QString(QChar(0xE015));
} // namespace WebKey

// One browser session of a W3C WebDriver: a window on a page, worked as a person works it (a
// pointer, keys) and read through the DOM. Elements are named by the driver's ids. Each call
// ends within its time limit; one that fails returns an empty value or false, and error() says why.
class WebSession
{
public:
    // `profile` is the browser's user data, removed with the session.
    WebSession(const QUrl &sessionUrl, std::unique_ptr<QTemporaryDir> profile);
    ~WebSession();
    WebSession(const WebSession &) = delete;
    WebSession &operator=(const WebSession &) = delete;

    QString error() const { return m_error; }

    bool navigate(const QUrl &url);
    QUrl currentUrl();

    // Element ids: empty (and an error) when nothing matches the CSS selector.
    QString find(const QString &css);
    QStringList findAll(const QString &css);
    // The DOM property (value, disabled, ...); undefined on an error.
    QJsonValue property(const QString &element, const QString &name);
    // The attribute's text; a null string when the element has no such attribute.
    QString attribute(const QString &element, const QString &name);
    // The text as rendered.
    QString text(const QString &element);
    bool click(const QString &element);
    // Types into the element (focused first), as Element Send Keys does.
    bool sendKeys(const QString &element, const QString &keys);

    // Runs the body of a function in the page (`arguments` holds `args`; an element id passed
    // through elementArgument() arrives as the element) and returns what it returns; undefined
    // on an error. The async form ends when the function calls its last argument.
    QJsonValue script(const QString &body, const QJsonArray &args = {});
    QJsonValue asyncScript(const QString &body, const QJsonArray &args = {});
    static QJsonObject elementArgument(const QString &element);
    // A command of the browser's DevTools protocol and its result; undefined on an error.
    QJsonValue devTools(const QString &command, const QJsonObject &params = {});

    // The pointer (a mouse): pressed at an offset from the element's centre, moved, released.
    // Between these the button stays down, as a held finger does, whatever else is asked of
    // the page meanwhile. Each returns once the page has had the event.
    bool pointerDown(const QString &element, QPoint offsetFromCentre = {});
    bool pointerMoveBy(QPoint delta);
    bool pointerUp();
    // One finger on a touch screen, in the same way: touched at an offset from the element's
    // centre, moved, lifted. Touch needs emulatePhone().
    bool touchStart(const QString &element, QPoint offsetFromCentre = {});
    bool touchMoveBy(QPoint delta);
    bool touchEnd();
    // Each key pressed and released in turn, to whatever has the focus.
    bool pressKeys(const QStringList &keys);

    // The page's viewport in CSS pixels (the window made larger by what its frame takes), as a
    // desktop's browser has it.
    bool setViewportSize(QSize size);
    // The viewport as a phone's browser has it: this size, the page's viewport meta taken,
    // scrollbars drawn over the page rather than beside it, a touch screen. Until
    // setViewportSize().
    bool emulatePhone(QSize size);
    // The viewport as a PNG file.
    bool saveScreenshot(const QString &path);

    // Ends the session and its browser; the destructor does it too.
    bool close();

private:
    QJsonValue command(const QByteArray &verb, const QString &path, const QJsonObject &body = {}, int timeoutMs = 10000);
    bool perform(const QJsonObject &source);
    bool pointAt(const QString &element, QPoint offsetFromCentre);
    bool mouseEvent(const QString &type, const QString &button, int buttons, int clickCount);
    bool touchEvent(const QString &type);

    QNetworkAccessManager m_network;
    QUrl m_url;
    std::unique_ptr<QTemporaryDir> m_profile;
    QString m_error;
    QPoint m_pointer;
    bool m_open = true;
};
