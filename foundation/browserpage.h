// A page of the user's own through which an address that holds a password
// reaches the web browser: the browser is started with the page's file://
// address, and the page sends it on. The address itself is then never on a
// command line, where every local user can read it for as long as the
// launcher and the browser run, nor in what the launcher writes.
#pragma once

#include <QByteArray>
#include <QString>

class BrowserPage
{
public:
    // Writes a page that sends the browser on to address (its bytes as the
    // browser is to request them) and returns the page's file:// address.
    // The page is readable and writable by its owner only, in a folder that
    // no one else may enter: $XDG_RUNTIME_DIR when it is such a folder of
    // this user's, else "kuv-UID" in the temporary folder. It is removed
    // after lifetime(), or when the application ends if that comes first;
    // pages that a crash left behind go with the next page written. On
    // failure returns an empty address and gives the reason in error,
    // which never holds the address.
    static QByteArray write(const QByteArray& address, QString& error);

    // The folder pages go to, made if need be; empty, with the reason in
    // error, when there is none that only this user may enter.
    static QString folder(QString& error);

    // Removes every page written by this process that is still there.
    static void removeAll();

    // How long a page is kept, in milliseconds: long enough for a browser
    // that is not running yet to start and read it.
    static int lifetime();
    static void setLifetime(int milliseconds);

    BrowserPage() = delete;
};
