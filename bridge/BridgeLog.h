#pragma once

#include <QLoggingCategory>

// Log lines of {'base': 'program-wide settings and the helper client', 'app': 'start-up', 'store': 'the stores and the package cache', 'tasks': 'the package task engine', 'net': 'network services', 'repo': 'repository sources', 'bridge': 'the page objects', 'ui': 'the windows'}, category "swc.bridge": QT_LOGGING_RULES="swc.bridge.debug=false"
// silences them.
Q_DECLARE_LOGGING_CATEGORY(bridgeLog)
