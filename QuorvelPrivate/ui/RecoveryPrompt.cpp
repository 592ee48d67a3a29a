/*
 * Builds the screen that takes a recovery code and hands it to the store to open the vault. The
 * constructor lays out a centred form and wires the field's edits, Return and the button.
 * recover() refuses a badly read code on the spot, then starts the coroutine recoverNow(), which
 * sets m_running, awaits PrivateStore::recover and clears the field on success. showState()
 * derives the button's state and label, whether the field is enabled, and the error text; it runs
 * on each edit, each store notice change, and before and after each attempt.
 */
#include "ui/RecoveryPrompt.h"

#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/PrivatePalette.h"
#include "ui/RecoveryCodeSheet.h"
#include "ui/SheetStyle.h"
#include "ui/ViewPieces.h"
#include "ui/texts/RecoveryTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PrivatePalette;

RecoveryPrompt::RecoveryPrompt(PrivateStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("recovery-prompt"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, surface);
    setPalette(palette);

    auto* row = new QHBoxLayout(this);
    auto* form = new QWidget(this);
    form->setMaximumWidth(size::enrolmentFormMaximumWidth + 80);
    // The stretch factors 1, 100 and 1 let the form take nearly all of the row until it reaches
    // its maximum width; after that, the two equal stretches keep it centred.
    row->addStretch(1);
    row->addWidget(form, 100);
    row->addStretch(1);

    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(40, 55, 40, 55);
    column->setSpacing(16);
    column->addWidget(brand(form));
    column->addSpacing(12);

    auto* heading = new HeadingLabel(recoveryText::promptHeading(), form);
    heading->setFont(systemFont(27, QFont::DemiBold));
    setTextColour(heading, ink);
    column->addWidget(heading);

    auto* explanation = new QLabel(form);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setText(recoveryText::promptExplanation());
    explanation->setWordWrap(true);
    explanation->setFont(textFont(TextStyle::body));
    setTextColour(explanation, muted);
    column->addWidget(explanation);

    column->addWidget(inputTitle(recoveryText::codeFieldName(), form));
    m_field = new QLineEdit(form);
    m_field->setObjectName(QStringLiteral("recovery-code"));
    m_field->setPlaceholderText(recoveryText::codePlaceholder());
    m_field->setAccessibleName(recoveryText::codeFieldName());
    m_field->setFont(textFont(TextStyle::body, QFont::Normal, Design::monospaced));
    sheetStyle::styleField(m_field);
    // Each keystroke rechecks the code, so the error line follows the typing without waiting for
    // the button.
    connect(m_field, &QLineEdit::textChanged, this, &RecoveryPrompt::showState);
    connect(m_field, &QLineEdit::returnPressed, this, &RecoveryPrompt::recover);
    column->addWidget(m_field);

    m_error = errorText(QString(), form);
    column->addWidget(m_error);

    m_button = new QPushButton(recoveryText::recover(), form);
    m_button->setObjectName(QStringLiteral("recover"));
    makeProminent(m_button, true);
    connect(m_button, &QPushButton::clicked, this, &RecoveryPrompt::recover);
    column->addWidget(m_button, 0, Qt::AlignLeft);
    column->addStretch(1);

    // The store may be null. Every later use checks m_store, which also turns null if the store is
    // deleted.
    if (store)
        connect(store, &PrivateStore::noticeChanged, this, &RecoveryPrompt::showState);
    showState();
}

void RecoveryPrompt::recover()
{
    // m_running stops a second attempt from starting while the store still works on the first.
    if (!m_store || m_running)
        return;
    const RecoveryCodeReading reading = readRecoveryCode(m_field->text());
    if (reading.problem != RecoveryCodeReading::Problem::none) {
        // Caught here, before the store spends a key derivation on it.
        m_error->setMessage(recoveryCodeProblem(reading, false));
        return;
    }
    recoverNow(); // runs on by itself; holds the screen weakly
}

QCoro::Task<void> RecoveryPrompt::recoverNow()
{
    // After the co_await the screen may be gone. self turns null then, and no member is touched.
    QPointer<RecoveryPrompt> self(this);
    // The field is read again here, so a direct call without recover() still hands the store only
    // a code that reads well.
    const RecoveryCodeReading reading = readRecoveryCode(m_field->text());
    if (!reading.code || !m_store)
        co_return;
    // The busy state is shown before the await, so the button reads "recovering" and the field is
    // locked during the store's work.
    m_running = true;
    showState();
    const bool recovered = co_await m_store->recover(*reading.code);
    if (!self)
        co_return;
    m_running = false;
    // The code leaves the screen either way: it is typed again, never kept.
    if (recovered)
        m_field->clear();
    showState();
}

void RecoveryPrompt::showState()
{
    // A field holding only spaces counts as empty and keeps the button disabled.
    m_button->setEnabled(!m_running && !m_field->text().trimmed().isEmpty());
    m_button->setText(m_running ? recoveryText::recovering() : recoveryText::recover());
    m_field->setEnabled(!m_running);
    // With typing set, an unfinished code shows nothing yet. The store's notice, such as a
    // wrong-code report, shows only when the code itself has no problem.
    QString problem = recoveryCodeProblem(readRecoveryCode(m_field->text()), true);
    if (problem.isEmpty() && m_store && m_store->notice())
        problem = *m_store->notice();
    m_error->setMessage(problem);
}
