#pragma once

// The inbox or the sent items: a list of mails whose records are shared between copies of the list.
//
// A long mailbox is copied whenever a document shared with a write under way, or with the window, is
// changed. With the records shared, that copy is one pointer per mail instead of every mail's fields,
// and two lists that share records compare equal without reading them. A record never changes while
// it is shared: `edit` gives a record of this list alone, copying it first when some other list still
// holds it.
//
// Reading is like a QList<PrivateMail>. As with a QList, the non-const `operator[]`, `first` and `last`
// are for changing the mail in place (they are `edit`): read through a const list.
// Copies may be read on any thread; each copy is changed on one thread only.

#include "storage/PrivateMail.h"

#include <QList>

#include <compare>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

class MailList
{
    using Record = std::shared_ptr<PrivateMail>;
    using Records = QList<Record>;

public:
    class const_iterator
    {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PrivateMail;
        using difference_type = qsizetype;
        using pointer = const PrivateMail*;
        using reference = const PrivateMail&;

        const_iterator() = default;
        explicit const_iterator(const Record* at) : m_at(at) {}

        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        reference operator[](difference_type n) const { return *m_at[n]; }
        const_iterator& operator++() { return ++m_at, *this; }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator& operator--() { return --m_at, *this; }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator& operator+=(difference_type n) { return m_at += n, *this; }
        const_iterator& operator-=(difference_type n) { return m_at -= n, *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return a.m_at - b.m_at;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_at <=> b.m_at;
        }

    private:
        const Record* m_at = nullptr;
    };
    using iterator = const_iterator; // nothing changes a record through an iterator
    using value_type = PrivateMail;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using const_reference = const PrivateMail&;
    using reference = const PrivateMail&;

    MailList() = default;
    MailList(std::initializer_list<PrivateMail> mails);
    explicit MailList(const QList<PrivateMail>& mails);

    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    const PrivateMail& at(qsizetype index) const { return *m_records.at(index); }
    const PrivateMail& operator[](qsizetype index) const { return at(index); }
    const PrivateMail& first() const { return *m_records.first(); }
    const PrivateMail& last() const { return *m_records.last(); }
    const_iterator begin() const { return const_iterator(m_records.constData()); }
    const_iterator end() const { return const_iterator(m_records.constData() + m_records.size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    std::reverse_iterator<const_iterator> crbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const_iterator> crend() const { return std::reverse_iterator(begin()); }

    void reserve(qsizetype size) { m_records.reserve(size); }
    void clear() { m_records.clear(); }
    void append(PrivateMail mail) { m_records.append(std::make_shared<PrivateMail>(std::move(mail))); }
    void prepend(PrivateMail mail) { m_records.prepend(std::make_shared<PrivateMail>(std::move(mail))); }
    // Takes the other list's records as they are, shared.
    void append(const MailList& other) { m_records.append(other.m_records); }
    void insert(qsizetype index, PrivateMail mail)
    {
        m_records.insert(index, std::make_shared<PrivateMail>(std::move(mail)));
    }
    void removeAt(qsizetype index) { m_records.removeAt(index); }
    void remove(qsizetype index, qsizetype count = 1) { m_records.remove(index, count); }
    void removeFirst() { m_records.removeFirst(); }
    PrivateMail takeAt(qsizetype index);
    // Shortens the list, or lengthens it with empty mails.
    void resize(qsizetype size);
    void erase(const_iterator at) { removeAt(at - begin()); }
    // The mail at `index`, to change in place: a copy of this list's own when others hold it.
    PrivateMail& edit(qsizetype index);
    // As with a QList, `at` must come from this list since its last change.
    PrivateMail& edit(const_iterator at) { return edit(at - begin()); }
    PrivateMail& operator[](qsizetype index) { return edit(index); }
    PrivateMail& first() { return edit(0); }
    PrivateMail& last() { return edit(size() - 1); }

    // The mails for which `keep(mail)` holds, in order, their records shared with this list.
    template <typename Keep> MailList filtered(Keep keep) const
    {
        MailList kept;
        kept.m_records.reserve(m_records.size());
        for (const Record& record : m_records) {
            if (keep(std::as_const(*record)))
                kept.m_records.append(record);
        }
        return kept;
    }
    QList<PrivateMail> toList() const;
    // Whether the mail at `index` equals the one at `otherIndex` of `other`; without reading either
    // when they are one shared record.
    bool sameMail(qsizetype index, const MailList& other, qsizetype otherIndex) const
    {
        const Record& mine = m_records.at(index);
        const Record& theirs = other.m_records.at(otherIndex);
        return mine == theirs || *mine == *theirs;
    }
    // Whether the two hold the very same records, as copies of one list do.
    bool isSharedWith(const MailList& other) const { return m_records.isSharedWith(other.m_records); }

    friend bool operator==(const MailList& a, const MailList& b);
    friend MailList operator+(const MailList& a, const MailList& b)
    {
        MailList joined = a;
        joined.append(b);
        return joined;
    }

private:
    Records m_records;
};
