#pragma once

#include <QString>

class QUrl;
class QWebFrame;

// How far the program trusts a page, by its address.
//
// - Program: a local file under the program directory's "html/" folder
//   (symbolic links resolved). Only these pages see the full window objects
//   `QT` and `Orb` and receive the program's own script calls.
// - Server: a page of the publishing server's origin (scheme, host, port of
//   `serverBaseUrl`). It is fetched over the network, so it gets only the
//   account slots of the login and registration pages.
// - Foreign: anything else, including the rest of the program directory
//   (such as the downloaded images under "data/images").
class PageTrust final
{
public:
    enum class Level { Foreign, Server, Program };

    static Level of(const QUrl &url);
    static bool isProgramPage(const QUrl &url);
    static bool isServerPage(const QUrl &url);
    // A frame that shows a program page (false for none).
    static bool isProgramFrame(const QWebFrame *frame);

private:
    static QString canonicalPagePath(const QString &localFile);
};
