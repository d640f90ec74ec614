#pragma once

#include <QString>

// The settings file "<program dir>/data/config.xml": the root element's
// children bCreateDesktop and bAutoUpdate hold "yes" or "no"; every text
// other than "no" reads as on.
namespace UserSettingsFile {

QString path();

// Reads the two switches into bCreateDesktop / bAutoUpdate under
// configMutex. Returns false when the file cannot be opened; a file that
// does not parse sets nothing and still counts as read.
bool readSwitches(const QString &filePath = path());

}
