#pragma once

#include "link/controllerstate.h"
#include "link/linkconnection.h"
#include "platform/clientsocket.h"

#include <QByteArray>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class DeviceUpdate;
class Fader;
class MixerLink;
class ModeButtons;
class OperatorPrompts;
class QLabel;
class QLineEdit;
class QPushButton;
class RoundedFrame;

// The program's one window. Its Qt object name is "txtPort", and so is the port field's;
// in C++ the port field is portField.
class ControllerWindow : public QWidget
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral(" VEK KLV640 Mixer Ethernet Controller");
    static constexpr QSize InitialClientSize{549, 442};

    // prompts: where messages and the file dialog go; null means the real modal widgets.
    explicit ControllerWindow(OperatorPrompts *prompts = nullptr, LinkTiming timing = {}, QWidget *parent = nullptr);
    ~ControllerWindow() override;

    // The load handler: mode buttons to the button-face colour, faders to 52, ready to send.
    void txtPort_Load();

    // Prints one line onto the window background at the text position, then moves it down a line.
    void printLine(const QByteArray &line);
    // Read-only, for the tests of what is printed where.
    QFont printFont() const { return m_printFont; }
    QPoint textPosition() const { return m_textPosition; }

    // Read-only: the link's handlers are the only ones that change it.
    const ControllerState &state() const { return m_state; }
    ModeButtons &modeButtons() { return *m_modeButtons; }
    DeviceUpdate &deviceUpdate() { return *m_update; }

    // Controls, by the names the window's design gives them; the port field's object name is
    // "txtPort", like the window's.
    QLabel *IP;
    QLineEdit *txtHost;
    QLabel *Label2;
    QLineEdit *portField;
    QPushButton *cmdConnect;
    QLabel *Label1;
    QLabel *Label3;
    RoundedFrame *Shape;
    std::array<QLabel *, 6> MicNumberLabel;
    std::array<Fader *, 6> Slider1;
    std::array<QLineEdit *, 60> Text3;
    QLabel *Label8;
    QPushButton *Command7;
    QPushButton *Command6;
    QPushButton *Command5;
    QPushButton *Command4;
    QPushButton *Command1;
    QPushButton *Command2;
    QLineEdit *Text1;
    QLineEdit *Text2;

    // Components: the response watchdog and the control connection.
    QTimer Timer1;
    ClientSocket sockMain;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct PrintedLine
    {
        QPoint at;
        QString text;
    };

    void buildControls();
    void setKeyboardOrder();
    void setAccessibleNames();

    std::unique_ptr<OperatorPrompts> m_ownPrompts;
    OperatorPrompts *m_prompts;
    ControllerState m_state;
    QFont m_printFont;
    QPoint m_textPosition{0, 0};
    std::vector<PrintedLine> m_printedLines;
    ModeButtons *m_modeButtons = nullptr;
    MixerLink *m_link = nullptr;
    DeviceUpdate *m_update = nullptr;
};
