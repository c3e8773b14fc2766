#pragma once
#include <QLoggingCategory>

// One category per folder. Warnings show by default; the rest is turned on
// with QT_LOGGING_RULES, e.g. QT_LOGGING_RULES="voxaria.playback.debug=true".
Q_DECLARE_LOGGING_CATEGORY(core_log)
Q_DECLARE_LOGGING_CATEGORY(app_log)
Q_DECLARE_LOGGING_CATEGORY(catalogue_log)
Q_DECLARE_LOGGING_CATEGORY(members_log)
Q_DECLARE_LOGGING_CATEGORY(party_log)
Q_DECLARE_LOGGING_CATEGORY(playback_log)
Q_DECLARE_LOGGING_CATEGORY(room_log)
Q_DECLARE_LOGGING_CATEGORY(settings_log)
Q_DECLARE_LOGGING_CATEGORY(wheel_log)
