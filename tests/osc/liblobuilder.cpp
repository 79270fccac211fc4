/*
 * Serialises a LibloElement tree with liblo's own serialisers, so that an independent OSC
 * implementation's bytes can be fed to ours. libloMessage and libloBundle build the tree, and an
 * empty path marks a bundle. libloBytes rebuilds the tree as liblo objects through newMessage and
 * the recursive newBundle, serialises the root, frees it and copies the bytes out.
 */
#include "tests/osc/liblobuilder.h"

#include <lo/lo_lowlevel.h>

#include <cstdlib>

namespace {

lo_message newMessage(const std::vector<osc::Value> &values)
{
    lo_message message = lo_message_new();
    for (const osc::Value &value : values) {
        // Each value is added as the liblo type of its alternative; a value that is neither int32
        // nor float is read as a string.
        if (const auto *number = std::get_if<std::int32_t>(&value))
            lo_message_add_int32(message, *number);
        else if (const auto *fraction = std::get_if<float>(&value))
            lo_message_add_float(message, *fraction);
        else
            lo_message_add_string(message, std::get<std::string>(value).c_str());
    }
    return message;
}

// The bundle owns what is added to it: lo_bundle_free_recursive frees it all.
lo_bundle newBundle(const LibloElement &bundle)
{
    lo_bundle made = lo_bundle_new(lo_timetag{bundle.time.seconds, bundle.time.fraction});
    for (const LibloElement &element : bundle.elements) {
        // An empty path is what tells a nested bundle from a message, the same test libloBytes
        // makes at the top.
        if (element.path.isEmpty())
            lo_bundle_add_bundle(made, newBundle(element));
        else
            lo_bundle_add_message(made, element.path.constData(), newMessage(element.values));
    }
    return made;
}

} // namespace

LibloElement libloMessage(const QByteArray &path, std::vector<osc::Value> values)
{
    return LibloElement{path, std::move(values), osc::Immediately, {}};
}

LibloElement libloBundle(osc::TimeTag time, std::vector<LibloElement> elements)
{
    return LibloElement{{}, {}, time, std::move(elements)};
}

QByteArray libloBytes(const LibloElement &element)
{
    std::size_t size = 0;
    void *bytes = nullptr;
    if (element.path.isEmpty()) {
        lo_bundle bundle = newBundle(element);
        // Given no buffer, liblo allocates one and reports its length in size; it is released with
        // std::free once the bytes are copied.
        bytes = lo_bundle_serialise(bundle, nullptr, &size);
        lo_bundle_free_recursive(bundle);
    } else {
        lo_message message = newMessage(element.values);
        bytes = lo_message_serialise(message, element.path.constData(), nullptr, &size);
        lo_message_free(message);
    }
    QByteArray serialised(static_cast<const char *>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    return serialised;
}
