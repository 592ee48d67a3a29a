/*
 * Builds the fixed-height white bar, with the section title on the left, then a stretch, then the
 * connection status, the friend-request button and the refresh tool button. The refresh button is
 * driven by the window's shared QAction, so `setSyncing` swaps that action's icon rather than the
 * button's. A spinner child is laid over the button and shown only while syncing. Title and status
 * come from outside through `setTitle` and `setConnectionStatus`.
 */
#include "ui/MailToolbar.h"

#include "ui/Accessibility.h"
#include "ui/ElidedLabel.h"
#include "ui/PrivateIcons.h"
#include "ui/PrivatePalette.h"
#include "ui/ProgressIndicator.h"
#include "ui/ViewHelpers.h"
#include "ui/ViewPieces.h"
#include "ui/texts/ShellTexts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

using namespace PrivatePalette;

MailToolbar::MailToolbar(QAction* refresh, QWidget* parent) : QWidget(parent), m_refreshAction(refresh)
{
    setObjectName(QStringLiteral("toolbar"));
    setFixedHeight(scaled(size::toolbarHeight));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(19, 0, 19, 0);
    row->setSpacing(13);

    m_title = new HeadingLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("section-title"));
    m_title->setFont(systemFont(20, QFont::DemiBold));
    setTextColour(m_title, ink);

    m_status = new ElidedLabel(this);
    m_status->setObjectName(QStringLiteral("connection-status"));
    m_status->setFont(textFont(TextStyle::caption));
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColour(m_status, muted);

    m_friendRequest = new QPushButton(shellText::friendRequest(), this);
    m_friendRequest->setObjectName(QStringLiteral("friend-request"));
    m_friendRequest->setIcon(PrivateIcons::icon(QStringLiteral("person.badge.plus"), accent, scaled(15)));
    m_friendRequest->setIconSize(QSize(scaled(15), scaled(15)));
    makeBordered(m_friendRequest);
    connect(m_friendRequest, &QPushButton::clicked, this, &MailToolbar::friendRequestClicked);

    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    // `setDefaultAction` makes the button trigger the shared action and take over its icon, text
    // and enabled state, so any change to the action shows up here.
    m_refresh->setDefaultAction(refresh);
    m_refresh->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_refresh->setIconSize(QSize(scaled(15), scaled(15)));
    m_refresh->setFixedSize(scaled(34), scaled(28));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setToolTip(shellText::refreshToolTip());
    m_refresh->setAccessibleName(shellText::refreshName());
    m_refresh->setStyleSheet(
        QStringLiteral("QToolButton { background: white; border: 1px solid %1; border-radius: 6px; }"
                       "QToolButton:pressed { background: %2; }")
            .arg(css(line), css(listSurface)));
    const int spinner = scaled(14);
    m_progress = new ProgressIndicator(spinner, muted, m_refresh);
    // The spinner is centred by hand, once. This works because the button has a fixed size. With
    // unscaled sizes of 34×28 and 14, it sits at ((34 − 14) / 2, (28 − 14) / 2) = (10, 7).
    m_progress->move((m_refresh->width() - spinner) / 2, (m_refresh->height() - spinner) / 2);
    m_progress->hide();
    // The tool button takes the action's tooltip whenever the action changes; keep its own.
    connect(refresh, &QAction::changed, this, [this] { m_refresh->setToolTip(shellText::refreshToolTip()); });

    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_status, 0);
    row->addWidget(m_friendRequest);
    row->addWidget(m_refresh);
}

void MailToolbar::setTitle(const QString& title)
{
    m_title->setText(title);
}

void MailToolbar::setConnectionStatus(const QString& status)
{
    // A failure's description may carry text from the other side.
    m_status->setText(visibleText(status, true));
    // The tooltip is built from the status as received, while the label shows the `visibleText`
    // form of it.
    m_status->setToolTip(plainToolTip(status));
}

void MailToolbar::setSyncing(bool syncing)
{
    // While syncing the face is the spinner alone. An icon-only button whose action has no icon
    // falls back to the action's text, clipped under the spinner; a blank icon keeps it empty.
    const int side = scaled(15);
    QIcon face;
    if (syncing) {
        QPixmap blank(side, side);
        blank.fill(Qt::transparent);
        face = QIcon(blank);
    } else {
        face = PrivateIcons::icon(QStringLiteral("arrow.clockwise"), ink, side);
    }
    // The icon goes on the action, so every widget that shows the shared refresh action changes
    // with it. The action's `changed` signal then fires the handler from the constructor, which
    // puts the toolbar's own tooltip back.
    m_refreshAction->setIcon(face);
    m_progress->setVisible(syncing);
}

void MailToolbar::paintEvent(QPaintEvent*)
{
    // A plain QWidget draws no background of its own, so the whole rectangle is filled white on
    // each paint.
    QPainter(this).fillRect(rect(), white);
}
