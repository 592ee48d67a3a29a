/*
 * Builds the compose sheet and runs its send. The constructor lays out the heading, the address,
 * the editor, the error line and the buttons, then connects signals. Every edit goes into the
 * ComposeDraft, and its `changed` signal, like the store's `noticeChanged`, calls showState, which
 * enables the send button through canSend and shows the store's notice. submit marks the draft as
 * submitting, which disables sending, and starts runSend. When runSend finishes it clears that
 * mark and accepts the dialog only if the store reported the mail queued. Cancel and Escape
 * dismiss the store's notice before rejecting.
 */
#include "ui/ComposePrivateMail.h"

#include "common/MailCode.h"
#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/ContactNames.h"
#include "ui/PrivatePalette.h"
#include "ui/SheetStyle.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ComposeTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

using namespace PrivatePalette;

namespace {

// canSend requires a typed recipient code to have exactly this many user-perceived characters,
// after trimming and after group separators are removed.
constexpr int mailCodeLength = 9;

// The editor draws no background of its own: the white rounded frame around it is the face. The
// frame is as high as its minimum: the sheet takes its height from what its parts ask for, and a
// text editor on its own asks for a dozen lines.
class EditorFrame : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), minimumHeight()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(line, 1));
        painter.setBrush(white);
        // The half-pixel inset puts the 1-pixel antialiased pen inside the widget's rect, so the
        // stroke is not clipped at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::editor,
                                radius::editor);
    }
};

// Returns the label, not its holder. Callers add `label->parentWidget()` to their layout and keep
// the label to name it. The trailing stretch keeps the icon and the text at the left.
QLabel* mutedLine(const QString& symbol, const QString& text, const QFont& font, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* icon = new DecorativeIcon(holder);
    // The icon is two pixels smaller than the font's line height, so it stays inside the text
    // line: a font 17 px high gets a 15 px icon.
    icon->setSymbol(symbol, muted, QFontMetrics(font).height() - 2);
    auto* label = new QLabel(holder);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColour(label, muted);
    row->addWidget(icon);
    row->addWidget(label);
    row->addStretch(1);
    return label;
}

} // namespace

ComposePrivateMail::ComposePrivateMail(PrivateStore* store, std::optional<PrivateContact> contact,
                                       bool friendRequest, QWidget* parent)
    : QDialog(parent), m_store(store), m_contact(std::move(contact)), m_friendRequest(friendRequest),
      m_draft(new ComposeDraft(this))
{
    // The same heading serves as the window title and as the visible title.
    const QString heading = friendRequest ? composeText::requestHeading() : composeText::messageHeading();
    setWindowTitle(heading);
    sheetStyle::setUp(this, scaled(size::composeWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    // The sheet is exactly this wide; its height follows what it shows.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // The zero-height strut is the content width: the sheet width minus the 22 + 22 side margins.
    // With SetFixedSize the layout would otherwise shrink to its widest child. The negative
    // spacing cancels the 14 px gap the empty strut would add above the title.
    auto* strut = new QWidget(this);
    strut->setFixedSize(scaled(size::composeWidth) - 44, 0);
    column->addWidget(strut);
    column->addSpacing(-column->spacing());

    auto* title = new HeadingLabel(heading, this);
    title->setFont(systemFont(22, QFont::DemiBold));
    setTextColour(title, ink);
    column->addWidget(title);

    // Build order is layout order. connectSignals needs the buttons and the draft, and showState
    // must come last so the send button starts disabled for empty input.
    buildAddress(column);
    buildBody(column);
    m_error = errorText(QString(), this);
    column->addWidget(m_error);
    buildButtons(column);
    connectSignals();
    FocusRing::install(this);
    showState();
}

// The recipient (a contact's name, or a code field) and, for a message, the subject.
void ComposePrivateMail::buildAddress(QVBoxLayout* column)
{
    // With a contact there is no code field, and m_code stays null, which prefill checks. Without
    // a store, the line falls back to the fingerprint form.
    if (m_contact) {
        QLabel* recipient = mutedLine(QStringLiteral("person.crop.circle"),
                                      m_store ? ContactNames::of(*m_store).shown(*m_contact)
                                              : contactLabel(contactFingerprint(*m_contact)),
                                      textFont(TextStyle::body), this);
        recipient->setObjectName(QStringLiteral("recipient"));
        column->addWidget(recipient->parentWidget());
    } else {
        column->addWidget(inputTitle(composeText::recipientCode(), this));
        m_code = new QLineEdit(this);
        m_code->setObjectName(QStringLiteral("recipient-code"));
        m_code->setPlaceholderText(composeText::recipientCodePlaceholder());
        m_code->setAccessibleName(composeText::recipientCode());
        m_code->setFont(textFont(TextStyle::body, QFont::Normal, Design::monospaced));
        sheetStyle::styleField(m_code);
        connect(m_code, &QLineEdit::textChanged, m_draft, &ComposeDraft::setCode);
        column->addWidget(m_code);
    }

    // Friend requests have no subject: m_subject stays null and the draft's subject stays empty.
    if (!m_friendRequest) {
        column->addWidget(inputTitle(composeText::subject(), this));
        m_subject = new QLineEdit(this);
        m_subject->setObjectName(QStringLiteral("subject"));
        m_subject->setPlaceholderText(composeText::subjectPlaceholder());
        m_subject->setAccessibleName(composeText::subject());
        m_subject->setFont(textFont(TextStyle::body));
        sheetStyle::styleField(m_subject);
        connect(m_subject, &QLineEdit::textChanged, m_draft, &ComposeDraft::setSubject);
        column->addWidget(m_subject);
    }
}

void ComposePrivateMail::buildBody(QVBoxLayout* column)
{
    column->addWidget(
        inputTitle(m_friendRequest ? composeText::noteLabel() : composeText::messageLabel(), this));
    // The editor's background and viewport are transparent so the frame's white rounded face shows
    // through. The 4 px margins keep the text off the rounded border.
    auto* frame = new EditorFrame(this);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    m_body = new QPlainTextEdit(frame);
    m_body->setObjectName(QStringLiteral("body"));
    m_body->setAccessibleName(m_friendRequest ? composeText::noteEditorName()
                                              : composeText::messageEditorName());
    m_body->setFont(textFont(TextStyle::body));
    m_body->setFrameShape(QFrame::NoFrame);
    // Tab moves focus to the next control instead of typing a tab character.
    m_body->setTabChangesFocus(true);
    m_body->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(css(ink)));
    m_body->viewport()->setAutoFillBackground(false);
    frameLayout->addWidget(m_body);
    frame->setObjectName(QStringLiteral("body-frame"));
    // The frame's sizeHint returns this minimum, so it alone sets the editor's height in the
    // fixed-size sheet.
    frame->setMinimumHeight(scaled(m_friendRequest ? size::requestEditorHeight : size::messageEditorHeight));
    connect(m_body, &QPlainTextEdit::textChanged, this,
            [this] { m_draft->setBodyText(m_body->toPlainText()); });
    column->addWidget(frame);
}

void ComposePrivateMail::buildButtons(QVBoxLayout* column)
{
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(9);
    QLabel* encrypted =
        mutedLine(QStringLiteral("lock"), composeText::encrypted(), textFont(TextStyle::caption), this);
    bottom->addWidget(encrypted->parentWidget());
    bottom->addStretch(1);
    m_cancel = new QPushButton(composeText::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Auto-default is off on both buttons, so a focused button never becomes the dialog's default.
    // Plain Return therefore never sends or cancels; sending is bound to Ctrl+Return.
    m_cancel->setAutoDefault(false);
    makeBordered(m_cancel);
    m_send = new QPushButton(m_friendRequest ? composeText::sendRequest() : composeText::send(), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setAutoDefault(false);
    // The tooltip shows the shortcut in the platform's own notation.
    m_send->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText));
    makeProminent(m_send);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_send);
    column->addLayout(bottom);
}

void ComposePrivateMail::connectSignals()
{
    connect(m_cancel, &QPushButton::clicked, this, &ComposePrivateMail::cancel);
    connect(m_send, &QPushButton::clicked, this, &ComposePrivateMail::submit);
    // Ctrl+Return sends from anywhere in the sheet, the editor included.
    for (QKeySequence key :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_send->isEnabled())
                submit();
        });
    }

    connect(m_draft, &ComposeDraft::changed, this, &ComposePrivateMail::showState);
    if (m_store)
        connect(m_store, &PrivateStore::noticeChanged, this, &ComposePrivateMail::showState);
}

// For example, "123 456 789" pasted with its group spaces becomes nine digits and passes, while
// "12345678" fails.
bool ComposePrivateMail::canSend() const
{
    // While a send runs, nothing can be sent, so one draft cannot be sent twice.
    if (m_draft->isSubmitting())
        return false;
    // A code copied in its printed groups counts by its digits; the store removes the separators too.
    if (!m_contact &&
        graphemeCount(mailCode::withoutGroupSeparators(m_draft->code().trimmed())) != mailCodeLength)
        return false;
    // A friend request needs only its recipient; the note may be empty.
    if (m_friendRequest)
        return true;
    // A message needs a subject or a body that is not blank; whitespace alone does not count.
    return !m_draft->subject().trimmed().isEmpty() || !m_draft->bodyText().trimmed().isEmpty();
}

void ComposePrivateMail::submit()
{
    // The old notice is dismissed first, so the error line clears before the new attempt.
    // setSubmitting(true) fires `changed`, and showState then disables the send button. The texts
    // go to the store untrimmed, as typed.
    if (!canSend() || !m_store)
        return;
    m_store->dismissNotice();
    m_draft->setSubmitting(true);
    runSend(m_draft->code(), m_draft->subject(), m_draft->bodyText());
}

QCoro::Task<void> ComposePrivateMail::runSend(QString code, QString subject, QString body)
{
    // The dialog can be destroyed while the send is suspended. The store, contact and mode are
    // therefore copied into the coroutine frame, and only `self` is checked before members are
    // touched again. The by-value parameters are copied into the frame for the same reason.
    QPointer<ComposePrivateMail> self(this);
    QPointer<PrivateStore> store = m_store;
    const std::optional<PrivateContact> contact = m_contact;
    const bool friendRequest = m_friendRequest;
    bool queued = false;
    try {
        if (contact)
            queued = co_await store->send(*contact, subject, body);
        else
            queued = co_await store->send(code, subject, body, friendRequest);
    } catch (...) {
        // Any exception counts as not queued, so the sheet stays open with its input.
        queued = false; // the store reports its refusals through its notice
    }
    // The user may have closed the sheet meanwhile: then the window is left as it is.
    if (!self)
        co_return;
    // Clearing the mark re-enables the send button through showState. On failure the sheet stays
    // open and shows whatever notice the store set.
    self->m_draft->setSubmitting(false);
    if (queued)
        self->accept();
}

// setText emits textChanged, so the draft is updated exactly as if the user had typed. Each field
// is set only if it exists for this kind of sheet.
void ComposePrivateMail::prefill(const QString& code, const QString& subject)
{
    if (m_code)
        m_code->setText(code);
    if (m_subject)
        m_subject->setText(subject);
    m_body->setFocus();
}

void ComposePrivateMail::cancel()
{
    if (m_store)
        m_store->dismissNotice();
    reject();
}

void ComposePrivateMail::keyPressEvent(QKeyEvent* event)
{
    // Escape without modifiers goes through cancel, so the notice is dismissed too; QDialog's own
    // Escape handling would only reject. Every other key goes to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ComposePrivateMail::showState()
{
    m_send->setEnabled(canSend());
    // The notice is optional: with no store, or no notice, the error line is cleared.
    m_error->setMessage(m_store && m_store->notice() ? *m_store->notice() : QString());
}
