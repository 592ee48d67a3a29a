#pragma once

// Where this user's application data lives: $XDG_DATA_HOME when it is an absolute path, otherwise
// ~/.local/share (the XDG base directory rules). Reads the environment only; touches no file.

#include <QString>

QString dataDirectory();
