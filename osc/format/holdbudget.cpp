/*
 * Counts the bundles held for their time, per sender and in total. take() refuses a bundle that
 * would pass either limit, and release() gives back that bundle's share once it is done.
 */
#include "osc/format/holdbudget.h"

namespace osc {

namespace {

std::string kibibytes(std::size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

} // namespace

HoldBudget::HoldBudget(HoldLimits limits)
    : m_limits(limits)
{
}

std::optional<std::string> HoldBudget::take(const std::string &sender, std::size_t bytes)
{
    const auto found = m_senders.find(sender);
    // A sender not yet in the map is checked as holding nothing, without inserting it, so a
    // refused take leaves no empty entry behind.
    const Held own = found == m_senders.end() ? Held{} : found->second;
    // The sender's own limit is checked before the service-wide one, so the refusal reports the
    // sender's own counts. For example, a sender already holding 64 bundles under the default
    // limit of 64 has its 65th refused here.
    if (own.bundles + 1 > m_limits.bundlesPerSender || own.bytes + bytes > m_limits.bytesPerSender)
        return "bundle dated ahead refused: a sender may have at most " + std::to_string(m_limits.bundlesPerSender)
               + " bundles of " + kibibytes(m_limits.bytesPerSender) + " in all waiting for their time, and has "
               + std::to_string(own.bundles) + " of " + std::to_string(own.bytes) + " bytes";
    if (m_total.bundles + 1 > m_limits.bundles || m_total.bytes + bytes > m_limits.bytes)
        return "bundle dated ahead refused: the service holds at most " + std::to_string(m_limits.bundles)
               + " bundles of " + kibibytes(m_limits.bytes) + " in all for their time, and is full";
    Held &held = m_senders[sender];
    ++held.bundles;
    held.bytes += bytes;
    ++m_total.bundles;
    m_total.bytes += bytes;
    return std::nullopt;
}

void HoldBudget::release(const std::string &sender, std::size_t bytes)
{
    const auto found = m_senders.find(sender);
    // A release that does not match what is held is ignored: an unknown sender, no bundles held,
    // or more bytes than held. This keeps every count from going below zero.
    if (found == m_senders.end() || found->second.bundles == 0 || found->second.bytes < bytes)
        return;
    --found->second.bundles;
    found->second.bytes -= bytes;
    --m_total.bundles;
    m_total.bytes -= bytes;
    if (found->second.bundles == 0)
        m_senders.erase(found);
}

} // namespace osc
