#include "app/transferprogress.h"

#include "link/unitsession.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

TransferProgress::TransferProgress(const UnitSession &session, QWidget *parent,
                                   std::chrono::milliseconds showAfter)
    : QDialog(parent)
    , m_showAfter(showAfter)
    , m_caption(new QLabel(this))
    , m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("transferProgress"));
    setWindowTitle(QStringLiteral("Sending update"));
    setModal(false);
    // The operator goes on working the main window while the update travels.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMinimumWidth(360);
    m_caption->setObjectName(QStringLiteral("progressCaption"));
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setAccessibleName(QStringLiteral("Update delivered"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_bar);

    connect(&session, &UnitSession::deliveryStarted, this, &TransferProgress::start);
    connect(&session, &UnitSession::deliveryProgress, this, &TransferProgress::progress);
    connect(&session, &UnitSession::deliveryEnded, this, &TransferProgress::end);
    connect(this, &QDialog::finished, this, [this] { m_dismissed = true; });
}

void TransferProgress::start(qint64 total)
{
    m_total = total;
    m_dismissed = false;
    m_clock.start();
    // At most 26 x 8193 bytes, well within the bar's range.
    m_bar->setRange(0, static_cast<int>(total));
    m_bar->setValue(0);
}

void TransferProgress::progress(qint64 delivered)
{
    if (m_dismissed || (isHidden() && m_clock.elapsed() < m_showAfter.count()))
        return;
    const double seconds = static_cast<double>(std::max<qint64>(1, m_clock.elapsed())) / 1000.0;
    const double kilobytesPerSecond = static_cast<double>(delivered) / 1024.0 / seconds;
    m_caption->setText(QStringLiteral("Sending update: %1 of %2 bytes delivered (%3 KB/s)")
                           .arg(delivered)
                           .arg(m_total)
                           .arg(kilobytesPerSecond, 0, 'f', 1));
    m_bar->setValue(static_cast<int>(delivered));
    show();
}

void TransferProgress::end() { hide(); }
