#pragma once

#include <QString>

class QDomDocument;

// The settings file "<data folder>/data/config.xml": the root element's
// children bCreateDesktop and bAutoUpdate hold "yes" or "no"; every text
// other than "no" reads as on. The data folder is the program directory
// unless the program keeps a per-user one (app/UserDataFolder.h).
namespace UserSettingsFile {

// The user's settings file, which the settings dialog writes.
QString path();
// The installation's copy "<program dir>/data/config.xml": it names the
// servers (base/DeploymentSettings.h) and seeds each user's copy.
QString installedPath();

// Reads the two switches into bCreateDesktop / bAutoUpdate under
// configMutex. Returns false when the file cannot be opened; a file that
// does not parse sets nothing and still counts as read.
bool readSwitches(const QString &filePath = path());

// Parses the file into document; false when it cannot be opened (a file
// that does not parse leaves the document empty and still counts as read).
bool readDocument(const QString &filePath, QDomDocument *document);

// Replaces the file by the document (indent 4) atomically: a temporary file
// in the same folder is renamed over it, so a failed write (read-only
// folder, full disk, crash) leaves the old file whole.
bool writeDocument(const QDomDocument &document, const QString &filePath);

}
