/*
 * Builds the enrolment screen as a fixed-width navy panel beside a scrolling area with a centred
 * form, and keeps that form in step with a PrivateStore. The constructor builds both panels, wires
 * the buttons and fields, then calls showStore once so the first frame already reflects the store.
 * Each of the three fields is bound both ways to a store text. showStore runs again whenever the
 * code input, the busy state or the notice changes. The endpoint group's visibility, the error
 * line, the progress indicator, the button text and whether the button is enabled all come from
 * the store alone.
 */
#include "ui/EnrolmentScreen.h"

#include "common/MailCode.h"
#include "store/PrivateStore.h"
#include "ui/Accessibility.h"
#include "ui/PrivatePalette.h"
#include "ui/ProgressIndicator.h"
#include "ui/SheetStyle.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/EnrolmentTexts.h"
#include "ui/texts/RecoveryTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace PrivatePalette;

namespace {

// The number of graphemes the code must have, once group separators are dropped, before the
// activate button is enabled.
constexpr int enrolmentCodeLength = 12;

// A plain widget that fills its whole rectangle with navy on every paint, used as the background
// of the left panel.
class NavyPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), navy); }
};

// Makes a line edit with the given placeholder and font, parented to `parent` and given the field
// look by sheetStyle.
QLineEdit* field(const QString& placeholder, const QFont& font, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setFont(font);
    sheetStyle::styleField(edit);
    return edit;
}

// Keeps a field and a store text in step without moving the cursor while the user types.
void bind(QLineEdit* edit, PrivateStore* store, const QString& (PrivateStore::*get)() const,
          void (PrivateStore::*set)(const QString&), void (PrivateStore::*changed)())
{
    // The store's current text is shown first, so the field starts filled before any change signal
    // arrives.
    edit->setText((store->*get)());
    // Only textEdited writes into the store: it fires for the user's typing but not for setText,
    // so the store's own updates below never echo back into it.
    QObject::connect(edit, &QLineEdit::textEdited, store,
                     [store, set](const QString& text) { (store->*set)(text); });
    QObject::connect(store, changed, edit, [edit, store, get] {
        // The store's change signal also arrives after the user's own keystroke; skipping setText
        // when the texts already match keeps the cursor in place, since setText would move it to
        // the end.
        if (edit->text() != (store->*get)())
            edit->setText((store->*get)());
    });
}

} // namespace

EnrolmentScreen::EnrolmentScreen(PrivateStore* store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("enrolment"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Both panels are built before connectFields, which needs the fields and buttons they create;
    // showStore comes last because it reads those widgets.
    QWidget* panel = buildPanel();
    QWidget* scroll = buildFormArea();
    row->addWidget(panel);
    // Stretch 1 gives all extra width to the form area, while the panel keeps its fixed width.
    row->addWidget(scroll, 1);
    connectFields(store);
    showStore();
}

// The left panel: the mark at the top, the promise in the middle.
QWidget* EnrolmentScreen::buildPanel()
{
    auto* panel = new NavyPanel(this);
    // The panel's width does not follow the window; only the form area grows or shrinks.
    panel->setFixedWidth(scaled(size::enrolmentPanelWidth));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(32, 32, 32, 32);
    panelColumn->setSpacing(20);
    panelColumn->addWidget(brand(panel));
    panelColumn->addStretch(1);
    auto* promise = new QLabel(panel);
    promise->setTextFormat(Qt::PlainText);
    promise->setText(enrolmentText::promise());
    promise->setWordWrap(true);
    promise->setFont(textFont(TextStyle::callout));
    setTextColour(promise, sideText);
    panelColumn->addWidget(promise);
    panelColumn->addStretch(1);
    return panel;
}

// The right panel: the form, centred in a scrolling area.
QWidget* EnrolmentScreen::buildFormArea()
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* canvas = new QWidget(scroll);
    // The canvas paints its own surface-coloured background, so the space around the centred form
    // takes the surface colour too.
    canvas->setAutoFillBackground(true);
    QPalette canvasPalette = canvas->palette();
    canvasPalette.setColor(QPalette::Window, surface);
    canvas->setPalette(canvasPalette);
    auto* canvasRow = new QHBoxLayout(canvas);
    canvasRow->setContentsMargins(0, 0, 0, 0);
    auto* form = new QWidget(canvas);
    form->setObjectName(QStringLiteral("enrolment-form"));
    // The form's contents may reach the scaled maximum width; the 80 adds room for the 40 left and
    // 40 right margins set on its column below.
    form->setMaximumWidth(scaled(size::enrolmentFormMaximumWidth) + 80);
    canvasRow->addStretch(1);
    // With stretch 100 against 1 and 1, the form takes nearly all the width up to its maximum; the
    // two outer stretches then share what is left equally, which centres it.
    canvasRow->addWidget(form, 100);
    canvasRow->addStretch(1);
    scroll->setWidget(canvas);

    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(40, 55, 40, 55);
    column->setSpacing(18);

    auto* heading = new HeadingLabel(enrolmentText::heading(), form);
    heading->setFont(systemFont(27, QFont::DemiBold));
    setTextColour(heading, ink);
    column->addWidget(heading);

    auto* explanation = new QLabel(form);
    explanation->setTextFormat(Qt::PlainText);
    explanation->setText(enrolmentText::explanation());
    explanation->setWordWrap(true);
    explanation->setFont(textFont(TextStyle::body));
    setTextColour(explanation, muted);
    column->addWidget(explanation);

    buildFields(form, column);
    buildButtons(form, column);
    column->addStretch(1);
    return scroll;
}

void EnrolmentScreen::buildFields(QWidget* form, QVBoxLayout* column)
{
    // The endpoint and issuer key fields sit in one group with their titles, so showStore can hide
    // all four together when the store needs no endpoint.
    m_endpointGroup = new QWidget(form);
    auto* endpointColumn = new QVBoxLayout(m_endpointGroup);
    endpointColumn->setContentsMargins(0, 0, 0, 0);
    endpointColumn->setSpacing(11);
    m_endpoint = field(enrolmentText::endpointPlaceholder(), textFont(TextStyle::body), m_endpointGroup);
    m_endpoint->setObjectName(QStringLiteral("activation-endpoint"));
    m_endpoint->setAccessibleName(enrolmentText::endpoint());
    m_issuerKey = field(enrolmentText::issuerKeyPlaceholder(),
                        textFont(TextStyle::caption, QFont::Normal, Design::monospaced), m_endpointGroup);
    m_issuerKey->setObjectName(QStringLiteral("issuer-key"));
    m_issuerKey->setAccessibleName(enrolmentText::issuerKey());
    endpointColumn->addWidget(inputTitle(enrolmentText::endpoint(), m_endpointGroup));
    endpointColumn->addWidget(m_endpoint);
    endpointColumn->addWidget(inputTitle(enrolmentText::issuerKey(), m_endpointGroup));
    endpointColumn->addWidget(m_issuerKey);
    column->addWidget(m_endpointGroup);

    auto* codeGroup = new QWidget(form);
    auto* codeColumn = new QVBoxLayout(codeGroup);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(6);
    m_code = field(enrolmentText::codePlaceholder(),
                   textFont(TextStyle::body, QFont::Normal, Design::monospaced), codeGroup);
    m_code->setObjectName(QStringLiteral("activation-code"));
    m_code->setAccessibleName(enrolmentText::code());
    // The code is hidden as it is typed; its length still counts through the store's input text.
    m_code->setEchoMode(QLineEdit::Password);
    codeColumn->addWidget(inputTitle(enrolmentText::code(), codeGroup));
    codeColumn->addWidget(m_code);
    column->addWidget(codeGroup);

    // The line starts empty; showStore fills it from the store's notice, or empties it when there
    // is none.
    m_error = errorText(QString(), form);
    column->addWidget(m_error);
}

void EnrolmentScreen::buildButtons(QWidget* form, QVBoxLayout* column)
{
    // The default button: its face is a row of an optional progress indicator and the text.
    m_button = new QPushButton(form);
    m_button->setObjectName(QStringLiteral("activate"));
    makeProminent(m_button, true);
    // The button gets its own layout and no text of its own, so its face is the progress indicator
    // and the label laid out inside it.
    auto* face = new QHBoxLayout(m_button);
    face->setContentsMargins(10 + 6, 0, 10 + 6, 0);
    face->setSpacing(9);
    m_progress = new ProgressIndicator(13, white, m_button);
    m_buttonText = new QLabel(m_button);
    m_buttonText->setTextFormat(Qt::PlainText);
    m_buttonText->setFont(systemFont(14, QFont::Medium));
    // The indicator and label both pass mouse events through, so a click anywhere on the face
    // reaches the button underneath.
    m_buttonText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColour(m_buttonText, white);
    face->addWidget(m_progress);
    face->addWidget(m_buttonText);
    // AlignLeft keeps the button at its own width instead of stretching it across the column.
    column->addWidget(m_button, 0, Qt::AlignLeft);
    m_restore = new QPushButton(recoveryText::restoreAction(), form);
    m_restore->setObjectName(QStringLiteral("restore-from-move-file"));
    // Not auto-default, so this button never becomes the default that Return presses; Return stays
    // with activate.
    m_restore->setAutoDefault(false);
    makeBordered(m_restore);
    column->addWidget(m_restore, 0, Qt::AlignLeft);
}

void EnrolmentScreen::connectFields(PrivateStore* store)
{
    connect(m_button, &QPushButton::clicked, this, &EnrolmentScreen::activate);
    connect(m_restore, &QPushButton::clicked, this, &EnrolmentScreen::restoreRequested);
    // Return is the screen's default action, whichever field has the focus.
    for (QLineEdit* edit : {m_endpoint, m_issuerKey, m_code})
        connect(edit, &QLineEdit::returnPressed, this, &EnrolmentScreen::activate);

    // Each field pairs with a getter, a setter and a change signal of the same store text.
    bind(m_endpoint, store, &PrivateStore::activationEndpoint, &PrivateStore::setActivationEndpoint,
         &PrivateStore::activationEndpointChanged);
    bind(m_issuerKey, store, &PrivateStore::issuerKeyInput, &PrivateStore::setIssuerKeyInput,
         &PrivateStore::issuerKeyInputChanged);
    bind(m_code, store, &PrivateStore::activationInput, &PrivateStore::setActivationInput,
         &PrivateStore::activationInputChanged);
    // A change of the code input re-checks whether the button may be enabled as the user types;
    // busy and notice changes refresh the indicator, button text and error line.
    for (auto signal :
         {&PrivateStore::activationInputChanged, &PrivateStore::isBusyChanged, &PrivateStore::noticeChanged})
        connect(store, signal, this, &EnrolmentScreen::showStore);
}

void EnrolmentScreen::activate()
{
    // Return in any field reaches here even while the button is disabled, so the button's enabled
    // state is the one gate: nothing is sent while busy or before the code has twelve graphemes.
    // m_store is a QPointer, so a destroyed store is skipped.
    if (m_store && m_button->isEnabled())
        m_store->activate();
}

void EnrolmentScreen::showStore()
{
    // The QPointer is null once the store has been destroyed, and then nothing is refreshed.
    if (!m_store)
        return;
    const bool busy = m_store->isBusy();
    m_endpointGroup->setVisible(m_store->needsActivationEndpoint());
    m_error->setMessage(m_store->notice().value_or(QString()));
    m_progress->setVisible(busy);
    m_buttonText->setText(busy ? enrolmentText::activating() : enrolmentText::activate());
    // The accessible name follows the visible face text, since the button has no text of its own.
    m_button->setAccessibleName(m_buttonText->text());
    // A code typed in its printed groups ("1234 5678 9012") counts by its digits, as the store
    // counts it; anything else counts as typed, spaces included.
    m_button->setEnabled(!busy && graphemeCount(mailCode::withoutGroupSeparators(
                                      m_store->activationInput())) == enrolmentCodeLength);
    // The face's size hint changes when the label switches between the activate and activating
    // texts and the indicator appears or hides, so the minimum width is set again on every refresh
    // to keep the face from being clipped.
    m_button->setMinimumWidth(m_button->layout()->sizeHint().width());
}
