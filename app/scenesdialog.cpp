/*
 * Builds the Scenes window's controls and wires them to a ShowDocument, which does all the work on
 * the show file and the unit. Each action button passes the trimmed scene name from the name
 * field, and a RecallChoice read from the fade spin box and the Force box, to the document. The
 * document's showRead, busyChanged and reported signals come back here to refill the two lists, to
 * disable the action buttons while something runs, and to put each result line on the label and in
 * the log. The constructor keeps a fixed order: controls first, then the announcer and the
 * bindings that refer to them, then one fill of the lists for what the document holds at start.
 */
#include "app/scenesdialog.h"

#include "app/statusannouncer.h"
#include "app/widgetprompts.h"
#include "platform/operatorprompts.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Below the fade spin box's shortest fade: the scene's own.
constexpr double SceneFade = -0.1;
// The results log keeps at most this many lines; setMaximumBlockCount drops the oldest ones first
// once the log is full.
constexpr int LogLinesKept = 1000;

// Gives a control its object name and its spoken name, and returns it so that it can be made and
// assigned in one line.
template <typename Control>
Control *named(Control *control, const char *objectName, const char *spokenName)
{
    control->setObjectName(QString::fromLatin1(objectName));
    control->setAccessibleName(QString::fromLatin1(spokenName));
    return control;
}

QPushButton *button(const char *objectName, const char *caption, const char *spokenName)
{
    auto *made = named(new QPushButton(QString::fromLatin1(caption)), objectName, spokenName);
    // Enter in the name field must not fire a recall.
    made->setAutoDefault(false);
    return made;
}

// Uses QString::arg's default number format, so 2.5 gives "2.5 s" and 3.0 gives "3 s".
QString secondsText(double seconds) { return QStringLiteral("%1 s").arg(seconds); }

// One status line for the show: a missing file and a failed read have their own text, otherwise
// counts of scenes, cues and undo entries.
QString showSummary(const ShowRead &read)
{
    switch (read.status) {
    case ShowRead::Status::Missing:
        return QStringLiteral("New show: the file is written by the first store");
    case ShowRead::Status::Failed:
        return read.error;
    case ShowRead::Status::Read:
        break;
    }
    // Safe to dereference only because a Read status comes with a show.
    const Show &show = *read.show;
    const auto count = [](qsizetype number, const QString &what) {
        // The second arg fills %2 and %3 at once; an "s" is added unless the number is 1, so 1
        // scene, 4 cues reads "1 scene, 4 cues".
        return QStringLiteral("%1 %2%3").arg(number).arg(what, number == 1 ? QString() : QStringLiteral("s"));
    };
    QString summary = count(show.scenes.size(), QStringLiteral("scene")) + QStringLiteral(", ")
                      + count(show.cues.size(), QStringLiteral("cue"));
    // The "at cue" part appears only when the show yields a last cue number, e.g. "2 scenes, 3
    // cues, at cue 2, 1 to undo".
    if (const std::optional<int> gone = show.lastCueNumber())
        summary += QStringLiteral(", at cue %1").arg(*gone);
    summary += QStringLiteral(", %1 to undo").arg(show.undo.size());
    return summary;
}

} // namespace

// m_ownPrompts is declared before m_prompts, and m_prompts before m_document, so each is built
// before the next one binds to it. With no prompts given, m_prompts refers to the WidgetPrompts
// owned here; reordering those members would bind it to an empty pointer.
ScenesDialog::ScenesDialog(UnitSession &session, OperatorPrompts *prompts, QWidget *parent)
    : QDialog(parent)
    , m_ownPrompts(prompts ? nullptr : std::make_unique<WidgetPrompts>(this))
    , m_prompts(prompts ? *prompts : *m_ownPrompts)
    , m_document(session, m_prompts)
{
    setObjectName(QStringLiteral("scenesWindow"));
    setWindowTitle(Caption);
    setModal(false);
    buildControls();
    // Parented to the dialog, so it lives as long as the window; it needs both labels to exist
    // already.
    new StatusAnnouncer({lblShowStatus, lblResult}, this);
    bindDocument();
    // Fills the lists once for whatever the document holds now; later fills come from its showRead
    // signal.
    showTheShow();
    resize(640, 540);
}

ScenesDialog::~ScenesDialog() = default;

void ScenesDialog::buildControls()
{
    txtShowPath = named(new QLineEdit, "txtShowPath", "Show file");
    // Read-only: the path changes only through Open show.
    txtShowPath->setReadOnly(true);
    txtShowPath->setPlaceholderText(QStringLiteral("No show open"));
    cmdOpenShow = button("cmdOpenShow", "Open show...", "Open show");
    lblShowStatus = named(new QLabel, "lblShowStatus", "Show status");
    lblShowStatus->setWordWrap(true);
    lblShowStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    lstScenes = named(new QTreeWidget, "lstScenes", "Scenes");
    // Columns: scene name, its own fade, and the units it holds.
    lstScenes->setHeaderLabels({QStringLiteral("Scene"), QStringLiteral("Fade"), QStringLiteral("Units")});
    lstScenes->setRootIsDecorated(false);
    lstScenes->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCues = named(new QListWidget, "lstCues", "Cue list");
    lstCues->setSelectionMode(QAbstractItemView::SingleSelection);

    txtSceneName = named(new QLineEdit, "txtSceneName", "Scene name");
    cmdStore = button("cmdStore", "Store", "Store the unit's state as this scene");
    cmdAddCue = button("cmdAddCue", "Add to cues", "Add this scene to the cue list");
    cmdRecall = button("cmdRecall", "Recall", "Recall this scene");
    spnFade = named(new QDoubleSpinBox, "spnFade", "Recall fade");
    // The range starts at SceneFade, one step below zero, and that minimum is shown as "scene's
    // own". So 0.0 asks for an explicit zero fade, while -0.1 asks for no fade at all (see
    // recallChoice).
    spnFade->setRange(SceneFade, LongestFadeSeconds);
    spnFade->setDecimals(1);
    spnFade->setSingleStep(0.1);
    spnFade->setSuffix(QStringLiteral(" s"));
    spnFade->setSpecialValueText(QStringLiteral("scene's own"));
    spnFade->setValue(SceneFade);
    chkForce = named(new QCheckBox(QStringLiteral("Force")), "chkForce", "Force: recall also on a unit that shows Local");
    cmdUndo = button("cmdUndo", "Undo", "Undo the last recall");
    cmdGo = button("cmdGo", "GO", "GO: recall the next cue");
    cmdBack = button("cmdBack", "Back", "Back: recall the cue before");
    cmdGoToCue = button("cmdGoToCue", "Go to cue", "Go to the cue picked in the cue list");
    lblResult = named(new QLabel, "lblResult", "Last result");
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtResults = named(new QPlainTextEdit, "txtResults", "Results");
    txtResults->setReadOnly(true);
    txtResults->setMaximumBlockCount(LogLinesKept);

    auto *fileLabel = new QLabel(QStringLiteral("Show file:"));
    fileLabel->setBuddy(txtShowPath);
    auto *nameLabel = new QLabel(QStringLiteral("Scene name:"));
    nameLabel->setBuddy(txtSceneName);
    auto *fadeLabel = new QLabel(QStringLiteral("Fade:"));
    fadeLabel->setBuddy(spnFade);

    auto *file = new QHBoxLayout;
    file->addWidget(fileLabel);
    file->addWidget(txtShowPath, 1);
    file->addWidget(cmdOpenShow);

    auto *scenesBox = new QGroupBox(QStringLiteral("Scenes"));
    (new QVBoxLayout(scenesBox))->addWidget(lstScenes);
    auto *cuesBox = new QGroupBox(QStringLiteral("Cue list"));
    (new QVBoxLayout(cuesBox))->addWidget(lstCues);
    auto *lists = new QHBoxLayout;
    // Scenes get three fifths of the row's width and cues two fifths.
    lists->addWidget(scenesBox, 3);
    lists->addWidget(cuesBox, 2);

    auto *scene = new QHBoxLayout;
    scene->addWidget(nameLabel);
    scene->addWidget(txtSceneName, 1);
    scene->addWidget(cmdStore);
    scene->addWidget(cmdAddCue);

    auto *recall = new QHBoxLayout;
    recall->addWidget(cmdRecall);
    recall->addWidget(fadeLabel);
    recall->addWidget(spnFade);
    recall->addWidget(chkForce);
    recall->addStretch(1);
    recall->addWidget(cmdUndo);

    auto *cues = new QHBoxLayout;
    cues->addWidget(cmdGo);
    cues->addWidget(cmdBack);
    cues->addWidget(cmdGoToCue);
    cues->addStretch(1);

    // Becoming the dialog's layout reparents every widget and layout added below to the dialog.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addWidget(lblShowStatus);
    layout->addLayout(lists, 2);
    layout->addLayout(scene);
    layout->addLayout(recall);
    layout->addLayout(cues);
    layout->addWidget(lblResult);
    // The log takes stretch 1 and the lists row stretch 2, so the lists grow twice as fast as the
    // log when the window is resized.
    layout->addWidget(txtResults, 1);
}

void ScenesDialog::bindDocument()
{
    connect(&m_document, &ShowDocument::showRead, this, &ScenesDialog::showTheShow);
    connect(&m_document, &ShowDocument::busyChanged, this, &ScenesDialog::showBusy);
    connect(&m_document, &ShowDocument::reported, this, &ScenesDialog::showReport);

    connect(cmdOpenShow, &QPushButton::clicked, this, &ScenesDialog::cmdOpenShow_Click);
    connect(cmdStore, &QPushButton::clicked, this, &ScenesDialog::cmdStore_Click);
    connect(cmdAddCue, &QPushButton::clicked, this, &ScenesDialog::cmdAddCue_Click);
    connect(cmdRecall, &QPushButton::clicked, this, &ScenesDialog::cmdRecall_Click);
    connect(cmdUndo, &QPushButton::clicked, this, &ScenesDialog::cmdUndo_Click);
    connect(cmdGo, &QPushButton::clicked, this, &ScenesDialog::cmdGo_Click);
    connect(cmdBack, &QPushButton::clicked, this, &ScenesDialog::cmdBack_Click);
    connect(cmdGoToCue, &QPushButton::clicked, this, &ScenesDialog::cmdGoToCue_Click);
    // The current item is set first because cmdGoToCue_Click reads the cue list's current row, not
    // the clicked item.
    connect(lstCues, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        lstCues->setCurrentItem(item);
        cmdGoToCue_Click();
    });
    // The scene picked in the list is the one Store, Recall and Add to cues work on.
    connect(lstScenes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The item is null when the list loses its current item; the name field then keeps
        // whatever was typed.
        if (item)
            txtSceneName->setText(item->text(0));
    });
}

void ScenesDialog::cmdOpenShow_Click()
{
    OpenFileRequest request;
    request.filter = QStringLiteral("Show files|*.json");
    request.defaultSuffix = QStringLiteral("json");
    // A name that is not there yet starts a new show.
    request.existingFilesOnly = false;
    // With a show open, the dialog starts in that file's folder.
    if (!m_document.path().isEmpty())
        request.initialDirectory = QFileInfo(m_document.path()).absolutePath();
    const QString path = m_prompts.openFile(request);
    // A cancelled dialog returns an empty path, and nothing changes.
    if (!path.isEmpty())
        m_document.open(path);
}

// Leading and trailing spaces are dropped, so " Intro " and "Intro" name the same scene; the
// document decides what an empty name means.
void ScenesDialog::cmdStore_Click() { m_document.store(txtSceneName->text().trimmed()); }

void ScenesDialog::cmdAddCue_Click() { m_document.addCue(txtSceneName->text().trimmed()); }

void ScenesDialog::cmdRecall_Click() { m_document.recall(txtSceneName->text().trimmed(), recallChoice()); }

void ScenesDialog::cmdUndo_Click() { m_document.undo(recallChoice()); }

void ScenesDialog::cmdGo_Click() { m_document.cue(CueMove::Go, recallChoice()); }

void ScenesDialog::cmdBack_Click() { m_document.cue(CueMove::Back, recallChoice()); }

void ScenesDialog::cmdGoToCue_Click()
{
    // Rows count from 0 but cue numbers from 1, so the third row jumps to cue "3".
    const int row = lstCues->currentRow();
    if (row < 0) {
        showReport(QStringLiteral("Pick a cue in the cue list first"));
        return;
    }
    m_document.cue(CueMove::Jump, recallChoice(), QString::number(row + 1));
}

RecallChoice ScenesDialog::recallChoice() const
{
    RecallChoice choice;
    // Only a value above the spin box's minimum sets a fade. At the minimum ("scene's own") the
    // fade stays unset, and the scene's own fade, or none for an undo, is used.
    if (spnFade->value() > spnFade->minimum())
        choice.fade = fadeTime(spnFade->value());
    choice.force = chkForce->isChecked();
    return choice;
}

void ScenesDialog::showTheShow()
{
    const ShowRead &read = m_document.shown();
    // The path is shown with the platform's separators; with no path open, the status line is
    // empty.
    txtShowPath->setText(QDir::toNativeSeparators(m_document.path()));
    lblShowStatus->setText(m_document.path().isEmpty() ? QString() : showSummary(read));

    // Without a read show, both lists come out empty.
    const Show show = read.show.value_or(Show{});
    // Rebuilt from the file: the operator's pick stays where the same scene or cue still is.
    const QString pickedScene = lstScenes->currentItem() ? lstScenes->currentItem()->text(0) : QString();
    const int pickedCue = lstCues->currentRow();
    {
        // Signals are blocked while the list is rebuilt, so the name field follows only the
        // operator's own picks.
        const QSignalBlocker blocker(lstScenes);
        lstScenes->clear();
        for (const Scene &scene : show.scenes) {
            auto *item = new QTreeWidgetItem(lstScenes, {scene.name, secondsText(scene.fade),
                                                         QStringList(scene.units.keys()).join(QStringLiteral(", "))});
            if (scene.name == pickedScene)
                lstScenes->setCurrentItem(item);
        }
        lstScenes->resizeColumnToContents(0);
    }
    // This blocker lasts to the end of the method, covering the restored cue pick as well.
    const QSignalBlocker blocker(lstCues);
    lstCues->clear();
    for (int index = 0; index < show.cues.size(); ++index) {
        const QString &name = show.cues.at(index);
        // Marks the cue at the show's cue position as current.
        const bool current = show.cuePosition == index;
        const bool stored = show.scene(name) != nullptr;
        // For example, current cue 2 named Intro reads "▶ 2. Intro", and a cue 1 with no stored
        // scene reads "    1. Blackout (not stored)". The four spaces keep the numbers aligned
        // under the marker.
        auto *item = new QListWidgetItem(QStringLiteral("%1%2. %3%4")
                                             .arg(current ? QStringLiteral("\u25B6 ") : QStringLiteral("    "))
                                             .arg(index + 1)
                                             .arg(name, stored ? QString() : QStringLiteral(" (not stored)")),
                                         lstCues);
        // Screen readers get words instead of the marker: "Cue 2, Intro, current" or "Cue 1,
        // Blackout, not stored".
        item->setData(Qt::AccessibleTextRole, QStringLiteral("Cue %1, %2%3%4")
                                                  .arg(index + 1)
                                                  .arg(name, stored ? QString() : QStringLiteral(", not stored"),
                                                       current ? QStringLiteral(", current") : QString()));
        if (current) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    // The row is restored only if the rebuilt list still has that row.
    if (pickedCue >= 0 && pickedCue < lstCues->count())
        lstCues->setCurrentRow(pickedCue);
}

void ScenesDialog::showBusy(bool busy)
{
    // Only the eight action buttons are disabled; the lists, the name field, the fade box and
    // Force stay usable. The document also refuses actions on its own while busy.
    for (QWidget *control : {static_cast<QWidget *>(cmdOpenShow), static_cast<QWidget *>(cmdStore),
                             static_cast<QWidget *>(cmdAddCue), static_cast<QWidget *>(cmdRecall),
                             static_cast<QWidget *>(cmdUndo), static_cast<QWidget *>(cmdGo),
                             static_cast<QWidget *>(cmdBack), static_cast<QWidget *>(cmdGoToCue)})
        control->setEnabled(!busy);
}

void ScenesDialog::showReport(const QString &line)
{
    // The label holds only the latest line, and the announcer reads it out; the log keeps them
    // all.
    lblResult->setText(line);
    txtResults->appendPlainText(line);
}
