#pragma once

// The vault's logging category, "quorvel.vault": quiet below warnings unless QT_LOGGING_RULES asks
// (for example QT_LOGGING_RULES="quorvel.vault.info=true"). Lines name files and counts, never
// content or keys.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcVault)
