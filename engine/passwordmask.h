// PasswordMask: finding passwords in texts that the program shows or logs,
// and masking them. Three forms are known:
// - the password of a kivrel credential set in a URL. The configuration
//   holds it as
//     /kivrel?KEY1=USER&KEY2=PASSWORD&path=REST
//   and the downloader joins the file it fetches before the query, so its
//   messages read
//     /kivrel/repodata/repomd.xml?KEY1=USER&KEY2=PASSWORD&path=REST
//   The key names are whatever the URL holds. A URL written without
//   "&path=" ends with the password, which then runs to white space, to
//   the end of the text or to a character that percent-encoding never
//   leaves in a value ("&", a double quote, ">" and the like).
// - the password of a URL's user information: scheme://USER:PASSWORD@host
// - the value of a "password" or "proxy_password" option at the start of a
//   line, as yum's files set them.
#pragma once

#include <QPair>
#include <QRegExp>
#include <QRegularExpression>
#include <QString>
#include <QVector>

class PasswordMask
{
public:
    // The kivrel pattern text of a complete segment, "&path=" included;
    // capture 1 is the password as the text holds it. The editors mark that
    // capture, so it stays the kivrel form only.
    static QString pattern();
    // The kivrel pattern as QRegExp, for the masked editors. Capture 1 is
    // the password; a match never spans lines.
    static QRegExp regExp();
    // The same pattern for QRegularExpression users; safe to share between
    // threads.
    static const QRegularExpression& regularExpression();

    // What mask() hides of the kivrel form, as a pattern whose capture 1 is
    // the password: that of every complete segment, and a password that
    // ends its URL. As QRegExp for the boxes that keep a password's length,
    // and as a QRegularExpression safe to share between threads.
    static QString hidingPattern();
    static QRegExp hidingRegExp();
    static const QRegularExpression& hidingExpression();

    // The text with every password of the three forms replaced by hidden();
    // an empty password stays empty. The replacement has a fixed length, so
    // that not even the password's length shows.
    static QString mask(const QString& text);
    // Whether the text holds a non-empty password of any of the three forms:
    // exactly when mask() would change it.
    static bool holdsPassword(const QString& text);

    static QString hidden();

    // Where the passwords of a text that the user is typing lie, as
    // [start, end) pairs: those mask() hides, and those not finished yet,
    // each up to the next "&" or the end of its URL (a blank or a line
    // break): the value after the second "=" of a kivrel query, the value
    // of a "password" query key, and a URL's user information with no "@"
    // yet (a value of digits only is a port, and stays).
    static QVector<QPair<int, int>> editingSpans(const QString& text);

    PasswordMask() = delete;
};
