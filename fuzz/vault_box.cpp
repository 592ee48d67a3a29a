// The vault file's sealed box under a fixed key. The first byte chooses:
//   even: the rest is a vault file; if it opens, its text seals and opens again unchanged;
//   odd:  the rest is a document's text; sealed, it opens to itself, and with any byte changed it
//         does not open.

#include "FuzzSupport.h"

#include "storage/VaultBox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const bool sealFirst = input.byte() & 1;
    const QByteArray rest = input.rest();
    const QByteArray key = fuzz::vaultKey();

    if (!sealFirst) {
        if (const auto text = vaultbox::open(key, rest)) {
            FUZZ_CHECK(text->size() == rest.size() - vaultbox::minimumLength);
            FUZZ_CHECK(vaultbox::open(key, vaultbox::seal(key, *text)) == *text);
        }
        return 0;
    }
    QByteArray box = vaultbox::seal(key, rest);
    FUZZ_CHECK(box.size() == rest.size() + vaultbox::minimumLength);
    FUZZ_CHECK(vaultbox::open(key, box) == rest);
    const qsizetype at = rest.isEmpty() ? 0 : qsizetype(quint8(rest.front())) % box.size();
    box[at] = char(box[at] ^ 0x80);
    FUZZ_CHECK(!vaultbox::open(key, box).has_value());
    return 0;
}
