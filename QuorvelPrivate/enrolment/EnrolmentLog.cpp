/*
 * Defines the enrolment logging category, shown by default only from warnings up.
 */
#include "enrolment/EnrolmentLog.h"

Q_LOGGING_CATEGORY(lcEnrolment, "quorvel.enrolment", QtWarningMsg)
