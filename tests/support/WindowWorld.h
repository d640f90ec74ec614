#pragma once

#include "app/ProgramServices.h"

class MainWindow;

// The main window on the program's real services, built, wired and started
// the way start-up does it. The services and their threads go with the
// world; deleting the world is how a test closes the window.
class WindowWorld
{
public:
    WindowWorld();

    MainWindow *window() const;
    const WindowServices &services() const;

    // Shows the window with no start-up search pending and waits until it
    // is on screen.
    enum Frame { Framed, Frameless };
    bool show(Frame frame = Framed);

private:
    ProgramServices m_services;
    MainWindow *m_window;
};
