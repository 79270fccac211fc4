/*
 * Builds a fixed pseudo-random stream of unit replies and cuts it into chunks. The generator is
 * seeded with a constant, so calls with the same count return identical chunks.
 */
#include "benchmarks/replystream.h"

#include <random>

namespace replystream {

std::vector<std::string> chunks(int replies)
{
    std::mt19937 random(640);
    std::uniform_int_distribution<int> kind(0, 3);
    std::string stream;
    for (int i = 0; i < replies; ++i) {
        // "X" takes half of the draws; mode reports and dumps take a quarter each, with the
        // index's parity choosing the final digit.
        switch (kind(random)) {
        case 0:
        case 1:
            stream += "X";
            break;
        case 2:
            stream += i % 2 ? "s=1" : "s=0";
            break;
        default:
            stream += "d000<AZdd1";
            stream += static_cast<char>('0' + i % 2);
            break;
        }
    }
    std::uniform_int_distribution<std::size_t> length(1, 11);
    std::vector<std::string> result;
    for (std::size_t at = 0; at < stream.size();) {
        // The last chunk is cut to what is left, so the chunks join back into the stream exactly.
        const std::size_t size = std::min(length(random), stream.size() - at);
        result.push_back(stream.substr(at, size));
        at += size;
    }
    return result;
}

} // namespace replystream
