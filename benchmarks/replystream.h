#pragma once

#include <string>
#include <vector>

// A long stream of the unit's replies (acknowledgements, mode reports and state dumps) cut
// into chunks of 1 to 11 bytes, the same chunks every run.
namespace replystream {

std::vector<std::string> chunks(int replies);

} // namespace replystream
