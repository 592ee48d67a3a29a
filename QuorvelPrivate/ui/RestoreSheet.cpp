/*
 * Builds the restore dialog: a move file picked through a file dialog, a recovery code and a
 * warning, handed together to PrivateStore::restoreMoveFile. restore() refuses while a restore
 * runs or while the button is disabled, and reports a badly read code on the spot. Otherwise it
 * starts restoreAndClose(), which sets m_running, awaits the store and accepts the dialog only on
 * success. showState() recomputes the file label, the button's state and label, and the error
 * text. It runs on each code edit, each file choice, each store notice change and around each
 * attempt.
 */
#include "ui/RestoreSheet.h"

#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/PrivatePalette.h"
#include "ui/RecoveryCodeSheet.h"
#include "ui/SheetStyle.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/RecoveryTexts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PrivatePalette;

namespace {
// Logical pixels. Both the sheet and the strut pass it through scaled().
constexpr int sheetWidth = 470;
}

RestoreSheet::RestoreSheet(PrivateStore* store, QWidget* parent) : QDialog(parent), m_store(store)
{
    setWindowTitle(recoveryText::restoreHeading());
    sheetStyle::setUp(this, scaled(sheetWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The strut's width is the sheet's width minus the two 22-pixel margins; for example, 470 with
    // no scaling leaves 426. The negative spacing cancels the gap the strut would add.
    auto* strut = new QWidget(this);
    strut->setFixedSize(scaled(sheetWidth) - 44, 0);
    column->addWidget(strut);
    column->addSpacing(-column->spacing());

    buildIntroduction(column);
    buildFileRow(column);
    buildCodeField(column);
    m_error = errorText(QString(), this);
    column->addWidget(m_error);
    buildButtons(column);

    // The store may be null. restore() and showState() both check m_store.
    if (store)
        connect(store, &PrivateStore::noticeChanged, this, &RestoreSheet::showState);
    FocusRing::install(this);
    showState();
}

void RestoreSheet::buildIntroduction(QVBoxLayout* column)
{
    auto* heading = new HeadingLabel(recoveryText::restoreHeading(), this);
    heading->setFont(textFont(TextStyle::title2, QFont::DemiBold));
    setTextColour(heading, ink);
    column->addWidget(heading);

    auto* explanation = new QLabel(this);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setText(recoveryText::restoreExplanation());
    explanation->setWordWrap(true);
    explanation->setFont(textFont(TextStyle::callout));
    setTextColour(explanation, muted);
    column->addWidget(explanation);
}

void RestoreSheet::buildFileRow(QVBoxLayout* column)
{
    auto* fileRow = new QHBoxLayout;
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("move-file"));
    m_fileLabel->setTextFormat(Qt::PlainText);
    m_fileLabel->setFont(textFont(TextStyle::callout));
    setTextColour(m_fileLabel, ink);
    auto* choose = new QPushButton(recoveryText::chooseFile(), this);
    choose->setObjectName(QStringLiteral("choose-file"));
    choose->setAutoDefault(false);
    makeBordered(choose);
    // An empty path means the file dialog was cancelled, so the file already chosen stays.
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, recoveryText::openDialogTitle(), QString(),
                                                          recoveryText::moveFileFilter());
        if (!path.isEmpty())
            setFile(path);
    });
    fileRow->addWidget(m_fileLabel, 1);
    fileRow->addWidget(choose);
    column->addLayout(fileRow);
}

// The recovery code, and the warning under it.
void RestoreSheet::buildCodeField(QVBoxLayout* column)
{
    column->addWidget(inputTitle(recoveryText::codeFieldName(), this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("recovery-code"));
    m_field->setPlaceholderText(recoveryText::codePlaceholder());
    m_field->setAccessibleName(recoveryText::codeFieldName());
    m_field->setFont(textFont(TextStyle::body, QFont::Normal, Design::monospaced));
    sheetStyle::styleField(m_field);
    // Each edit rechecks the code and updates whether the button is enabled.
    connect(m_field, &QLineEdit::textChanged, this, &RestoreSheet::showState);
    column->addWidget(m_field);

    auto* warning = new QLabel(this);
    warning->setObjectName(QStringLiteral("old-computer-warning"));
    warning->setTextFormat(Qt::PlainText);
    warning->setText(recoveryText::restoreWarning());
    warning->setWordWrap(true);
    warning->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setTextColour(warning, ink);
    column->addWidget(warning);
}

void RestoreSheet::buildButtons(QVBoxLayout* column)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(recoveryText::cancel(), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Only Restore is the default button, so Return never lands on Cancel.
    cancel->setAutoDefault(false);
    makeBordered(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The store's notice is dismissed before the sheet closes, so a refusal does not stay
        // shown.
        if (m_store)
            m_store->dismissNotice();
        reject();
    });
    m_restore = new QPushButton(recoveryText::restore(), this);
    m_restore->setObjectName(QStringLiteral("restore"));
    m_restore->setDefault(true);
    makeProminent(m_restore);
    connect(m_restore, &QPushButton::clicked, this, &RestoreSheet::restore);
    buttons->addWidget(cancel);
    buttons->addWidget(m_restore);
    column->addLayout(buttons);
}

// The path is not checked here; the store checks the file when restoring. showState() updates the
// label and the button.
void RestoreSheet::setFile(const QString& path)
{
    m_file = path;
    showState();
}

void RestoreSheet::restore()
{
    // Checking whether the button is enabled makes Return, which comes here through keyPressEvent,
    // need the same things as the button: no restore running, a chosen file and a code that is not
    // blank.
    if (!m_store || m_running || !m_restore->isEnabled())
        return;
    // A code that reads badly is reported here, before the store opens the file.
    const RecoveryCodeReading reading = readRecoveryCode(m_field->text());
    if (reading.problem != RecoveryCodeReading::Problem::none) {
        m_error->setMessage(recoveryCodeProblem(reading, false));
        return;
    }
    restoreAndClose(); // runs on by itself; holds the sheet weakly
}

QCoro::Task<void> RestoreSheet::restoreAndClose()
{
    // After the await the sheet may be gone. self turns null then, and no member is touched.
    QPointer<RestoreSheet> self(this);
    // The field is read again, so a direct call still passes the store only a code that reads
    // well.
    const RecoveryCodeReading reading = readRecoveryCode(m_field->text());
    if (!reading.code || !m_store)
        co_return;
    // The busy state is shown before the await, so the button is disabled and reads "restoring"
    // while the store works.
    m_running = true;
    showState();
    const bool restored = co_await m_store->restoreMoveFile(m_file, *reading.code);
    if (!self)
        co_return;
    m_running = false;
    // On success the dialog closes at once. No state update is needed for a sheet that is leaving.
    if (restored) {
        accept();
        co_return;
    }
    // On failure the button is enabled again, and the store's notice, if there is one, appears on
    // the error line.
    showState();
}

void RestoreSheet::keyPressEvent(QKeyEvent* event)
{
    // Enter goes through restore(), which applies the button's own conditions.
    if (isPlainEnter(event)) {
        restore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RestoreSheet::showState()
{
    // The label shows only the file's name, not its folder; a path ending in old.move shows
    // "old.move".
    m_fileLabel->setText(m_file.isEmpty() ? recoveryText::noFileChosen() : QFileInfo(m_file).fileName());
    // The button needs no restore to be running, a chosen file and a code that is not blank; a
    // field holding only spaces counts as blank.
    m_restore->setEnabled(!m_running && !m_file.isEmpty() && !m_field->text().trimmed().isEmpty());
    m_restore->setText(m_running ? recoveryText::restoring() : recoveryText::restore());
    // With typing set, an unfinished code shows nothing yet. The store's notice shows only when
    // the code itself has no problem.
    QString problem = recoveryCodeProblem(readRecoveryCode(m_field->text()), true);
    if (problem.isEmpty() && m_store && m_store->notice())
        problem = *m_store->notice();
    m_error->setMessage(problem);
}
