#include "ui/PrivateWindow.h"

#include "ui/PrivatePalette.h"
#include "ui/PrivateView.h"

#include <QApplication>
#include <QMenuBar>
#include <QStyleFactory>

using namespace PrivatePalette;

PrivateWindow::PrivateWindow(PrivateStore* store, Timings timings, QWidget* parent)
    : QMainWindow(parent), m_view(new PrivateView(store, timings, this))
{
    setObjectName(QStringLiteral("private-mail"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setCentralWidget(m_view);
    QMenu* mail = menuBar()->addMenu(QStringLiteral("Posta"));
    mail->setObjectName(QStringLiteral("mail-menu"));
    mail->addAction(m_view->refreshAction());
    resize(size::windowWidth, size::windowHeight);
}

namespace PrivateAppearance {

void apply(QApplication& application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, white);
    palette.setColor(QPalette::AlternateBase, listSurface);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::PlaceholderText, withAlpha(muted, 0.7));
    palette.setColor(QPalette::Button, white);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::ToolTipBase, white);
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::Light, white);
    palette.setColor(QPalette::Midlight, listSurface);
    palette.setColor(QPalette::Mid, line);
    palette.setColor(QPalette::Dark, muted);
    palette.setColor(QPalette::Shadow, ink);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(muted, 0.6));
    palette.setColor(QPalette::Disabled, QPalette::Text, withAlpha(muted, 0.6));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(muted, 0.6));
    application.setPalette(palette);
}

} // namespace PrivateAppearance
