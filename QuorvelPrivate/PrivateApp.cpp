// The application entry: one store for the life of the process and its one window.
//
//   quorvel [--resources DIR] [--data-dir DIR]
//
// --resources names the folder that holds "peer/" and "quorvel.json" (default: the installed or
// build tree's share/quorvel); --data-dir the folder of the vault (default: the user's data folder).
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

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("private-mail"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quorvel: uçtan uca şifreli özel posta"));
    parser.addHelpOption();
    const QCommandLineOption resources(QStringLiteral("resources"), QStringLiteral("Kaynak klasörü (peer/, quorvel.json)."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Posta kasasının klasörü."),
                                     QStringLiteral("DIR"));
    parser.addOption(resources);
    parser.addOption(dataDir);
    parser.process(application);

    PrivateStore::Options options;
    options.resourceDirectory = parser.isSet(resources) ? QDir(parser.value(resources)).absolutePath()
                                                        : defaultResourceDirectory();
    if (parser.isSet(dataDir))
        options.vaultDirectory = QDir(parser.value(dataDir)).absolutePath();
    // The vault is read on a thread of its own while the toolkit and the window start.
    options.preloaded = preloadVault(options.vaultDirectory);
    options.configuration = StoreConfiguration::read(options.resourceDirectory);

    // One Quorvel per data directory: a second launch brings the running window to the front.
    SingleInstance instance(options.vaultDirectory.isEmpty() ? PrivateVault::defaultDirectory() : options.vaultDirectory);
    if (instance.claim() == SingleInstance::Role::secondary)
        return 0;

    PrivateAppearance::apply(application);
    // The one store, kept until the process ends; the window's content starts it when first shown.
    PrivateStore store(std::move(options));
    PrivateWindow window(&store);
    window.show();
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window.show();
        window.raise();
        window.activateWindow();
    });
    return application.exec();
}
