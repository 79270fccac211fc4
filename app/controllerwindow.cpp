/*
 * Builds and runs the controller window. The constructor lays out fixed-position labels, boxes,
 * six faders and their printed scale boxes, then wires them to a UnitSession for the link and to
 * an importer for update files. The session's shown state drives the link status label, the faders
 * and the sent-command and reply boxes, while button clicks call back into the session. Lines from
 * the importer are printed on the window's face and redrawn in paintEvent.
 */
#include "app/controllerwindow.h"

#include "app/fader.h"
#include "app/faderaccessible.h"
#include "app/modebuttons.h"
#include "app/roundedframe.h"
#include "app/scenesdialog.h"
#include "app/statusannouncer.h"
#include "app/transferprogress.h"
#include "app/widgetprompts.h"
#include "app/wrappingbutton.h"
#include "link/protocol/levelscale.h"
#include "link/protocol/texts.h"
#include "platform/latin1text.h"
#include "update/format/texts.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

namespace {

// Faders are numbered from 0 here, but the protocol names channels from 1.
QString channelCaption(int fader) { return latin1Text(protocol::channelName(fader + 1)); }
// Pixel positions from the window's design, one per channel, like CaptionLefts below.
constexpr int FaderLefts[protocol::Channels] = {60, 132, 208, 280, 356, 460};
constexpr int FaderTop = 96;
constexpr QSize FaderSize{45, 265};
constexpr int CaptionLefts[protocol::Channels] = {44, 116, 192, 264, 340, 444};

// The printed dB scale beside each fader: ten boxes, one for every sixth position and "Off".
constexpr int ScaleMarkSpacing = 6;
struct ScaleMark
{
    int position;
    int top;
    int offset; // from the fader's left edge
    int width;
    Qt::Alignment alignment;
    // The Text3 slot that each fader's box goes to, which also gives the box its object name.
    // Across the table the numbers 0 to 59 each appear once, so no two boxes share a slot.
    int element[protocol::Channels]; // element number in the Text3 group, fader by fader
};

// Each mark gives its position, its y in pixels, its x offset and width from the fader's left, and
// its alignment. Only the Off mark is centred.
constexpr ScaleMark ScaleMarks[ControllerWindow::ScaleMarkCount] = {
    {protocol::TopPosition, 104, 24, 17, Qt::AlignLeft, {9, 11, 21, 31, 41, 51}},
    {protocol::TopPosition + 1 * ScaleMarkSpacing, 128, 24, 13, Qt::AlignLeft, {0, 19, 29, 39, 49, 59}},
    {protocol::TopPosition + 2 * ScaleMarkSpacing, 156, 28, 9, Qt::AlignLeft, {1, 18, 28, 38, 48, 58}},
    {protocol::TopPosition + 3 * ScaleMarkSpacing, 184, 25, 9, Qt::AlignLeft, {6, 13, 23, 33, 43, 53}},
    {protocol::TopPosition + 4 * ScaleMarkSpacing, 212, 24, 16, Qt::AlignLeft, {5, 14, 24, 34, 44, 54}},
    {protocol::TopPosition + 5 * ScaleMarkSpacing, 240, 24, 13, Qt::AlignLeft, {4, 15, 25, 35, 45, 55}},
    {protocol::TopPosition + 6 * ScaleMarkSpacing, 268, 24, 13, Qt::AlignLeft, {3, 16, 26, 36, 46, 56}},
    {protocol::TopPosition + 7 * ScaleMarkSpacing, 292, 24, 13, Qt::AlignLeft, {2, 17, 27, 37, 47, 57}},
    {protocol::TopPosition + 8 * ScaleMarkSpacing, 320, 24, 13, Qt::AlignLeft, {7, 10, 20, 30, 40, 50}},
    {protocol::OffPosition, 340, 24, 13, Qt::AlignHCenter, {8, 12, 22, 32, 42, 52}},
};

// A mark's printed text: the level with its sign as the printed scale has it ("+12", "0",
// "-6"), "Off", and on the last mark above Off, which stands for the levels below it too, a
// "+" after ("-36+").
QByteArray scaleMarkText(int position)
{
    QByteArray text = QByteArray::fromStdString(protocol::levelText(position));
    if (position == protocol::OffPosition)
        return text;
    if (protocol::levelDecibels(position) > 0)
        text.prepend('+');
    // The test looks one spacing further down, so the "+" goes on the mark whose next step would
    // reach or pass Off.
    if (position + ScaleMarkSpacing >= protocol::OffPosition)
        text.append('+');
    return text;
}
constexpr int ScaleBoxHeight = 16;

// Longer lines than this are cut when printed: nothing past it could be seen on any screen.
constexpr qsizetype MaxPrintedCharacters = 1024;

QFont designFont(const char *family, qreal points)
{
    QFont font(QString::fromLatin1(family));
    // Fractional point sizes keep the design's values, such as 8.25.
    font.setPointSizeF(points);
    return font;
}

template <typename Widget>
Widget *place(Widget *widget, const char *name, QRect geometry, const QFont &font)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    widget->setFont(font);
    return widget;
}

QLabel *makeLabel(QWidget *parent, const char *name, const char *caption, QRect geometry, const QFont &font,
                  Qt::Alignment alignment)
{
    auto *label = place(new QLabel(QString::fromLatin1(caption), parent), name, geometry, font);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ButtonText));
    label->setPalette(palette);
    return label;
}

QLineEdit *makeTextBox(QWidget *parent, const char *name, const char *text, QRect geometry, const QFont &font,
                       Qt::Alignment alignment)
{
    auto *box = place(new QLineEdit(QString::fromLatin1(text), parent), name, geometry, font);
    box->setAlignment(alignment | Qt::AlignVCenter);
    return box;
}

template <typename Button = QPushButton>
Button *makeButton(QWidget *parent, const char *name, const char *caption, QRect geometry, const QFont &font)
{
    auto *button = place(new Button(QString::fromLatin1(caption), parent), name, geometry, font);
    button->setAutoDefault(false);
    return button;
}

QString groupName(const char *group, int element)
{
    // Example: groupName("Text3", 12) gives "Text3(12)".
    return QStringLiteral("%1(%2)").arg(QLatin1String(group)).arg(element);
}

QIcon programIcon()
{
    QIcon icon;
    // Each small size also at 1.5 and 2 times, for high-density screens.
    for (int size : {16, 24, 32, 48, 64, 72, 96, 128, 256})
        icon.addFile(QStringLiteral(":/icons/klv640-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The window's session: its full connect wait, no time limit on a state dump or an update.
SessionOptions windowSession(LinkTiming timing)
{
    SessionOptions options;
    options.timing = timing;
    return options;
}

} // namespace

// m_ownPrompts is made only when no prompts are passed, and m_prompts points at whichever exists.
// m_import is given *m_prompts, and Timer1 and sockMain are taken from m_session, so both rely on
// those members being set first.
ControllerWindow::ControllerWindow(OperatorPrompts *prompts, LinkTiming timing, QWidget *parent)
    : QWidget(parent)
    , m_ownPrompts(prompts ? nullptr : std::make_unique<WidgetPrompts>(this))
    , m_prompts(prompts ? prompts : m_ownPrompts.get())
    , m_session(windowSession(timing))
    , m_import(m_update, *m_prompts, [this](const QByteArray &line) { printLine(line); },
               QCoreApplication::applicationDirPath())
    , m_printFont(designFont("MT Extra", 9.75))
    , Timer1(m_session.Timer1())
    , sockMain(m_session.sockMain())
{
    setObjectName(QStringLiteral("txtPort"));
    setWindowTitle(Caption);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("klv640"), programIcon()));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    resize(InitialClientSize);

    // Controls must exist before the keyboard order, the accessible names and the bindings use
    // their pointers. The helper objects made with new are parented to the window, which deletes
    // them.
    installFaderAccessibility();
    buildControls();
    setKeyboardOrder();
    setAccessibleNames();
    new StatusAnnouncer({Label1, Label3}, this);
    new ModeButtons(Command6, Command7, m_session.shown(), this);
    bindSession();
    bindUpdate();
    new TransferProgress(m_session, this);

    // Loading comes after every connection is made, so any signal it emits already finds the
    // controls wired.
    txtPort_Load();
    txtHost->setFocus();
}

ControllerWindow::~ControllerWindow()
{
    // Before the session it works on: a recall still running ends with the window.
    delete m_scenes;
}

void ControllerWindow::bindSession()
{
    const ShownState &shown = m_session.shown();
    connect(&shown, &ShownState::linkStatusChanged, Label3,
            [this](protocol::LinkStatus status) { Label3->setText(latin1Text(protocol::linkStatusCaption(status))); });
    connect(&shown, &ShownState::levelChanged, this,
            [this](int index, int position) { Slider1[static_cast<std::size_t>(index)]->setPosition(position); });
    connect(&shown, &ShownState::sentCommandChanged, Text1, &QLineEdit::setText);
    connect(&shown, &ShownState::replyChanged, Text2, &QLineEdit::setText);
    // Enabled from the start and disabled nowhere: enabling them again changes nothing seen.
    connect(&m_session, &UnitSession::connected, this, [this] {
        for (Fader *fader : Slider1)
            fader->setEnabled(true);
    });
    // Modal: the session goes on once the operator has closed the message.
    connect(&m_session, &UnitSession::operatorMessage, this, [this](const QString &text) { m_prompts->message(text); });

    connect(cmdConnect, &QPushButton::clicked, this, &ControllerWindow::cmdConnect_Click);
    for (Fader *fader : Slider1)
        connect(fader, &Fader::scrolled, this, &ControllerWindow::Slider1_Scroll);
    connect(Command6, &QPushButton::clicked, this, &ControllerWindow::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &ControllerWindow::Command7_Click);
    connect(Command4, &QPushButton::clicked, this, &ControllerWindow::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &ControllerWindow::Command5_Click);

    connect(cmdScenes, &QPushButton::clicked, this, &ControllerWindow::cmdScenes_Click);
    // Ctrl+E works anywhere in the window, since cmdScenes itself takes no keyboard focus.
    auto *scenesKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    scenesKey->setContext(Qt::WindowShortcut);
    connect(scenesKey, &QShortcut::activated, this, &ControllerWindow::cmdScenes_Click);
}

void ControllerWindow::bindUpdate()
{
    connect(&m_update, &ImportedUpdate::verdictChanged, Label1, [this](ImportedUpdate::Verdict verdict) {
        Label1->setText(latin1Text(verdict == ImportedUpdate::Verdict::Imported ? updatefile::status::Imported
                                                                                 : updatefile::status::None));
        // Label1 is shown whatever the verdict, with the imported or the none text.
        Label1->setVisible(true);
    });
    connect(Command1, &QPushButton::clicked, this, &ControllerWindow::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &ControllerWindow::Command2_Click);
}

void ControllerWindow::cmdConnect_Click() { m_session.connectTo(txtHost->text(), portField->text()); }

void ControllerWindow::Slider1_Scroll(int index, int position)
{
    // The move goes to the link first, so the tip's new text (a repaint) never delays the
    // command; the fader keeps its text whatever the link does with the move.
    m_session.moveLevel(index, position);
    Slider1[static_cast<std::size_t>(index)]->setText(QString::fromStdString(protocol::levelText(position)));
}

void ControllerWindow::Command6_Click() { m_session.changeMode(protocol::Mode::Remote); }

void ControllerWindow::Command7_Click() { m_session.changeMode(protocol::Mode::Local); }

void ControllerWindow::Command4_Click() { m_session.clearReply(); }

void ControllerWindow::Command5_Click() { m_session.clearSentCommand(); }

void ControllerWindow::Command1_Click() { m_import.importFile(); }

void ControllerWindow::Command2_Click() { m_session.sendUpdate(m_update); }

void ControllerWindow::cmdScenes_Click()
{
    if (!m_scenes)
        m_scenes = new ScenesDialog(m_session, m_ownPrompts ? nullptr : m_prompts, this);
    m_scenes->show();
    m_scenes->raise();
    m_scenes->activateWindow();
}

void ControllerWindow::buildControls()
{
    const QFont sans12 = designFont("MS Sans Serif", 12);
    const QFont sans975 = designFont("MS Sans Serif", 9.75);
    const QFont sans825 = designFont("MS Sans Serif", 8.25);
    const QFont calibri1425 = designFont("Calibri", 14.25);
    const QFont calibri12 = designFont("Calibri", 12);
    const QFont narrow825 = designFont("Arial Narrow", 8.25);

    // Labels and the frame first: they sit behind every other control.
    Shape = place(new RoundedFrame(this), "Shape(1)", QRect(16, 60, 513, 305), font());
    IP = makeLabel(this, "IP", "IP address", QRect(0, 20, 81, 17), sans12, Qt::AlignRight);
    Label2 = makeLabel(this, "Label2", "Port", QRect(196, 20, 37, 21), sans12, Qt::AlignLeft);
    Label1 = makeLabel(this, "Label1", "Status", QRect(392, 20, 53, 17), sans12, Qt::AlignLeft);
    Label3 = makeLabel(this, "Label3", "Not Connected", QRect(444, 20, 101, 21), sans975, Qt::AlignHCenter);
    // Label3 alone gets a sunken panel and the base colour instead of the button face.
    Label3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QPalette sunken = Label3->palette();
    sunken.setColor(QPalette::Window, sunken.color(QPalette::Base));
    Label3->setPalette(sunken);
    for (int i = 0; i < protocol::Channels; ++i) {
        // Made with an empty name and caption, then given the channel's caption and a group name
        // such as "MicNumberLabel(0)".
        MicNumberLabel[i] = makeLabel(this, "", "", QRect(CaptionLefts[i], 72, 59, 20), calibri1425, Qt::AlignHCenter);
        MicNumberLabel[i]->setText(channelCaption(i));
        MicNumberLabel[i]->setObjectName(groupName("MicNumberLabel", i));
    }
    Label8 = makeLabel(this, "Label8", "Control", QRect(232, 372, 73, 21), calibri1425, Qt::AlignHCenter);

    txtHost = makeTextBox(this, "txtHost", "0.0.0.0", QRect(88, 20, 97, 19), sans975, Qt::AlignHCenter);
    portField = makeTextBox(this, "txtPort", "10001", QRect(232, 20, 49, 19), sans975, Qt::AlignHCenter);
    // The operator cannot edit the port; applyCommandLine sets it from code.
    portField->setReadOnly(true);
    cmdConnect = makeButton(this, "cmdConnect", "&Connect", QRect(296, 12, 81, 33), sans975);

    for (int i = 0; i < protocol::Channels; ++i) {
        Slider1[i] = new Fader(i, this);
        Slider1[i]->setObjectName(groupName("Slider1", i));
        Slider1[i]->setGeometry(QRect(QPoint(FaderLefts[i], FaderTop), FaderSize));
        // The screen reader hears the channel's caption followed by "level".
        Slider1[i]->setAccessibleName(QStringLiteral("%1 level").arg(channelCaption(i)));
    }
    // The scale boxes lie over the right-hand part of their fader, in front of it.
    for (const ScaleMark &mark : ScaleMarks) {
        for (int fader = 0; fader < protocol::Channels; ++fader) {
            const int element = mark.element[fader];
            // Example: the first mark on fader 0 lies at x 60 + 24 = 84 and y 104, in a box 17 by
            // 16 pixels.
            const QRect box(FaderLefts[fader] + mark.offset, mark.top, mark.width, ScaleBoxHeight);
            const QByteArray text = scaleMarkText(mark.position);
            auto *scale = makeTextBox(this, "", text.constData(), box, narrow825, mark.alignment);
            scale->setObjectName(groupName("Text3", element));
            // For instance a channel caption, then "scale", then the mark's printed text.
            scale->setAccessibleName(QStringLiteral("%1 scale %2").arg(channelCaption(fader), QLatin1String(text)));
            scale->setFrame(false);
            // A line edit keeps a margin of its own inside the box; win it back so that
            // "-18" fits its 13 pixels as designed, and show the text from its start.
            scale->setTextMargins(-2, 0, -2, 0);
            scale->setCursorPosition(0);
            QPalette face = scale->palette();
            face.setColor(QPalette::Base, face.color(QPalette::Button));
            scale->setPalette(face);
            // Raised so each box stays above its fader, which was created before it.
            scale->raise();
            // Stored by element number, not in loop order, so the slot matches the box's name.
            Text3[element] = scale;
        }
    }

    Command7 = makeButton(this, "Command7", "Local", QRect(200, 400, 61, 33), calibri12);
    Command6 = makeButton(this, "Command6", "Remote", QRect(272, 400, 61, 33), calibri12);

    // The lower strip: outside the client area until the operator enlarges the window.
    Command5 = makeButton(this, "Command5", "Clear", QRect(92, 464, 81, 33), sans975);
    Command4 = makeButton(this, "Command4", "Clear", QRect(312, 464, 81, 33), sans975);
    Command1 = makeButton(this, "Command1", "Import File", QRect(428, 468, 81, 33), sans825);
    // The only WrappingButton here; its long caption must fit an 81 by 33 pixel box.
    Command2 = makeButton<WrappingButton>(this, "Command2", "Send update to device", QRect(520, 468, 81, 33), sans825);
    Text1 = makeTextBox(this, "Text1", "0", QRect(32, 516, 217, 39), sans825, Qt::AlignHCenter);
    Text2 = makeTextBox(this, "Text2", "0", QRect(268, 512, 191, 43), sans825, Qt::AlignHCenter);
    // Not the design's: reached by Ctrl+E or the mouse, so the keyboard order stays as designed.
    cmdScenes = makeButton(this, "cmdScenes", "Scenes...", QRect(520, 512, 81, 33), sans825);
    cmdScenes->setFocusPolicy(Qt::NoFocus);
    cmdScenes->setToolTip(QStringLiteral("Scenes (Ctrl+E)"));
}

void ControllerWindow::setKeyboardOrder()
{
    // The tab order starts at the host box and runs through the lower strip before the faders and
    // the mode buttons.
    std::vector<QWidget *> order = {txtHost, portField, cmdConnect, Command1, Command2,
                                    Text1, Text2, Command4, Command5};
    int element = 0;
    // Scale boxes follow in element order after the fader given here. Boxes 0 to 19 come after
    // fader 0, so fader 1's boxes 10 to 19 go with fader 0's own. Boxes 20 to 29 come after fader
    // 1, and so on, and fader 5 is followed by none.
    const int lastScaleBoxBefore[protocol::Channels] = {19, 29, 39, 49, 59, -1};
    for (int fader = 0; fader < protocol::Channels; ++fader) {
        order.push_back(Slider1[fader]);
        for (; element <= lastScaleBoxBefore[fader]; ++element)
            order.push_back(Text3[element]);
    }
    order.push_back(Command6);
    order.push_back(Command7);
    // Chains each control to the next, from txtHost to Command7.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void ControllerWindow::setAccessibleNames()
{
    // What a screen reader says for each control whose caption alone would not tell it.
    const std::pair<QWidget *, const char *> names[] = {
        {txtHost, "IP address"},
        {portField, "Port"},
        {cmdConnect, "Connect"},
        {Label1, "Import status"},
        {Label3, "Link status"},
        {Command6, "Remote control"},
        {Command7, "Local control"},
        {Command5, "Clear sent command"},
        {Command4, "Clear reply"},
        {Command1, "Import File"},
        {Command2, "Send update to device"},
        {Text1, "Sent command"},
        {Text2, "Reply"},
        {cmdScenes, "Scenes"},
    };
    for (const auto &[control, name] : names)
        control->setAccessibleName(QString::fromLatin1(name));
}

void ControllerWindow::txtPort_Load() { m_session.load(); }

void ControllerWindow::printLine(const QByteArray &line)
{
    // One character per byte; the text is only drawn, never decoded as an encoding.
    QString text = QString::fromLatin1(line.left(MaxPrintedCharacters));
    const QFontMetrics metrics(m_printFont);
    m_printedLines.push_back({m_textPosition, std::move(text)});
    // Only the new line's strip is repainted, one line spacing high and as wide as the window.
    update(QRect(m_textPosition, QSize(width(), metrics.lineSpacing())));
    // The next line goes one line spacing lower.
    m_textPosition.ry() += metrics.lineSpacing();
}

void ControllerWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_printedLines.empty())
        return;
    QPainter painter(this);
    painter.setFont(m_printFont);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(m_printFont);
    for (const PrintedLine &printed : m_printedLines) {
        // Lines are stored top to bottom, so the first one starting below the window ends the
        // loop.
        if (printed.at.y() > height())
            break;
        // drawText takes a baseline, so the font's ascent is added to the line's stored top.
        painter.drawText(printed.at.x(), printed.at.y() + metrics.ascent(), printed.text);
    }
}
