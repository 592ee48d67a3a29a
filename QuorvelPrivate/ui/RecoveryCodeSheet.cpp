/*
 * Shows a freshly made recovery code, then has the user type it back before the code goes to the
 * store. A stacked widget holds the two pages: index 0 is the code and index 1 is the
 * confirmation. isConfirming reads that index, and showState derives the buttons, the Save state
 * and the error line from it, the field's text and the store's notice. save checks the typed
 * reading and its match with the shown code, and saveAndClose awaits the store and accepts the
 * dialog only on success. recoveryCodeProblem turns a reading's problem into the shown message.
 */
#include "ui/RecoveryCodeSheet.h"

#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/PrivatePalette.h"
#include "ui/SheetStyle.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/RecoveryTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace PrivatePalette;

namespace {

// This width is unscaled. The constructor scales it, and the strut fills it minus the 22-pixel
// margins on both sides (44).
constexpr int sheetWidth = 470;

QLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so the given string is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(textFont(TextStyle::callout));
    setTextColour(label, muted);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new HeadingLabel(text, parent);
    label->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setTextColour(label, ink);
    return label;
}

} // namespace

QString recoveryCodeProblem(const RecoveryCodeReading& reading, bool typing)
{
    using Problem = RecoveryCodeReading::Problem;
    switch (reading.problem) {
    case Problem::none:
        return {};
    case Problem::empty:
        // While the user is typing, an empty or unfinished code is not an error yet; only on save
        // does it become the incomplete message. Too long, a bad character and a mistyped group
        // are reported at once.
        return typing ? QString() : recoveryText::incomplete();
    case Problem::tooShort:
        return typing ? QString() : recoveryText::incomplete();
    case Problem::tooLong:
        return recoveryText::tooLong();
    case Problem::unknownCharacter:
        // group is zero-based, and the +1 gives the number the user sees: group 0 is reported as
        // the first.
        return recoveryText::unknownCharacter(reading.group + 1);
    case Problem::mistypedGroup:
        return recoveryText::mistypedGroup(reading.group + 1);
    }
    return {};
}

RecoveryCodeSheet::RecoveryCodeSheet(PrivateStore* store, RecoveryCode code, QWidget* parent)
    : QDialog(parent), m_store(store), m_code(std::move(code))
{
    setWindowTitle(recoveryText::codeHeading());
    sheetStyle::setUp(this, scaled(sheetWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    // SetFixedSize sizes the dialog to its layout's size hint, so the sheet grows and shrinks with
    // the page shown and the error line.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* strut = new QWidget(this);
    // The strut is zero-high but fixes the content width. The negative spacing after it cancels
    // the gap the layout would otherwise insert.
    strut->setFixedSize(scaled(sheetWidth) - 44, 0);
    column->addWidget(strut);
    column->addSpacing(-column->spacing());

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);
    m_pages->addWidget(buildCodePage());
    // The order of these calls fixes the indices 0 and 1 that isConfirming and the page switches
    // rely on.
    m_pages->addWidget(buildConfirmationPage());

    m_error = errorText(QString(), this);
    column->addWidget(m_error);
    buildButtons(column);

    // A store notice, such as a failed save, appears in the error line on the confirmation page,
    // so it re-runs showState.
    if (store)
        connect(store, &PrivateStore::noticeChanged, this, &RecoveryCodeSheet::showState);
    FocusRing::install(this);
    showState();
}

// The code, once.
QWidget* RecoveryCodeSheet::buildCodePage()
{
    auto* shown = new QWidget(m_pages);
    auto* shownColumn = new QVBoxLayout(shown);
    shownColumn->setContentsMargins(0, 0, 0, 0);
    shownColumn->setSpacing(12);
    shownColumn->addWidget(heading(recoveryText::codeHeading(), shown));
    shownColumn->addWidget(paragraph(recoveryText::codeAdvice(), shown));
    m_codeLabel = new QLabel(shown);
    m_codeLabel->setObjectName(QStringLiteral("recovery-code"));
    m_codeLabel->setTextFormat(Qt::PlainText);
    // Groups on their own, so that the code is read and written group by group: four on the first
    // line, three on the second, rather than wherever the sheet's width happens to break them.
    const QStringList groups = m_code.text().split(QLatin1Char('-'));
    // The groups are split on '-'. With seven groups A-B-C-D-E-F-G, the label reads "A  B  C  D"
    // on one line and "E  F  G" on the next.
    m_codeLabel->setText(groups.mid(0, 4).join(QStringLiteral("  ")) + QLatin1Char('\n') +
                         groups.mid(4).join(QStringLiteral("  ")));
    m_codeLabel->setFont(textFont(TextStyle::title2, QFont::DemiBold, Design::monospaced));
    m_codeLabel->setAlignment(Qt::AlignCenter);
    m_codeLabel->setWordWrap(true);
    m_codeLabel->setContentsMargins(8, 14, 8, 14);
    m_codeLabel->setAccessibleName(recoveryText::codeFieldName());
    setTextColour(m_codeLabel, ink);
    makeSelectable(m_codeLabel);
    shownColumn->addWidget(m_codeLabel);
    shownColumn->addWidget(paragraph(recoveryText::codeReplaces(), shown));
    return shown;
}

// Typed back.
QWidget* RecoveryCodeSheet::buildConfirmationPage()
{
    auto* confirm = new QWidget(m_pages);
    auto* confirmColumn = new QVBoxLayout(confirm);
    confirmColumn->setContentsMargins(0, 0, 0, 0);
    confirmColumn->setSpacing(12);
    confirmColumn->addWidget(heading(recoveryText::confirmHeading(), confirm));
    confirmColumn->addWidget(paragraph(recoveryText::confirmExplanation(), confirm));
    m_field = new QLineEdit(confirm);
    m_field->setObjectName(QStringLiteral("recovery-code-confirmation"));
    m_field->setPlaceholderText(recoveryText::codePlaceholder());
    m_field->setAccessibleName(recoveryText::codeFieldName());
    m_field->setFont(textFont(TextStyle::body, QFont::Normal, Design::monospaced));
    sheetStyle::styleField(m_field);
    // Each keystroke revalidates and recomputes the Save button's state.
    connect(m_field, &QLineEdit::textChanged, this, &RecoveryCodeSheet::showState);
    confirmColumn->addWidget(m_field);
    return confirm;
}

// "Vazgeç", "Koda geri dön" (on the confirmation only), then "Yazdım, devam et" or "Kaydet".
void RecoveryCodeSheet::buildButtons(QVBoxLayout* column)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(recoveryText::cancel(), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Enter is handled in keyPressEvent, so these buttons are not made auto-default.
    cancel->setAutoDefault(false);
    makeBordered(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_continue = new QPushButton(recoveryText::wroteItDown(), this);
    m_continue->setObjectName(QStringLiteral("continue"));
    makeProminent(m_continue);
    connect(m_continue, &QPushButton::clicked, this, &RecoveryCodeSheet::showConfirmation);
    m_save = new QPushButton(recoveryText::save(), this);
    m_save->setObjectName(QStringLiteral("save"));
    makeProminent(m_save);
    connect(m_save, &QPushButton::clicked, this, &RecoveryCodeSheet::save);
    auto* back = new QPushButton(recoveryText::back(), this);
    back->setObjectName(QStringLiteral("back"));
    back->setAutoDefault(false);
    makeBordered(back);
    connect(back, &QPushButton::clicked, this, &RecoveryCodeSheet::showCode);
    // Back is shown only on the confirmation page; the code page hides it.
    connect(m_pages, &QStackedWidget::currentChanged, back,
            [this, back] { back->setVisible(isConfirming()); });
    back->setVisible(false);
    buttons->addWidget(cancel);
    buttons->addWidget(back);
    buttons->addWidget(m_continue);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
}

bool RecoveryCodeSheet::isConfirming() const
{
    return m_pages->currentIndex() == 1;
}

void RecoveryCodeSheet::showConfirmation()
{
    m_pages->setCurrentIndex(1);
    m_field->setFocus();
    showState();
}

void RecoveryCodeSheet::showCode()
{
    m_pages->setCurrentIndex(0);
    showState();
}

void RecoveryCodeSheet::save()
{
    // Enter reaches save without passing through the button, so a disabled Save (blank field or a
    // save in progress) is checked here too.
    if (!m_store || !isConfirming() || !m_save->isEnabled())
        return;
    const RecoveryCodeReading reading = readRecoveryCode(m_field->text());
    if (reading.problem != RecoveryCodeReading::Problem::none) {
        m_error->setMessage(recoveryCodeProblem(reading, false));
        return;
    }
    // When there is no problem the reading carries a code. A well-formed code that differs from
    // the generated one is refused.
    if (!(*reading.code == m_code)) {
        m_error->setMessage(recoveryText::notTheShownCode());
        return;
    }
    // Clears an earlier notice so that an old failure does not stay on the error line during this
    // save.
    m_store->dismissNotice();
    saveAndClose(); // runs on by itself; holds the sheet weakly
}

QCoro::Task<void> RecoveryCodeSheet::saveAndClose()
{
    // The sheet can be deleted while the save is awaited, and the guard then stops it from
    // touching its members.
    QPointer<RecoveryCodeSheet> self(this);
    // showState reads m_saving to disable Save, so a second Enter cannot start a second save.
    m_saving = true;
    showState();
    const bool saved = co_await m_store->saveRecoveryCode(m_code);
    if (!self)
        co_return;
    m_saving = false;
    if (saved) {
        accept();
        co_return;
    }
    // On failure the sheet stays open, and showState puts any notice the store set into the error
    // line.
    showState();
}

void RecoveryCodeSheet::keyPressEvent(QKeyEvent* event)
{
    // A plain Enter advances from the code page to the confirmation, and saves on the confirmation
    // page.
    if (isPlainEnter(event)) {
        if (isConfirming())
            save();
        else
            showConfirmation();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecoveryCodeSheet::showState()
{
    const bool confirming = isConfirming();
    m_continue->setVisible(!confirming);
    m_save->setVisible(confirming);
    // Save is enabled only with non-blank text and no save running.
    m_save->setEnabled(!m_saving && !m_field->text().trimmed().isEmpty());
    QString problem;
    if (confirming) {
        // This passes true for typing, so empty or short input stays quiet. The store's notice is
        // shown only when the typed code itself has no problem.
        problem = recoveryCodeProblem(readRecoveryCode(m_field->text()), true);
        if (problem.isEmpty() && m_store && m_store->notice())
            problem = *m_store->notice();
    }
    m_error->setMessage(problem);
}
