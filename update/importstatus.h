#pragma once

#include <QString>

// Captions of the import status label Label1. The transfer sends only while it shows
// exactly Imported.
namespace ImportStatus {

inline const QString None = QStringLiteral("Status");
inline const QString Imported = QStringLiteral("Update imported ok");

} // namespace ImportStatus
