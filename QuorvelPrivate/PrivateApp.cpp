// Application entry. The window arrives with the user interface; until then the program says so.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Quorvel has no window yet: this build carries the cryptography and its tests.\n";
    return 0;
}
