/*
 * Decodes one OSC packet into a flat list of messages, each with the time it is due. decodePacket
 * checks the packet's size, then readElement tells a bundle from a message by its mark. readBundle
 * walks the bundle's sized elements and calls readElement on each, recursing into nested bundles
 * up to MaxBundleDepth. readMessage lets liblo parse a single message and copies its arguments
 * into Message values. Any error stops the walk, and the messages already gathered are discarded,
 * so a packet is taken whole or not at all.
 */
#include "osc/format/packetdecoder.h"

#include "osc/format/framing.h"
#include "osc/format/liblomessage.h"

#include <lo/lo_errors.h>
#include <lo/lo_lowlevel.h>

#include <cstring>

namespace osc {

namespace {

// The mark's eight bytes include the zero that ends the string, so only an exact "#bundle" string
// followed by its zero byte matches.
constexpr std::string_view BundleMark{"#bundle\0", 8};

std::uint32_t bigEndian32(std::string_view bytes)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = (word << 8) | static_cast<std::uint8_t>(bytes[i]);
    return word;
}

// Copies a Number out of raw bytes with no alignment needed; the byte order is left as the bytes
// hold it.
template<typename Number>
Number copied(const char *bytes)
{
    Number number;
    std::memcpy(&number, bytes, sizeof number);
    return number;
}

// Maps liblo's deserialisation error codes to reasons a peer can read; any other code is given by
// its number.
std::string libloReason(int result)
{
    switch (result) {
    case LO_EINVALIDPATH:
        return "the address is not a zero-terminated string padded to 4 bytes";
    case LO_ENOTYPE:
        return "no type tag string after the address";
    case LO_EINVALIDTYPE:
        return "the type tag string is not a zero-terminated string padded to 4 bytes";
    case LO_EBADTYPE:
        return "the type tag string does not begin with ','";
    case LO_EINVALIDARG:
        return "an argument does not fit its type tag, or the type is unknown";
    case LO_ESIZE:
        return "the arguments do not fill the message exactly";
    case LO_EALLOC:
        return "out of memory";
    default:
        return "liblo error " + std::to_string(result);
    }
}

// One message, its arguments converted by liblo from network order.
bool readMessage(std::string_view bytes, TimeTag time, std::vector<Message> &out, std::string &error)
{
    // This is checked before liblo is called, so an element that is neither a bundle nor an
    // address gets a plain reason.
    if (bytes.empty() || bytes.front() != '/') {
        error = "a message's address must begin with '/'";
        return false;
    }
    int result = 0;
    // liblo only reads the bytes (it copies the arguments before converting them), but asks
    // for a mutable pointer.
    const LibloMessage message(lo_message_deserialise(const_cast<char *>(bytes.data()), bytes.size(), &result));
    if (!message.get()) {
        error = "malformed message: " + libloReason(result);
        return false;
    }
    Message read;
    // liblo has found the address zero-terminated inside the bytes.
    read.address.assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
    read.time = time;
    const char *types = lo_message_get_types(message.get());
    lo_arg **argv = lo_message_get_argv(message.get());
    const int count = lo_message_get_argc(message.get());
    for (int i = 0; i < count; ++i) {
        // liblo's arguments are only 4-byte aligned, which its 8-byte lo_arg union is not: they
        // are read as bytes, never through lo_arg's members.
        const auto *value = reinterpret_cast<const char *>(argv[i]);
        switch (types[i]) {
        case LO_INT32:
            read.arguments.emplace_back(copied<std::int32_t>(value));
            break;
        case LO_FLOAT:
            read.arguments.emplace_back(copied<float>(value));
            break;
        case LO_STRING:
            read.arguments.emplace_back(std::string(value));
            break;
        default:
            read.arguments.emplace_back(OtherArgument{types[i]});
            break;
        }
    }
    out.push_back(std::move(read));
    return true;
}

bool readElement(std::string_view bytes, TimeTag time, int depth, std::vector<Message> &out, std::string &error);

// A bundle's frame: the mark, its time tag, then each element after its int32 size.
bool readBundle(std::string_view bytes, TimeTag outer, int depth, std::vector<Message> &out, std::string &error)
{
    // depth counts the bundles entered. readElement adds one before calling here, so the outermost
    // bundle has depth 1, and a ninth bundle nested inside it, at depth 9, is refused.
    if (depth > MaxBundleDepth) {
        error = "bundles nested deeper than " + std::to_string(MaxBundleDepth);
        return false;
    }
    // The first 16 bytes are the 8-byte mark, already matched by readElement, and the time tag as
    // a seconds word and then a fraction word.
    if (bytes.size() < 16) {
        error = "bundle shorter than its time tag";
        return false;
    }
    // Each element gets the later of this bundle's tag and the tag passed in from around it, which
    // starts as Immediately at the top level.
    const TimeTag time = later(outer, TimeTag{bigEndian32(bytes.substr(8)), bigEndian32(bytes.substr(12))});
    bytes.remove_prefix(16);
    for (int element = 1; !bytes.empty(); ++element) {
        const std::string where = "bundle element " + std::to_string(element) + ": ";
        if (bytes.size() < 4) {
            error = where + "its size is cut short";
            return false;
        }
        const std::uint32_t size = bigEndian32(bytes);
        bytes.remove_prefix(4);
        // Each element must be non-empty, keep 4-byte alignment and fit in what remains; for
        // example, a size of 12 with 8 bytes left is refused. The size is printed as int32, so a
        // huge one such as 0xFFFFFFF0 reads as -16.
        if (size == 0 || size % 4 != 0 || size > bytes.size()) {
            error = where + "size " + std::to_string(static_cast<std::int32_t>(size)) + " is not a positive multiple of 4 within the "
                    + std::to_string(bytes.size()) + " bytes left";
            return false;
        }
        // An inner error is prefixed with the place where it stood, so a fault two bundles deep
        // reads "bundle element 2: bundle element 1: ...".
        if (!readElement(bytes.substr(0, size), time, depth, out, error)) {
            error = where + error;
            return false;
        }
        bytes.remove_prefix(size);
    }
    return true;
}

bool readElement(std::string_view bytes, TimeTag time, int depth, std::vector<Message> &out, std::string &error)
{
    if (bytes.substr(0, BundleMark.size()) == BundleMark)
        return readBundle(bytes, time, depth + 1, out, error);
    return readMessage(bytes, time, out, error);
}

} // namespace

DecodedPacket decodePacket(std::string_view packet)
{
    DecodedPacket decoded;
    // The cheap checks come first. OSC pads every part of a packet to 4 bytes, so a packet of,
    // say, 10 bytes is refused before liblo sees it.
    if (packet.empty())
        decoded.error = "empty packet";
    else if (packet.size() > MaxPacketSize)
        decoded.error = "packet of " + std::to_string(packet.size()) + " bytes, more than " + std::to_string(MaxPacketSize);
    else if (packet.size() % 4 != 0)
        decoded.error = "packet of " + std::to_string(packet.size()) + " bytes, not a multiple of 4";
    else if (!readElement(packet, Immediately, 0, decoded.messages, decoded.error))
        decoded.messages.clear();
    return decoded;
}

} // namespace osc
