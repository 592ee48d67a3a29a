// The application entry: one store for the life of the process and its one window.
//
//   quorvel [--resources DIR] [--data-dir DIR] [--device NAME] [--position X,Y]
//
// --resources names the folder that holds "peer/" and "quorvel.json" (default: the installed or
// build tree's share/quorvel); --data-dir the folder of the vault (default: the user's data folder).
// --device and --position tell apart several devices on one desktop, as in the two-device demo: the
// name goes into the window's title with the device's code, and the window opens at X,Y (without a
// window manager every window would otherwise open at the screen's corner).
#include "app/SingleInstance.h"
#include "peer/ResourceDirectory.h"
#include "storage/PrivateVault.h"
#include "store/PrivateStore.h"
#include "store/StoreConfiguration.h"
#include "store/VaultPreload.h"
#include "ui/PrivateWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <optional>

namespace {

// "X,Y" in whole numbers, or nothing.
std::optional<QPoint> parsePosition(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool xRead = false;
    bool yRead = false;
    const QPoint point(parts[0].trimmed().toInt(&xRead), parts[1].trimmed().toInt(&yRead));
    if (!xRead || !yRead)
        return std::nullopt;
    return point;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("private-mail"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quorvel: uçtan uca şifreli özel posta"));
    parser.addHelpOption();
    const QCommandLineOption resources(QStringLiteral("resources"),
                                       QStringLiteral("Kaynak klasörü (peer/, quorvel.json)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Posta kasasının klasörü."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption device(QStringLiteral("device"),
                                    QStringLiteral("Pencere başlığında gösterilecek cihaz adı (ör. A)."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption position(QStringLiteral("position"), QStringLiteral("Pencerenin ilk konumu."),
                                      QStringLiteral("X,Y"));
    parser.addOption(resources);
    parser.addOption(dataDir);
    parser.addOption(device);
    parser.addOption(position);
    parser.process(application);
    std::optional<QPoint> origin;
    if (parser.isSet(position)) {
        origin = parsePosition(parser.value(position));
        if (!origin) {
            std::fputs("quorvel: --position X,Y bekler, ör. --position 0,0\n", stderr);
            return 2;
        }
    }

    PrivateStore::Options options;
    options.resourceDirectory =
        parser.isSet(resources) ? QDir(parser.value(resources)).absolutePath() : defaultResourceDirectory();
    if (parser.isSet(dataDir))
        options.vaultDirectory = QDir(parser.value(dataDir)).absolutePath();
    // The vault is read on a thread of its own while the toolkit and the window start.
    options.preloaded = preloadVault(options.vaultDirectory);
    options.configuration = StoreConfiguration::read(options.resourceDirectory);

    // One Quorvel per data directory: a second launch brings the running window to the front.
    SingleInstance instance(options.vaultDirectory.isEmpty() ? PrivateVault::defaultDirectory()
                                                             : options.vaultDirectory);
    if (instance.claim() == SingleInstance::Role::secondary)
        return 0;

    PrivateAppearance::apply(application);
    // The one store, kept until the process ends; the window's content starts it when first shown.
    PrivateStore store(std::move(options));
    PrivateWindow window(&store);
    window.setDeviceLabel(parser.value(device));
    if (origin)
        window.move(*origin);
    window.show();
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return application.exec();
}
