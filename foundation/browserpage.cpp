// The pages that hand an address holding a password to the web browser:
// where they are written, what they hold and when they go.
#include "foundation/browserpage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <QUrl>

namespace
{

// A minute: a browser that is running reads the page at once, one that is
// not needs some seconds to start.
int pageLifetime = 60000;

const char pagePrefix[] = "kuv-browse-";
const char pageSuffix[] = ".html";

// The pages this process wrote that are still there.
std::vector<QByteArray>& pages()
{
    static std::vector<QByteArray> written;
    return written;
}

void removePage(const QByteArray& path)
{
    std::vector<QByteArray>& written = pages();
    for (auto page = written.begin(); page != written.end(); ++page) {
        if (*page == path) {
            written.erase(page);
            ::unlink(path.constData());
            return;
        }
    }
}

// A folder of this user's that no one else may enter or read.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// The address as the page writes it: the bytes a URL may not hold as they
// are (controls, blanks, everything beyond ASCII) percent-encoded, so that
// the browser requests exactly the bytes given, UTF-8 or not.
QByteArray asciiAddress(const QByteArray& address)
{
    QByteArray ascii;
    ascii.reserve(address.size());
    for (const char byte : address) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c > 0x20 && c < 0x7f) {
            ascii += byte;
        } else {
            ascii += '%';
            ascii += QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
        }
    }
    return ascii;
}

// Text for an html attribute or element.
QByteArray htmlEscaped(const QByteArray& text)
{
    QByteArray escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// ASCII text as a script's string literal: every character but letters and
// digits escaped, so that nothing in it can end the string or the script.
QByteArray scriptString(const QByteArray& ascii)
{
    QByteArray literal = "\"";
    for (const char c : ascii) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            literal += c;
        else
            literal += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return literal + "\"";
}

QByteArray pageText(const QByteArray& address)
{
    const QByteArray ascii = asciiAddress(address);
    const QByteArray attribute = htmlEscaped(ascii);
    // The script goes first and leaves no entry in the history to come back
    // to, as the page will be gone; the refresh serves a browser without
    // scripts, the link one that refuses both.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<script>location.replace(" + scriptString(ascii) + ");</script>\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" + attribute + "\">\n"
           "<title>KUV</title></head>\n<body><p><a href=\"" + attribute + "\">" +
           htmlEscaped(QObject::tr("Open the repository").toUtf8()) + "</a></p></body></html>\n";
}

// Removes the pages in folder that have outlived their time: those a crash,
// this program's or another's, left behind.
void removeStale(const QString& folder)
{
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addMSecs(-pageLifetime);
    const QStringList filter{QLatin1String(pagePrefix) + QLatin1Char('*') + QLatin1String(pageSuffix)};
    for (const QFileInfo& page : QDir(folder).entryInfoList(filter, QDir::Files | QDir::Hidden)) {
        if (page.lastModified().toUTC() < oldest)
            QFile::remove(page.filePath());
    }
}

bool writeAll(int descriptor, const QByteArray& data)
{
    const char* next = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= size_t(written);
    }
    return true;
}

}

QString BrowserPage::folder(QString& error)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    // Not set, or not a folder of this user's alone (a "su" keeps the
    // caller's): one of this user's own in the temporary folder.
    const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/kuv-" + QByteArray::number(::geteuid());
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        error = QObject::tr("%1: %2").arg(QFile::decodeName(own), errnoText(errno));
        return QString();
    }
    if (!isPrivateFolder(own)) {
        error = QObject::tr("%1 is not a folder that only you may enter").arg(QFile::decodeName(own));
        return QString();
    }
    return QFile::decodeName(own);
}

QByteArray BrowserPage::write(const QByteArray& address, QString& error)
{
    const QString where = folder(error);
    if (where.isEmpty())
        return QByteArray();
    removeStale(where);

    QByteArray path = QFile::encodeName(where) + '/' + pagePrefix + "XXXXXX" + pageSuffix;
    // Made readable and writable by its owner alone before a byte is in it.
    const int descriptor = ::mkstemps(path.data(), int(std::strlen(pageSuffix)));
    if (descriptor < 0) {
        error = QObject::tr("%1: %2").arg(where, errnoText(errno));
        return QByteArray();
    }
    const bool written = ::fchmod(descriptor, 0600) == 0 && writeAll(descriptor, pageText(address));
    const int number = errno;
    if (::close(descriptor) != 0 || !written) {
        error = QObject::tr("%1: %2").arg(QFile::decodeName(path), errnoText(written ? errno : number));
        ::unlink(path.constData());
        return QByteArray();
    }

    static bool removedAtExit = false;
    if (!removedAtExit) {
        qAddPostRoutine(&BrowserPage::removeAll);
        removedAtExit = true;
    }
    pages().push_back(path);
    if (QCoreApplication::instance())
        QTimer::singleShot(pageLifetime, QCoreApplication::instance(), [path] { removePage(path); });
    return QUrl::fromLocalFile(QFile::decodeName(path)).toEncoded();
}

void BrowserPage::removeAll()
{
    for (const QByteArray& path : pages())
        ::unlink(path.constData());
    pages().clear();
}

int BrowserPage::lifetime()
{
    return pageLifetime;
}

void BrowserPage::setLifetime(int milliseconds)
{
    pageLifetime = milliseconds;
}
