#pragma once

#include "app/showdocument.h"

#include <QDialog>

#include <memory>

class OperatorPrompts;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class UnitSession;

// The Scenes window: a show file's scenes and cue list, worked on the unit the main window is
// connected to. Not modal; the main window creates it when first asked and keeps it. What it
// shows comes from its ShowDocument; its handlers pass the operator's action on.
class ScenesDialog : public QDialog
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("KLV640 Scenes");

    // prompts: where the file dialog goes; null means the real one, over this window.
    ScenesDialog(UnitSession &session, OperatorPrompts *prompts, QWidget *parent = nullptr);
    ~ScenesDialog() override;

    ShowDocument &document() { return m_document; }

    void cmdOpenShow_Click();
    void cmdStore_Click();
    void cmdRecall_Click();
    void cmdUndo_Click();
    void cmdGo_Click();
    void cmdBack_Click();
    void cmdGoToCue_Click();
    void cmdAddCue_Click();

    QLineEdit *txtShowPath;
    QPushButton *cmdOpenShow;
    QLabel *lblShowStatus;
    QTreeWidget *lstScenes;
    QListWidget *lstCues;
    QLineEdit *txtSceneName;
    QPushButton *cmdStore;
    QPushButton *cmdRecall;
    QDoubleSpinBox *spnFade;
    QCheckBox *chkForce;
    QPushButton *cmdUndo;
    QPushButton *cmdGo;
    QPushButton *cmdBack;
    QPushButton *cmdGoToCue;
    QPushButton *cmdAddCue;
    QLabel *lblResult;
    QPlainTextEdit *txtResults;

private:
    void buildControls();
    void bindDocument();
    void showTheShow();
    void showBusy(bool busy);
    void showReport(const QString &line);
    RecallChoice recallChoice() const;

    std::unique_ptr<OperatorPrompts> m_ownPrompts;
    OperatorPrompts &m_prompts;
    ShowDocument m_document;
};
