/*
 * Puts what an OperatorPrompts caller asks for in front of the operator as modal Qt dialogs owned
 * by `m_owner`: a plain-text message box, or a file dialog whose "desc|pattern" filter and dotted
 * suffix are first turned into the forms QFileDialog takes.
 */
#include "app/widgetprompts.h"

#include <QFileDialog>
#include <QMessageBox>

WidgetPrompts::WidgetPrompts(QWidget *owner)
    : m_owner(owner)
{
}

void WidgetPrompts::message(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, Caption, displayText(text), QMessageBox::Ok, m_owner);
    // Plain text, so a message containing markup is shown as written, not rendered.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString WidgetPrompts::openFile(const OpenFileRequest &request)
{
    QFileDialog dialog(m_owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.existingFilesOnly ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilterFor(request.filter));
    QString suffix = request.defaultSuffix;
    // QFileDialog takes the suffix without its dot: ".txt" becomes "txt".
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(request.initialDirectory);
    // Cancel, or an accept with nothing selected, gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString WidgetPrompts::nameFilterFor(const QString &filter)
{
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    const QString description = filter.left(bar).trimmed();
    const QString patterns = filter.mid(bar + 1).trimmed().replace(u';', u' ');
    // "Shows|*.json;*.bak" gives "Shows (*.json *.bak)"; a description already holding "(" is
    // taken as complete and the patterns are dropped.
    if (description.contains(u'('))
        return description;
    return QStringLiteral("%1 (%2)").arg(description, patterns);
}

QString WidgetPrompts::displayText(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}
