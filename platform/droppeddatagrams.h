#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>

// Datagrams the system dropped for a socket since it was opened, because its receive buffer
// was full when they came: the burst an application did not read in time. Only some systems
// tell (Linux does, as SO_MEMINFO's drop count, the one /proc/net/udp shows); elsewhere nullopt.
std::optional<std::uint64_t> droppedDatagrams(qintptr socketDescriptor);
