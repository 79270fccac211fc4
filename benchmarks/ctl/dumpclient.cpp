// The least a client could do to read a unit's state: connect to ADDRESS:10001, send "dump"
// CR LF, read the 11-byte reply and end. Timed as a whole process beside klv640ctl dump.
#include "benchmarks/posixclient.h"

#include <cstdio>

namespace {

constexpr int UnitPort = 10001;
constexpr std::size_t ReplyBytes = 11;

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    PosixClient client(argv[1], UnitPort);
    const char request[] = "dump\r\n";
    char reply[ReplyBytes];
    if (!client.isConnected() || !client.writeAll(request, sizeof request - 1)
        || !client.readExactly(reply, sizeof reply)) {
        std::fprintf(stderr, "%s: no reply from %s\n", argv[0], argv[1]);
        return 1;
    }
    std::fwrite(reply, 1, sizeof reply, stdout);
    return 0;
}
