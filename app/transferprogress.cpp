#include "app/transferprogress.h"

#include "link/unitsession.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString SendingTitle = QStringLiteral("Sending update");

} // namespace

TransferProgress::TransferProgress(const UnitSession &session, QWidget *parent,
                                   std::chrono::milliseconds showAfter)
    : QDialog(parent)
    , m_session(session)
    , m_showAfter(showAfter)
    , m_caption(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_close(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("transferProgress"));
    setWindowTitle(SendingTitle);
    setModal(false);
    // The operator goes on working the main window while the update travels.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumWidth(360);
    m_caption->setObjectName(QStringLiteral("progressCaption"));
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setAccessibleName(QStringLiteral("Update delivered"));
    m_close->setObjectName(QStringLiteral("progressClose"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setDefault(true);
    // Only once everything is taken: while the update travels it could be read as Cancel.
    m_close->hide();
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_bar);
    layout->addWidget(m_close, 0, Qt::AlignRight);

    connect(&session, &UnitSession::deliveryStarted, this, [this](qint64 size) { start(size); });
    connect(&session, &UnitSession::deliveryProgress, this, &TransferProgress::progress);
    connect(&session, &UnitSession::deliveryEnded, this,
            [this](UnitSession::Delivery how) { end(how == UnitSession::Delivery::Taken); });
    connect(this, &QDialog::finished, this, [this] { m_dismissed = true; });
}

void TransferProgress::start(qint64 size)
{
    // Whatever the last update left, this one shows only if it is slow in its turn.
    hide();
    setWindowTitle(SendingTitle);
    m_close->hide();
    m_caption->clear();
    m_dismissed = false;
    // At most 26 x 8193 bytes, well within the bar's range.
    m_bar->setRange(0, static_cast<int>(size));
    m_bar->setValue(0);
}

void TransferProgress::progress()
{
    const UpdateTransfer::Figures figures = m_session.transfer().figures();
    if (m_dismissed || (isHidden() && figures.elapsed < m_showAfter))
        return;
    const double seconds = static_cast<double>(std::max<qint64>(1, figures.elapsed.count())) / 1000.0;
    const double kilobytesPerSecond = static_cast<double>(figures.taken) / 1024.0 / seconds;
    m_caption->setText(QStringLiteral("Sending update: %1 of %2 bytes delivered (%3 KB/s)")
                           .arg(figures.taken)
                           .arg(figures.size)
                           .arg(kilobytesPerSecond, 0, 'f', 1));
    m_bar->setValue(static_cast<int>(figures.taken));
    show();
}

void TransferProgress::end(bool complete)
{
    // A transfer too quick to be shown ends as quietly as it began.
    if (!complete || isHidden()) {
        hide();
        return;
    }
    // The protocol has no answer to an update: what is known is that the unit's host
    // acknowledged every byte, not what the unit made of them.
    const UpdateTransfer::Figures figures = m_session.transfer().figures();
    const double seconds = static_cast<double>(figures.elapsed.count()) / 1000.0;
    setWindowTitle(QStringLiteral("Update delivered"));
    m_caption->setText(QStringLiteral("Update taken by the unit's host: %1 bytes in %2 s")
                           .arg(figures.size)
                           .arg(seconds, 0, 'f', 1));
    m_bar->setValue(m_bar->maximum());
    m_close->show();
}
