/*
 * Builds the rename dialog and saves a contact's name through the store. The constructor stacks an
 * introduction that names the contact by its fingerprint form, the name field filled with the
 * current name, an error line and two buttons. save() dismisses any old store notice and starts
 * saveAndClose(), which awaits PrivateStore::rename and accepts the dialog only when that
 * succeeds. The error line mirrors the store's notice through noticeChanged, so a refused name
 * shows the store's reason while the sheet stays open.
 */
#include "ui/RenameSheet.h"

#include "store/Names.h"
#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/PrivatePalette.h"
#include "ui/SheetStyle.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ContactTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PrivatePalette;

RenameSheet::RenameSheet(PrivateStore* store, PrivateContact contact, QWidget* parent)
    : QDialog(parent), m_store(store), m_contact(std::move(contact))
{
    setWindowTitle(contactText::rename());
    sheetStyle::setUp(this, size::verifyWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The sheet's width comes from this zero-height strut: verifyWidth minus the two 22-pixel
    // margins. The negative spacing then cancels the gap that the strut would add above the
    // heading.
    auto* strut = new QWidget(this);
    strut->setFixedSize(size::verifyWidth - 44, 0);
    column->addWidget(strut);
    column->addSpacing(-column->spacing());

    buildIntroduction(column);
    buildField(column);
    m_error = errorText(QString(), this);
    column->addWidget(m_error);
    buildButtons(column);

    // With no store the sheet still builds. save() then does nothing, and the error line stays
    // empty.
    if (store)
        connect(store, &PrivateStore::noticeChanged, this, &RenameSheet::showNotice);
    showNotice();
}

// The heading, which contact, and what a name does.
void RenameSheet::buildIntroduction(QVBoxLayout* column)
{
    auto* heading = new HeadingLabel(contactText::rename(), this);
    heading->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setTextColour(heading, ink);
    column->addWidget(heading);

    // Which contact: its fingerprint form, which no name hides.
    auto* who = new QLabel(this);
    who->setObjectName(QStringLiteral("rename-contact"));
    who->setTextFormat(Qt::PlainText);
    who->setText(contactLabel(fingerprint(m_contact.peer)).trimmed());
    who->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setTextColour(who, muted);
    column->addWidget(who);

    auto* explanation = new QLabel(this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setText(contactText::renameExplanation());
    explanation->setWordWrap(true);
    explanation->setFont(textFont(TextStyle::callout));
    setTextColour(explanation, muted);
    column->addWidget(explanation);
}

void RenameSheet::buildField(QVBoxLayout* column)
{
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("name"));
    m_field->setPlaceholderText(contactText::nameField());
    m_field->setAccessibleName(contactText::nameField());
    // Room for a few characters more than a name may have, so that the store says why it is refused.
    m_field->setMaxLength(4 * contactName::maximumLength);
    // A contact with no name starts with an empty field. Selecting all lets the first keystroke
    // replace the current name.
    m_field->setText(m_contact.name.value_or(QString()));
    m_field->selectAll();
    sheetStyle::styleField(m_field);
    column->addWidget(m_field);
}

void RenameSheet::buildButtons(QVBoxLayout* column)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(contactText::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Only Save acts as the default, so Return never lands on Cancel.
    m_cancel->setAutoDefault(false);
    makeBordered(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, &RenameSheet::cancel);
    m_save = new QPushButton(contactText::save(), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    makeProminent(m_save);
    connect(m_save, &QPushButton::clicked, this, &RenameSheet::save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
}

void RenameSheet::save()
{
    if (!m_store || m_saving)
        return;
    // The old notice goes first, so a stale refusal is not left under the field. A new refusal
    // arrives through noticeChanged.
    m_store->dismissNotice();
    saveAndClose(); // runs on by itself; holds the sheet weakly
}

QCoro::Task<void> RenameSheet::saveAndClose()
{
    QPointer<RenameSheet> self(this);
    // m_saving blocks a second rename, from a repeated click or Return, until this one finishes.
    m_saving = true;
    // Closes only once the name is on the disk; a refusal or a failed write keeps what was typed.
    const bool saved = co_await m_store->rename(m_contact, m_field->text());
    // The sheet may be destroyed during the await. self is then null, and nothing more is touched.
    if (!self)
        co_return;
    m_saving = false;
    // On failure the sheet stays open with the typed text. showNotice shows whatever notice the
    // store has set.
    if (saved)
        accept();
}

void RenameSheet::cancel()
{
    if (m_store)
        m_store->dismissNotice();
    reject();
}

void RenameSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through cancel() so the notice is dismissed too. Escape with a modifier falls
    // through to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    // Return goes to save() directly, under the same m_saving and store checks as the button.
    if (isPlainEnter(event)) {
        save();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RenameSheet::showNotice()
{
    // The line is emptied when there is no store or no notice.
    m_error->setMessage(m_store && m_store->notice() ? *m_store->notice() : QString());
}
