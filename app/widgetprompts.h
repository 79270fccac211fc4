#pragma once

#include "platform/operatorprompts.h"

class QWidget;

// The operator's real prompts: QMessageBox and QFileDialog, modal to the main window.
class WidgetPrompts final : public OperatorPrompts
{
public:
    static inline const QString Caption = QStringLiteral("KLV640");

    explicit WidgetPrompts(QWidget *owner);

    void message(const QString &text) override;
    QString openFile(const OpenFileRequest &request) override;

    // "desc|pattern" to the "desc (pattern)" form a Qt file dialog understands.
    static QString nameFilterFor(const QString &filter);
    // A lone CR separates lines in message texts; show it as a line break.
    static QString displayText(const QString &text);

private:
    QWidget *m_owner;
};
