/*
 * Defines the "quorvel.ui" logging category, enabled from warnings upward by default.
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcUi, "quorvel.ui", QtWarningMsg)
