/*
 * Out-of-line members of MailList: the constructors wrap each mail in a new record through append,
 * edit copies a record before handing it out while others hold it, and equality tries shared
 * storage before comparing mails one by one.
 */
#include "storage/MailList.h"

MailList::MailList(std::initializer_list<PrivateMail> mails)
{
    m_records.reserve(qsizetype(mails.size()));
    for (const PrivateMail& mail : mails)
        append(mail);
}

MailList::MailList(const QList<PrivateMail>& mails)
{
    m_records.reserve(mails.size());
    for (const PrivateMail& mail : mails)
        append(mail);
}

PrivateMail& MailList::edit(qsizetype index)
{
    // The non-const access detaches the list first, so a count of one means no other list, on any
    // thread, can reach the record.
    Record& record = m_records[index];
    if (record.use_count() != 1)
        record = std::make_shared<PrivateMail>(*record);
    return *record;
}

PrivateMail MailList::takeAt(qsizetype index)
{
    // Copied before removal, since removeAt may drop the last reference and leave the reference
    // from at dangling.
    PrivateMail mail = at(index);
    removeAt(index);
    return mail;
}

void MailList::resize(qsizetype size)
{
    if (size < m_records.size()) {
        // Shrinking drops only the trailing records: size 5 resized to 3 keeps records 0 to 2.
        m_records.resize(size);
        return;
    }
    m_records.reserve(size);
    while (m_records.size() < size)
        append(PrivateMail{});
}

QList<PrivateMail> MailList::toList() const
{
    QList<PrivateMail> mails;
    mails.reserve(size());
    for (const PrivateMail& mail : *this)
        mails.append(mail);
    return mails;
}

bool operator==(const MailList& a, const MailList& b)
{
    if (a.size() != b.size())
        return false;
    // Copies of one list hold the same records, so they are equal without reading any mail.
    if (a.isSharedWith(b))
        return true;
    for (qsizetype index = 0; index < a.size(); ++index) {
        // Records shared one by one, as after filtered or append, still compare by pointer first.
        if (!a.sameMail(index, b, index))
            return false;
    }
    return true;
}
