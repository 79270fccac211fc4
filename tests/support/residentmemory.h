#pragma once

#include <QtGlobal>

// The resident memory of a process, in bytes, from the system's account of it; -1 if unread.
qint64 residentBytes(qint64 pid);

// Whether the programs under test were built, as this test was, with AddressSanitizer: its
// shadow memory and the blocks it keeps back from reuse are resident too, so a process's resident
// memory then says nothing of the program's own and a bound on it is not checked.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool ProgramsSanitized = true;
#else
inline constexpr bool ProgramsSanitized = false;
#endif

// Whether the process is resident in under limitBytes; always so when built with AddressSanitizer,
// as long as its memory can be read at all.
bool residentWithin(qint64 pid, qint64 limitBytes);
