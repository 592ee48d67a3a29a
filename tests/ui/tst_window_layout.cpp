// How the window is laid out and reached from the keyboard: the design's measurements at the
// desktop's usual font, a window that holds its text at 1.5× and 2× the font, and a focus ring
// that follows Tab in reading order.
#include "WindowFixture.h"

#include "ui/CodeBox.h"
#include "ui/ComposePrivateMail.h"
#include "ui/DetailColumn.h"
#include "ui/ElidedLabel.h"
#include "ui/ListColumn.h"
#include "ui/MailListModel.h"
#include "ui/MailToolbar.h"
#include "ui/NavigationItem.h"
#include "ui/PrivatePalette.h"
#include "ui/PrivateViewState.h"
#include "ui/ProgressIndicator.h"
#include "ui/Sidebar.h"
#include "ui/VerifyPrivateContact.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace test;
using namespace Qt::Literals::StringLiterals;

namespace {

PrivateState filledState()
{
    PrivateState state = enrolledState();
    state.inbox = {receivedMail(u"Toplantı notları"_s, u"Yarınki toplantı için notlar."_s),
                   receivedRequest(PrivateRequestStatus::pending, u"Selam"_s),
                   receivedMail(u"Fatura"_s, QString())};
    state.sent = {sentMail(u"Hafta sonu planı"_s, u"Cumartesi çıkıyoruz."_s, false)};
    state.contacts = {contact('c', false), contact('d', true)};
    return state;
}

// The application's font at `scale` times the design's size, for one test; the old one comes back
// at the end of the scope.
class DesktopFont
{
public:
    explicit DesktopFont(double scale) : m_saved(QApplication::font())
    {
        QFont font = m_saved;
        font.setPointSizeF(PrivatePalette::designPointSize * scale);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(m_saved); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

private:
    QFont m_saved;
};

QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

bool showsText(const QLabel* label)
{
    return label->isVisible() && !label->text().isEmpty() && !label->text().trimmed().isEmpty();
}

// The room a one-line label's text takes, measured as the label measures it.
QRect textBox(const QLabel* label)
{
    return QFontMetrics(label->font()).boundingRect(QRect(0, 0, 100000, 100000), 0, label->text());
}

// A one-line label whose text does not fit its box: cut off at the end or at the bottom. Labels
// that wrap, and those made to cut their text short with an ellipsis, are left out.
QString clippedLabel(QWidget* root)
{
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!showsText(label) || label->wordWrap() || qobject_cast<ElidedLabel*>(label))
            continue;
        const QRect contents = label->contentsRect();
        const QRect needed = textBox(label);
        if (contents.width() < needed.width() || contents.height() < needed.height())
            return label->text() + u" ("_s + label->objectName() + u" in "_s +
                   label->parentWidget()->objectName() + u") in "_s + QString::number(contents.width()) +
                   u"×"_s + QString::number(contents.height());
    }
    return {};
}

// Two texts drawn over each other: visible labels under `root` whose boxes intersect, neither
// inside the other.
QString overlappingLabels(QWidget* root)
{
    QList<QLabel*> labels;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (showsText(label) && !label->visibleRegion().isEmpty())
            labels << label;
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        for (qsizetype j = i + 1; j < labels.size(); ++j) {
            QLabel* a = labels.at(i);
            QLabel* b = labels.at(j);
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (inWindow(a).intersects(inWindow(b)))
                return a->text() + u" over "_s + b->text();
        }
    }
    return {};
}

QLabel* navigationTitle(NavigationItem* item)
{
    for (QLabel* label : item->findChildren<QLabel*>()) {
        if (label->text() == item->text())
            return label;
    }
    return nullptr;
}

// Which part of the mailbox holds `widget`, in reading order.
int region(PrivateView* view, QWidget* widget)
{
    const QList<QWidget*> parts = {view->sidebar(), view->toolbar(), view->listing(), view->inspector()};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts.at(i) == widget || parts.at(i)->isAncestorOf(widget))
            return int(i);
    }
    return -1;
}

} // namespace

class TestWindowLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<OpenWindow> m_open;

    PrivateView* view() const { return m_open->view(); }

    int measure(const QString& what)
    {
        Sidebar* sidebar = view()->sidebar();
        if (what == u"sidebar width")
            return sidebar->width();
        if (what == u"sidebar padding left")
            return sidebar->layout()->contentsMargins().left();
        if (what == u"sidebar padding top")
            return sidebar->layout()->contentsMargins().top();
        if (what == u"compose button height")
            return sidebar->composeButton()->height();
        if (what == u"navigation item height")
            return sidebar->item(MailSection::inbox)->height();
        if (what == u"navigation item padding")
            return sidebar->item(MailSection::inbox)->layout()->contentsMargins().left();
        if (what == u"navigation item spacing")
            return sidebar->item(MailSection::inbox)->layout()->spacing();
        if (what == u"code box padding")
            return sidebar->codeBox()->layout()->contentsMargins().left();
        if (what == u"code box spacing")
            return sidebar->codeBox()->layout()->spacing();
        if (what == u"copy button width")
            return sidebar->codeBox()->copyButton()->width();
        if (what == u"toolbar height")
            return view()->toolbar()->height();
        if (what == u"toolbar padding")
            return view()->toolbar()->layout()->contentsMargins().left();
        if (what == u"toolbar spacing")
            return view()->toolbar()->layout()->spacing();
        if (what == u"list column at most")
            return view()->listing()->maximumWidth();
        if (what == u"list column at least")
            return view()->listing()->minimumWidth();
        if (what == u"window width")
            return view()->window()->width();
        if (what == u"window height")
            return view()->window()->height();
        auto sheetPart = [&](bool request, const char* part) -> int {
            view()->openCompose(std::nullopt, request);
            auto* sheet = qobject_cast<ComposePrivateMail*>(view()->sheetWidget());
            if (!sheet)
                return -1;
            QApplication::processEvents();
            if (qstrcmp(part, "width") == 0)
                return sheet->width();
            if (qstrcmp(part, "padding") == 0)
                return sheet->layout()->contentsMargins().left();
            if (qstrcmp(part, "spacing") == 0)
                return sheet->layout()->spacing();
            return sheet->findChild<QWidget*>(u"body-frame"_s)->height();
        };
        if (what == u"compose sheet width")
            return sheetPart(false, "width");
        if (what == u"compose sheet padding")
            return sheetPart(false, "padding");
        if (what == u"compose sheet spacing")
            return sheetPart(false, "spacing");
        if (what == u"message editor height")
            return sheetPart(false, "editor");
        if (what == u"friend request editor height")
            return sheetPart(true, "editor");
        if (what == u"verification sheet width") {
            view()->openVerify(m_open->store->contacts().first());
            QApplication::processEvents();
            return view()->sheetWidget() ? view()->sheetWidget()->width() : -1;
        }
        return -1;
    }

private Q_SLOTS:
    void init() { m_open = openWindow(VaultContent::document, filledState()); }
    void cleanup() { m_open.reset(); }

    // The numbers a person sees at the desktop's usual font size. The sheet heights are those of
    // the editor: a sheet taller than asked for pushed its buttons down.
    void designMeasurements_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("expected");
        // The sidebar widens when a font draws "Arkadaşlık istekleri" wider than the design's.
        QTest::addColumn<bool>("atLeast");
        QTest::newRow("sidebar width") << u"sidebar width"_s << 218 << true;
        QTest::newRow("window width") << u"window width"_s << 1140 << false;
        QTest::newRow("window height") << u"window height"_s << 740 << false;
        QTest::newRow("sidebar padding left") << u"sidebar padding left"_s << 16 << false;
        QTest::newRow("sidebar padding top") << u"sidebar padding top"_s << 22 << false;
        QTest::newRow("compose button height") << u"compose button height"_s << 39 << false;
        QTest::newRow("navigation item height") << u"navigation item height"_s << 37 << false;
        QTest::newRow("navigation item padding") << u"navigation item padding"_s << 11 << false;
        QTest::newRow("navigation item spacing") << u"navigation item spacing"_s << 9 << false;
        QTest::newRow("code box padding") << u"code box padding"_s << 11 << false;
        QTest::newRow("code box spacing") << u"code box spacing"_s << 7 << false;
        QTest::newRow("copy button width") << u"copy button width"_s << 24 << false;
        QTest::newRow("toolbar height") << u"toolbar height"_s << 57 << false;
        QTest::newRow("toolbar padding") << u"toolbar padding"_s << 19 << false;
        QTest::newRow("toolbar spacing") << u"toolbar spacing"_s << 13 << false;
        QTest::newRow("list column at least") << u"list column at least"_s << 220 << false;
        QTest::newRow("list column at most") << u"list column at most"_s << 330 << false;
        QTest::newRow("compose sheet width") << u"compose sheet width"_s << 465 << false;
        QTest::newRow("compose sheet padding") << u"compose sheet padding"_s << 22 << false;
        QTest::newRow("compose sheet spacing") << u"compose sheet spacing"_s << 14 << false;
        QTest::newRow("message editor height") << u"message editor height"_s << 155 << false;
        QTest::newRow("friend request editor height") << u"friend request editor height"_s << 105 << false;
        QTest::newRow("verification sheet width") << u"verification sheet width"_s << 410 << false;
    }
    void designMeasurements()
    {
        QFETCH(QString, what);
        QFETCH(int, expected);
        QFETCH(bool, atLeast);
        QCOMPARE(PrivatePalette::fontScale(), 1.0);
        if (atLeast)
            QVERIFY2(measure(what) >= expected, qPrintable(QString::number(measure(what))));
        else
            QCOMPARE(measure(what), expected);
    }

    // Every section title shows whole, "Arkadaşlık istekleri" with its badge included.
    void sidebarTitlesAreNotCutShort()
    {
        view()->sidebar()->setPendingRequests(128);
        QApplication::processEvents();
        for (MailSection section : mailSection::all()) {
            QLabel* title = navigationTitle(view()->sidebar()->item(section));
            QVERIFY(title);
            QVERIFY2(textBox(title).width() <= title->contentsRect().width(), qPrintable(title->text()));
        }
        QCOMPARE(clippedLabel(view()->sidebar()), QString());
    }

    // Fonts follow the desktop; the layout makes room instead of cutting or stacking text.
    void layoutHoldsAtLargerFonts_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.5×") << 1.5;
        QTest::newRow("2×") << 2.0;
    }
    void layoutHoldsAtLargerFonts()
    {
        QFETCH(double, scale);
        m_open.reset();
        const int designBody =
            QFontInfo(PrivatePalette::textFont(PrivatePalette::TextStyle::body)).pixelSize();
        DesktopFont font(scale);
        m_open = openWindow(VaultContent::document, filledState());
        QCOMPARE(PrivatePalette::fontScale(), scale);
        const int body = QFontInfo(PrivatePalette::textFont(PrivatePalette::TextStyle::body)).pixelSize();
        QVERIFY2(qAbs(body - designBody * scale) <= 1, qPrintable(QString::number(body)));

        view()->sidebar()->setPendingRequests(12);
        for (MailSection section :
             {MailSection::inbox, MailSection::sent, MailSection::requests, MailSection::contacts}) {
            view()->selectSection(section);
            if (section == MailSection::contacts)
                view()->page()->setSelectedContactID(m_open->store->contacts().first().id());
            else if (!view()->listing()->mailModel()->rowCount())
                continue;
            else
                view()->page()->setSelectedMailID(
                    view()->listing()->mailModel()->index(0, 0).data(MailListModel::IdRole).toUuid());
            QApplication::processEvents();
            QCOMPARE(clippedLabel(view()->mailbox()), QString());
            QCOMPARE(overlappingLabels(view()->mailbox()), QString());
        }
        for (bool request : {false, true}) {
            view()->openCompose(std::nullopt, request);
            QWidget* sheet = view()->sheetWidget();
            QVERIFY(sheet);
            QApplication::processEvents();
            QCOMPARE(clippedLabel(sheet), QString());
            QCOMPARE(overlappingLabels(sheet), QString());
            QVERIFY(sheet->findChild<QWidget*>(u"body-frame"_s)->height() >=
                    (request ? PrivatePalette::size::requestEditorHeight
                             : PrivatePalette::size::messageEditorHeight));
            qobject_cast<ComposePrivateMail*>(sheet)->cancel();
            QVERIFY(waitFor([&] { return !view()->sheetWidget(); }));
        }
    }

    // The refresh button's face while syncing is the spinner alone: its action keeps an icon, so
    // the button never falls back to the action's text under the spinner.
    void syncingFaceIsTheSpinnerAlone()
    {
        QToolButton* refresh = view()->toolbar()->refreshButton();
        view()->toolbar()->setSyncing(true);
        QVERIFY(!refresh->icon().isNull());
        auto* spinner = refresh->findChild<ProgressIndicator*>();
        QVERIFY(spinner && spinner->isVisible());
        // Left of the spinner, inside the border, the face is plain white: no letters.
        const QImage face = refresh->grab().toImage();
        const int middle = face.height() / 2;
        int dark = 0;
        for (int x = 3; x < spinner->x() - 1; ++x) {
            for (int y = middle - 4; y <= middle + 4; ++y)
                dark += QColor(face.pixel(x, y)).lightness() < 200 ? 1 : 0;
        }
        QCOMPARE(dark, 0);
        view()->toolbar()->setSyncing(false);
        QVERIFY(!spinner->isVisible());
        QVERIFY(!refresh->icon().isNull());
    }

    // The fingerprint in the device menu is a line of text in ink, not a greyed disabled item.
    void deviceFingerprintIsReadable()
    {
        Sidebar* sidebar = view()->sidebar();
        sidebar->setFingerprint(u"AAAA1111 BBBB2222"_s);
        QLabel* line = sidebar->fingerprintLine();
        QCOMPARE(line->text(), u"AAAA1111 BBBB2222"_s);
        QVERIFY(line->isEnabled());
        QCOMPARE(line->palette().color(QPalette::WindowText), PrivatePalette::ink);
        for (QAction* action : sidebar->fingerprintMenu()->menu()->actions())
            QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    }

    // Tab walks the mailbox in reading order (sidebar, toolbar, list, detail; top to bottom in
    // the sidebar), and whatever has the focus wears the ring. A click puts the ring away.
    void tabMovesAVisibleRingInReadingOrder()
    {
        view()->selectSection(MailSection::inbox);
        view()->page()->setSelectedMailID(
            view()->listing()->mailModel()->index(0, 0).data(MailListModel::IdRole).toUuid());
        QApplication::processEvents();
        FocusRing* ring = FocusRing::of(view());
        QVERIFY(ring);
        QVERIFY(!ring->target());

        view()->sidebar()->composeButton()->setFocus(Qt::OtherFocusReason);
        QWidget* first = QApplication::focusWidget();
        QCOMPARE(first, view()->sidebar()->composeButton());
        QList<QWidget*> visited;
        int lastRegion = 0;
        int lastSidebarTop = -1;
        for (int step = 0; step < 40; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused == first || visited.contains(focused))
                break;
            visited << focused;
            const QString name =
                QString::fromLatin1(focused->metaObject()->className()) + u' ' + focused->objectName();
            QCOMPARE(ring->target(), focused);
            const int where = region(view(), focused);
            if (where < 0)
                continue; // the sheet or the banner: outside the mailbox's reading order
            QVERIFY2(where >= lastRegion, qPrintable(name));
            if (where == 0) {
                const int top = inWindow(focused).top();
                QVERIFY2(top >= lastSidebarTop, qPrintable(name));
                lastSidebarTop = top;
            }
            lastRegion = where;

            // The ring is drawn: its line shows in the window's pixels just outside the widget.
            const QImage shot = view()->grab().toImage();
            const QRect rect = ring->ringRect();
            const QPoint onLine(rect.center().x(), rect.top() + 2);
            QVERIFY2(QColor(shot.pixel(onLine)) == FocusRing::innerColour(), qPrintable(name));
        }
        // Every section and both toolbar buttons are on the way, and the list.
        for (MailSection section : mailSection::all())
            QVERIFY(visited.contains(view()->sidebar()->item(section)));
        QVERIFY(visited.contains(view()->toolbar()->friendRequestButton()));
        QVERIFY(visited.contains(view()->toolbar()->refreshButton()));
        QVERIFY(visited.contains(view()->listing()->mailView()));
        QVERIFY(visited.indexOf(view()->toolbar()->friendRequestButton()) <
                visited.indexOf(view()->listing()->mailView()));

        QTest::mouseClick(view()->toolbar(), Qt::LeftButton);
        QVERIFY(!ring->target());
    }

    // In the compose sheet Tab goes down the form: code, subject, text, then the two buttons.
    void composeSheetTabOrder()
    {
        view()->openCompose(std::nullopt, false);
        auto* sheet = qobject_cast<ComposePrivateMail*>(view()->sheetWidget());
        QVERIFY(sheet);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        sheet->codeField()->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == sheet->codeField(); }));
        const QList<QWidget*> expected = {sheet->subjectField(), sheet->bodyEditor(), sheet->cancelButton()};
        FocusRing* ring = FocusRing::of(sheet);
        QVERIFY(ring);
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
            QCOMPARE(ring->target(), next);
        }
        // "Gönder" is disabled until the input is complete: Tab passes it by.
        QVERIFY(!sheet->sendButton()->isEnabled());
    }
};

QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
