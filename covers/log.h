#pragma once
#include <QLoggingCategory>

// The cover fetcher's messages. Warnings show by default; failed fetches are
// logged at debug: QT_LOGGING_RULES="voxaria.covers.debug=true".
Q_DECLARE_LOGGING_CATEGORY(covers_log)
