/*
 * Delays answers to tokens, address by address. While an address is blocked, present reschedules
 * itself on a single-shot timer for when the block ends. Otherwise it runs check: a right token
 * clears the address, and a wrong one records a longer block through addressOf and answers false
 * after that delay. Times are milliseconds on m_clock, started at construction.
 */
#include "access/tokenthrottle.h"

#include "access/httplimits.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

TokenThrottle::TokenThrottle(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
}

TokenThrottle::Address &TokenThrottle::addressOf(const QHostAddress &from, qint64 now)
{
    if (const auto known = m_addresses.find(from); known != m_addresses.end())
        return *known;
    // Kept bounded whatever the number of addresses: the quiet ones go first, then the one
    // held back least.
    if (m_addresses.size() >= httplimits::TokenAddressesKept) {
        const qint64 quiet = httplimits::TokenQuietTime.count();
        // The first pass drops addresses with no wrong token within TokenQuietTime. Only if the
        // table is still full is the entry whose block ends earliest evicted.
        m_addresses.removeIf([now, quiet](const auto &each) { return now - each.value().lastWrong > quiet; });
    }
    if (m_addresses.size() >= httplimits::TokenAddressesKept) {
        const auto least = std::min_element(m_addresses.begin(), m_addresses.end(), [](const Address &a, const Address &b) {
            return a.blockedUntil < b.blockedUntil;
        });
        m_addresses.erase(least);
    }
    return m_addresses[from];
}

void TokenThrottle::present(const QHostAddress &from, const QString &frontEnd, QObject *context, std::function<bool()> check,
                            std::function<void(bool right)> answer)
{
    const qint64 now = m_clock.elapsed();
    const auto known = m_addresses.find(from);
    // An address quiet for longer than TokenQuietTime starts afresh: its record goes, and the
    // token is checked now.
    if (known != m_addresses.end() && now - known->lastWrong > httplimits::TokenQuietTime.count()) {
        m_addresses.erase(known);
    } else if (known != m_addresses.end() && now < known->blockedUntil) {
        // Its turn comes after the delay running; others waiting then go one by one.
        const QPointer<TokenThrottle> self(this);
        // The retry calls present again, so it sees any block that a wrong token set in the
        // meantime. self covers the throttle being destroyed, and context stops the call once the
        // receiver is gone.
        QTimer::singleShot(known->blockedUntil - now, context,
                           [self, from, frontEnd, context, check = std::move(check), answer = std::move(answer)]() mutable {
                               if (self)
                                   self->present(from, frontEnd, context, std::move(check), std::move(answer));
                           });
        return;
    }
    if (check()) {
        m_addresses.remove(from);
        answer(true);
        return;
    }
    Address &address = addressOf(from, now);
    ++address.wrong;
    const qint64 first = httplimits::FirstTokenDelay.count();
    // Example with a 100 ms first delay: wrong tokens 1, 2 and 3 wait 100, 200 and 400 ms. The
    // seventh would wait 6400 ms and is capped at 5000. The shift is limited to 20 so it cannot
    // overflow.
    const qint64 delay = std::min<qint64>(first << std::min(address.wrong - 1, 20), httplimits::LastTokenDelay.count());
    address.blockedUntil = now + delay;
    address.lastWrong = now;
    emit wrongToken(frontEnd, from);
    QTimer::singleShot(delay, context, [answer = std::move(answer)] { answer(false); });
}
