/*
 * Holds the window's view state. Each setter compares with the stored value and emits its change
 * signal only on a real change, except the sheet setter.
 */
#include "ui/PrivateViewState.h"

void PrivateViewState::setSection(MailSection section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}

void PrivateViewState::setSelectedMailID(std::optional<QUuid> id)
{
    if (m_selectedMailID == id)
        return;
    m_selectedMailID = id;
    Q_EMIT selectedMailIDChanged();
}

void PrivateViewState::setSelectedContactID(std::optional<QString> id)
{
    if (m_selectedContactID == id)
        return;
    m_selectedContactID = std::move(id);
    Q_EMIT selectedContactIDChanged();
}

void PrivateViewState::setSheet(std::optional<PrivateSheet> sheet)
{
    // Only a call that leaves no sheet when none was open is dropped, so replacing a sheet with an
    // equal one still emits sheetChanged.
    if (!m_sheet && !sheet)
        return;
    m_sheet = std::move(sheet);
    Q_EMIT sheetChanged();
}

void PrivateViewState::setCodeCopied(bool copied)
{
    if (m_codeCopied == copied)
        return;
    m_codeCopied = copied;
    Q_EMIT codeCopiedChanged();
}
