/*
 * Gives each category its one definition and the dotted name that logging rules match, so a rule
 * such as "voxaria.*=true" turns on debug and info output for all of them.
 */
#include "core/log.h"

Q_LOGGING_CATEGORY(core_log, "voxaria.core", QtWarningMsg)
Q_LOGGING_CATEGORY(app_log, "voxaria.app", QtWarningMsg)
Q_LOGGING_CATEGORY(catalogue_log, "voxaria.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(members_log, "voxaria.members", QtWarningMsg)
Q_LOGGING_CATEGORY(party_log, "voxaria.party", QtWarningMsg)
Q_LOGGING_CATEGORY(playback_log, "voxaria.playback", QtWarningMsg)
Q_LOGGING_CATEGORY(room_log, "voxaria.room", QtWarningMsg)
Q_LOGGING_CATEGORY(settings_log, "voxaria.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(wheel_log, "voxaria.wheel", QtWarningMsg)
