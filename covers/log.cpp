/*
 * Defines the category behind covers_log, with debug and info messages disabled by default.
 */
#include "covers/log.h"

Q_LOGGING_CATEGORY(covers_log, "voxaria.covers", QtWarningMsg)
