#pragma once

// The libsecret schema of the vault key item: name "org.quorvel.Quorvel.VaultKey", string attributes
// `service` and `account`. Shared by SecretServiceKeyStore and the tests that handle the item directly.

#include <libsecret/secret.h>

const SecretSchema* vaultKeySchema();
