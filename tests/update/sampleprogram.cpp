// A small real program whose Intel HEX image the update tests import and send.
#include <cstdio>

namespace {

const unsigned char Table[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff, 0x0d, 0x0a, 0x20, 0x3a};

} // namespace

int main(int argc, char **)
{
    std::printf("sample %d\n", Table[argc % sizeof Table]);
    return 0;
}
