#pragma once

// The JSON text of records as they were last written, so that a document of thousands of records that
// changed in one place is written by copying the text of all the others.
//
// Text is reused only for a record that writes exactly like the one it was made from (`sameJson`, a
// function `bool(const Record&, const Record&)`): the check compares values, never identities, so it
// holds however a record was changed, in place in a shared copy included. Records that share their
// data with the kept one (copies of a document) compare in a few pointer comparisons.
//
// Each round of writing (`beginRound` … `endRound`) drops afterwards the entries that it did not use:
// the cache never holds more records than the last document written. A round that ends in an
// exception leaves the cache valid; its entries go at the end of the next complete round.
//
// Not thread-safe; the owner serialises access.

#include "common/JsonWriter.h"

#include <QByteArray>
#include <QHash>

#include <utility>

template <typename Key, typename Record, auto sameJson> class JsonTextCache
{
public:
    void beginRound()
    {
        ++m_round;
        m_used = 0;
    }

    // Writes `record` to `out`: the kept text when `sameJson` says it writes as the record the text
    // was made from, otherwise what `write(out)` writes, which is kept for the next time. `write`
    // writes one whole value or one or more whole members.
    template <typename Write> void write(JsonWriter& out, const Key& key, const Record& record, Write write)
    {
        auto entry = m_entries.find(key);
        if (entry != m_entries.end() && sameJson(entry->record, record)) {
            out.raw(entry->text);
        } else {
            const qsizetype start = out.size();
            write(out);
            QByteArray text = out.textSince(start);
            if (entry == m_entries.end()) {
                entry = m_entries.insert(key, Entry{record, std::move(text), 0});
            } else {
                entry->record = record;
                entry->text = std::move(text);
            }
        }
        if (entry->round != m_round) {
            entry->round = m_round;
            ++m_used;
        }
    }

    void endRound()
    {
        if (m_entries.size() > m_used)
            m_entries.removeIf([this](const auto& entry) { return entry.value().round != m_round; });
    }

    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry
    {
        Record record;
        QByteArray text;
        quint64 round = 0;
    };

    QHash<Key, Entry> m_entries;
    quint64 m_round = 0;
    qsizetype m_used = 0;
};
