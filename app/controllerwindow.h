#pragma once

#include "link/unitsession.h"
#include "update/importedupdate.h"
#include "update/updateimport.h"

#include <QByteArray>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class Fader;
class OperatorPrompts;
class QLabel;
class QLineEdit;
class QPushButton;
class RoundedFrame;
class ScenesDialog;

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

    // The load handler: mode buttons to the button-face colour, faders to Off, ready to send.
    void txtPort_Load();

    // The operator's actions, passed on to the unit's session and the update.
    void cmdConnect_Click();
    void Slider1_Scroll(int index, int position);
    void Command6_Click();
    void Command7_Click();
    void Command4_Click();
    void Command5_Click();
    void Command1_Click();
    void Command2_Click();
    // The Scenes window: made when first asked for, then shown and raised (also Ctrl+E).
    void cmdScenes_Click();
    // Null until the operator first opens it.
    ScenesDialog *scenesWindow() const { return m_scenes; }

    // Prints one line onto the window background at the text position, then moves it down a line.
    void printLine(const QByteArray &line);
    // Read-only, for the tests of what is printed where.
    QFont printFont() const { return m_printFont; }
    QPoint textPosition() const { return m_textPosition; }

    // The unit's session: the window shows what it signals and passes on what the operator does.
    UnitSession &session() { return m_session; }
    // Read-only: the session's handlers are the only ones that change it.
    const ControllerState &state() const { return m_session.state(); }
    const ImportedUpdate &importedUpdate() const { return m_update; }
    const UpdateImport &import() const { return m_import; }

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
    std::array<QLabel *, protocol::Channels> MicNumberLabel;
    std::array<Fader *, protocol::Channels> Slider1;
    // The printed scale's boxes, ten beside each fader.
    static constexpr int ScaleMarkCount = 10;
    std::array<QLineEdit *, ScaleMarkCount * protocol::Channels> Text3;
    QLabel *Label8;
    QPushButton *Command7;
    QPushButton *Command6;
    QPushButton *Command5;
    QPushButton *Command4;
    QPushButton *Command1;
    QPushButton *Command2;
    QLineEdit *Text1;
    QLineEdit *Text2;
    // Beside the design's controls, in the lower strip; Tab passes over it.
    QPushButton *cmdScenes;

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
    void bindSession();
    void bindUpdate();

    std::unique_ptr<OperatorPrompts> m_ownPrompts;
    OperatorPrompts *m_prompts;
    UnitSession m_session;
    ImportedUpdate m_update;
    UpdateImport m_import;
    QFont m_printFont;
    QPoint m_textPosition{0, 0};
    std::vector<PrintedLine> m_printedLines;
    ScenesDialog *m_scenes = nullptr;

public:
    // Components, the session's: the response watchdog and the control connection. Declared
    // after the session, which they refer to.
    QTimer &Timer1;
    ClientSocket &sockMain;
};
