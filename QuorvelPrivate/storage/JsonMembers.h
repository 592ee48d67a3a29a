#pragma once

// Small helpers for reading records member by member with JsonReader.

#include "storage/JsonReader.h"

#include <optional>

namespace json {

// An optional member that is present: null reads as absent, like a missing member (optional fields
// are never written as null).
template <typename Read> auto optional(JsonReader& in, Read read) -> std::optional<decltype(read())>
{
    if (in.peek() == JsonReader::Type::null) {
        in.null();
        return std::nullopt;
    }
    return read();
}

// Which required members have been seen. Member `n` is bit `n`.
class Required
{
public:
    void seen(int member) { m_seen |= 1u << member; }
    // Fails the read unless all `count` members were seen.
    void check(const JsonReader& in, int count, const char* record) const
    {
        if (m_seen != (1u << count) - 1)
            in.fail(record);
    }

private:
    unsigned m_seen = 0;
};

} // namespace json
