#pragma once
#include <QString>
#include <QTemporaryDir>
#include <ostream>

// Every test process runs on a temporary HOME so nothing touches the real
// user's files. The directory lives until the process ends.
QString test_home();

// Readable QString values in GoogleTest messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
