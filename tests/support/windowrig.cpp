/*
 * Drives a shown ControllerWindow as an operator would and reads back what it displays. Input goes
 * through QTest clicks and keys, or straight to a fader's slider position. Readings come from the
 * faders, from the mode buttons' palette colours and from a running count of the bytes arriving on
 * the window's socket. showMessagesModally replaces prompts.onMessage, so each message opens a
 * real QMessageBox whose own loop runs the test's callback and then clicks OK.
 */
#include "tests/support/windowrig.h"

#include "app/fader.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

WindowRig::WindowRig(LinkTiming timing)
    : window(&prompts, timing)
{
    QObject::connect(&window.sockMain, &ClientSocket::dataArrival, &m_arrivalCounter,
                     [this](qint64 bytes) { m_arrivedBytes += bytes; });
    // Shown so that clicks, focus and key events reach real widgets.
    window.show();
}

void WindowRig::pressConnect(const QString &host)
{
    window.txtHost->setText(host);
    QTest::mouseClick(window.cmdConnect, Qt::LeftButton);
}

void WindowRig::move(int index, int position) { fader(index)->setSliderPosition(position); }

void WindowRig::showMessagesModally(std::function<void(const QString &)> whileShown)
{
    prompts.onMessage = [this, whileShown](const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("KLV640"), text, QMessageBox::Ok, &window);
        // A zero-delay timer fires only inside the loop that exec() below starts; box is captured
        // by reference and lives until exec returns.
        QTimer::singleShot(0, &box, [&] {
            if (!QTest::qWaitForWindowActive(&box))
                qWarning("WindowRig: the message box did not become active");
            if (whileShown)
                whileShown(text);
            // Through the window system, as the operator's click on OK comes.
            QWidget *ok = box.button(QMessageBox::Ok);
            QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, ok->mapTo(&box, ok->rect().center()));
            if (box.isVisible()) {
                qWarning("WindowRig: the click on OK did not close the message box");
                // Closes the box anyway so that exec returns and the test goes on.
                box.done(QMessageBox::Ok);
            }
        });
        box.exec();
    };
}

bool WindowRig::moveUp(int index)
{
    Fader *slider = fader(index);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Up);
    // A level command just sent leaves the state not ready until its X comes back, so not ready
    // right after the key means a command went out.
    return !window.state().readyToSend();
}

Fader *WindowRig::fader(int index) const { return window.Slider1.at(static_cast<std::size_t>(index)); }

QList<int> WindowRig::positions() const
{
    QList<int> result;
    for (const Fader *each : window.Slider1)
        result << each->position();
    return result;
}

QString WindowRig::shownMode() const
{
    const QPalette system = QApplication::palette();
    const auto shows = [&](const QPushButton *button, QPalette::ColorRole role) {
        // A button shows a role when its Button colour equals that role's colour in the
        // application palette.
        return button->palette().color(QPalette::Button) == system.color(role);
    };
    const bool remote = shows(window.Command6, QPalette::Highlight);
    const bool local = shows(window.Command7, QPalette::Highlight);
    const bool remoteFace = shows(window.Command6, QPalette::Button);
    const bool localFace = shows(window.Command7, QPalette::Button);
    // Remote is Command6 highlighted with Command7 in the plain face; Local is the reverse.
    if (remote && localFace)
        return QStringLiteral("Remote");
    if (local && remoteFace)
        return QStringLiteral("Local");
    if (remoteFace && localFace)
        return QStringLiteral("unknown");
    // Any other combination, such as both buttons highlighted, is mixed.
    return QStringLiteral("mixed");
}

qint64 WindowRig::arrivedBytes() const { return m_arrivedBytes; }

bool WindowRig::waitForArrived(qint64 bytes, int timeoutMs)
{
    return QTest::qWaitFor([&] { return arrivedBytes() >= bytes; }, timeoutMs);
}

bool WindowRig::waitForAcknowledged(int timeoutMs)
{
    return QTest::qWaitFor([this] { return window.state().readyToSend() && window.Text2->text() == u"X"; },
                           timeoutMs);
}
