#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// What the service holds of bundles dated ahead, bounded: each is kept until its time, so a
// sender could otherwise make it keep any amount.
namespace osc {

struct HoldLimits
{
    // One sender (an address, whatever its ports or connections).
    std::size_t bundlesPerSender = 64;
    std::size_t bytesPerSender = 256 * 1024;
    // Every sender together.
    std::size_t bundles = 1024;
    std::size_t bytes = 4 * 1024 * 1024;
};

inline constexpr HoldLimits DefaultHoldLimits{};

// The bundles held and their bytes (each packet's own size), by sender and in all.
class HoldBudget
{
public:
    explicit HoldBudget(HoldLimits limits = DefaultHoldLimits);

    // Takes a bundle of this many bytes from this sender to hold: nullopt when it fits, else
    // why not, readable, and nothing is taken.
    std::optional<std::string> take(const std::string &sender, std::size_t bytes);
    // Gives back what take() took, once the bundle is done.
    void release(const std::string &sender, std::size_t bytes);

    std::size_t bundles() const { return m_total.bundles; }
    std::size_t bytes() const { return m_total.bytes; }
    // Senders holding anything: one that holds nothing more is forgotten.
    std::size_t senders() const { return m_senders.size(); }

private:
    struct Held
    {
        std::size_t bundles = 0;
        std::size_t bytes = 0;
    };

    HoldLimits m_limits;
    Held m_total;
    std::map<std::string, Held> m_senders;
};

} // namespace osc
