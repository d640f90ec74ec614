#pragma once

#include <QString>

class QUrl;

// The desktop's mail program, reached the freedesktop way: the default
// handler of "x-scheme-handler/mailto" as xdg-mime names it, started with
// the address through QDesktopServices (xdg-open).
class DesktopMailHandler
{
public:
    // The desktop entry of the user's mail handler; empty when there is
    // none (or xdg-utils is missing), so nothing would take the address.
    static QString configuredHandler();
    // Hands a "mailto:" address to the handler; false for any other
    // address, when no handler is configured, or when it cannot start.
    static bool open(const QUrl &address);
};
