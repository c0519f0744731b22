// A share directory whose "webbrowser" only records how it is started, a
// record per start: its command line and environment as any local user may
// read them in /proc, and what a file:// argument lets it read. The rest of
// it is the real share directory. KUVSHARE names it while the recorder lives.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

class BrowserRecorder
{
public:
    // One start of the browser.
    struct Start
    {
        // The first argument; "<none>" when no start came.
        QByteArray argument;
        // /proc/PID/cmdline and /proc/PID/environ of the launcher: its
        // arguments and environment, each ended by a NUL.
        QByteArray commandLine;
        QByteArray environment;
        // The file that a file:// argument names, as read, and its
        // permission bits in octal and owner ("600 0"); empty otherwise.
        QByteArray page;
        QByteArray pageMode;
    };

    BrowserRecorder();
    ~BrowserRecorder();
    BrowserRecorder(const BrowserRecorder&) = delete;
    BrowserRecorder& operator=(const BrowserRecorder&) = delete;

    bool ok() const { return made; }
    // A start not taken yet; the browser starts detached, so this waits for
    // one, up to a deadline.
    Start nextStart();
    // The first argument of the next start.
    QByteArray next() { return nextStart().argument; }
    // How many starts are recorded.
    int count() const;

private:
    QTemporaryDir dir;
    QByteArray share;
    QSet<QString> taken;
    bool made = false;
};
