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

// What the command line asks for; absent: not given.
struct Arguments
{
    std::optional<QString> resources;
    std::optional<QString> dataDir;
    QString device;
    std::optional<QPoint> origin;
};

// Reads the command line; --help and unknown options end the process here. Nothing, after saying
// why, when --position is not X,Y.
std::optional<Arguments> readArguments(const QApplication& application)
{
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
    Arguments arguments;
    if (parser.isSet(position)) {
        arguments.origin = parsePosition(parser.value(position));
        if (!arguments.origin) {
            std::fputs("quorvel: --position X,Y bekler, ör. --position 0,0\n", stderr);
            return std::nullopt;
        }
    }
    if (parser.isSet(resources))
        arguments.resources = parser.value(resources);
    if (parser.isSet(dataDir))
        arguments.dataDir = parser.value(dataDir);
    arguments.device = parser.value(device);
    return arguments;
}

PrivateStore::Options storeOptions(const Arguments& arguments)
{
    PrivateStore::Options options;
    options.resourceDirectory =
        arguments.resources ? QDir(*arguments.resources).absolutePath() : defaultResourceDirectory();
    if (arguments.dataDir)
        options.vaultDirectory = QDir(*arguments.dataDir).absolutePath();
    // The vault is read on a thread of its own while the toolkit and the window start.
    options.preloaded = preloadVault(options.vaultDirectory);
    options.configuration = StoreConfiguration::read(options.resourceDirectory);
    return options;
}

// A second launch on the same data directory brings this window to the front.
void raiseOnActivation(SingleInstance& instance, PrivateWindow& window)
{
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("private-mail"));

    const std::optional<Arguments> arguments = readArguments(application);
    if (!arguments)
        return 2;
    PrivateStore::Options options = storeOptions(*arguments);

    // One Quorvel per data directory: a second launch brings the running window to the front.
    SingleInstance instance(options.vaultDirectory.isEmpty() ? PrivateVault::defaultDirectory()
                                                             : options.vaultDirectory);
    if (instance.claim() == SingleInstance::Role::secondary)
        return 0;

    PrivateAppearance::apply(application);
    // The one store, kept until the process ends; the window's content starts it when first shown.
    PrivateStore store(std::move(options));
    PrivateWindow window(&store);
    window.setDeviceLabel(arguments->device);
    if (arguments->origin)
        window.move(*arguments->origin);
    window.show();
    raiseOnActivation(instance, window);
    return application.exec();
}
