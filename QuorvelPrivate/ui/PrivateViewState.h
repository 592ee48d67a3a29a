#pragma once

// The window's own state: the section shown, the selections (by identifier), the open sheet and
// the "copied" flag of the code box. Each setter announces a change only when the value changed.

#include "ui/MailSection.h"
#include "ui/PrivateSheet.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class PrivateViewState : public QObject
{
    Q_OBJECT

public:
    explicit PrivateViewState(QObject* parent = nullptr) : QObject(parent) {}

    MailSection section() const { return m_section; }
    void setSection(MailSection section);

    const std::optional<QUuid>& selectedMailID() const { return m_selectedMailID; }
    void setSelectedMailID(std::optional<QUuid> id);

    const std::optional<QString>& selectedContactID() const { return m_selectedContactID; }
    void setSelectedContactID(std::optional<QString> id);

    const std::optional<PrivateSheet>& sheet() const { return m_sheet; }
    // A new sheet is always announced: opening the same kind again is a new sheet.
    void setSheet(std::optional<PrivateSheet> sheet);

    bool codeCopied() const { return m_codeCopied; }
    void setCodeCopied(bool copied);

Q_SIGNALS:
    void sectionChanged();
    void selectedMailIDChanged();
    void selectedContactIDChanged();
    void sheetChanged();
    void codeCopiedChanged();

private:
    MailSection m_section = MailSection::inbox;
    std::optional<QUuid> m_selectedMailID;
    std::optional<QString> m_selectedContactID;
    std::optional<PrivateSheet> m_sheet;
    bool m_codeCopied = false;
};
