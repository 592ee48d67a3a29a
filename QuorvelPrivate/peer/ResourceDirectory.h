#pragma once

// Where the application's resources are: "<executable's folder>/../share/quorvel". The same rule
// serves an installed copy ("<prefix>/bin/quorvel" next to "<prefix>/share/quorvel") and a build tree
// ("build/<preset>/bin/quorvel" next to "build/<preset>/share/quorvel", whose "peer" entry the build
// links to the source tree's "peer" folder). Empty when that folder does not exist, which the
// supervisor reports as a missing runtime.

#include <QString>

// The resource directory of the running application. Needs a QCoreApplication.
QString defaultResourceDirectory();

// The resource directory beside an executable in `executableDirectory`, or empty.
QString resourceDirectoryBeside(const QString& executableDirectory);
