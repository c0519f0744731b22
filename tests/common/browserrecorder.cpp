// The recording share directory.
#include "common/browserrecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

// Keeps the old KUVSHARE to restore; if it is unset, the temporary directory failed or "starts"
// cannot be made, the constructor stops with made false.
BrowserRecorder::BrowserRecorder()
    : share(qgetenv("KUVSHARE"))
{
    // The test main always sets KUVSHARE to the source tree's share folder.
    if (share.isEmpty() || !dir.isValid() || !QDir(dir.path()).mkdir("starts"))
        return;
    const QDir real(QFile::decodeName(share));
    // Every entry but "webbrowser" is linked to the real one, so the rest of the share resolves as
    // before.
    for (const QString& name : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (name != "webbrowser")
            QFile::link(real.filePath(name), dir.filePath(name));
    QFile script(dir.filePath("webbrowser"));
    if (!script.open(QIODevice::WriteOnly))
        return;
    // The parts first under hidden names, then the argument, renamed, so
    // that a start is read whole.
    script.write("#!/bin/sh\ncd '" + QFile::encodeName(dir.filePath("starts")) + "' || exit 1\n"
                 "cat /proc/$$/cmdline > .$$.cmdline\n"
                 "cat /proc/$$/environ > .$$.environ\n"
                 "case \"$1\" in file://*)\n"
                 "    cat \"${1#file://}\" > .$$.page\n"
                 "    stat -c '%a %u' \"${1#file://}\" > .$$.mode ;;\n"
                 "esac\n"
                 "printf '%s' \"$1\" > .$$ && mv .$$ $$\n");
    script.close();
    // Owner-only read, write and execute, so the script can run.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Only now is the recorder's directory named, and made set last, so the destructor restores
    // only after this point.
    qputenv("KUVSHARE", QFile::encodeName(dir.path()));
    made = true;
}

BrowserRecorder::~BrowserRecorder()
{
    // Nothing is restored when the constructor gave up, since it never changed KUVSHARE.
    if (made)
        qputenv("KUVSHARE", share);
}

namespace
{

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing or unreadable part gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

// Polls every 20 ms for up to 10 seconds; QDir::Files leaves hidden files out, so the dot-named
// parts and half-written records are never listed.
BrowserRecorder::Start BrowserRecorder::nextStart()
{
    const QDir starts(dir.filePath("starts"));
    QElapsedTimer timer;
    timer.start();
    do {
        for (const QString& name : starts.entryList(QDir::Files)) {
            // taken stops a record from being returned twice.
            if (taken.contains(name))
                continue;
            taken.insert(name);
            Start start;
            QFile file(starts.filePath(name));
            start.argument = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
            // Parts are named ".PID.cmdline" and so on beside the record named PID.
            const QString part = starts.filePath("." + name + ".");
            start.commandLine = contents(part + "cmdline");
            start.environment = contents(part + "environ");
            start.page = contents(part + "page");
            start.pageMode = contents(part + "mode").trimmed();
            return start;
        }
        QThread::msleep(20);
    } while (timer.elapsed() < 10000);
    Start none;
    none.argument = "<none>";
    return none;
}

int BrowserRecorder::count() const
{
    // Counts complete records, taken ones included.
    return QDir(dir.filePath("starts")).entryList(QDir::Files).size();
}
