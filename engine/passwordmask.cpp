// The password patterns and the masking of texts with them.
#include "engine/passwordmask.h"

#include <algorithm>
#include <cstring>

#include <QRegularExpressionMatchIterator>
#include <QVector>

namespace
{

// The characters [start, end) of one password in a text.
struct Span
{
    int start;
    int end;
};

// "scheme://user:password@": the user runs to the first ":", the password
// to the last "@" before the host's "/" or a blank, so that an unencoded
// "@" in a password does not leave its tail readable.
const QRegularExpression& userInfoExpression()
{
    static const QRegularExpression expression(QStringLiteral("://[^/?#@\\s:]*:([^/\\s]*)@"));
    return expression;
}

// An option line; leading blanks are allowed, so that an option that ended
// up on a continuation line is still hidden. The value runs to the end of
// its line, blanks and all.
const QRegularExpression& optionExpression()
{
    static const QRegularExpression expression(
        QStringLiteral("^[ \\t]*(?:proxy_)?password[ \\t]*[=:][ \\t]*([^\\n]*)"),
        QRegularExpression::MultilineOption);
    return expression;
}

// The first character at or after `from` that the predicate takes, or the
// text's size. Searches start at positions that only grow, so each remembers
// where the last one ended: nothing the predicate takes lies before that.
template <typename Predicate>
class ForwardSearch
{
public:
    ForwardSearch(const QString& text, Predicate takes)
        : text(text)
        , takes(takes)
    {
    }

    int from(int start)
    {
        if (start >= lastStart && start <= lastFound)
            return lastFound;
        int i = start;
        while (i < text.size() && !takes(i))
            ++i;
        lastStart = start;
        lastFound = i;
        return i;
    }

private:
    const QString& text;
    Predicate takes;
    int lastStart = -1;
    int lastFound = -1;
};

template <typename Predicate>
ForwardSearch<Predicate> forwardSearch(const QString& text, Predicate takes)
{
    return ForwardSearch<Predicate>(text, takes);
}

// The characters that end a kivrel password that is its query's last value
// (white space ends it too): those that percent-encoding of a value
// replaces, "%" aside. "'", "(", ")", "!" and "*" stay as they are in a
// stored password, so a quote or bracket that closes a URL right after it
// is hidden along with it.
const char lastPasswordEnds[] = "$&+,/:;=?@\"<>#{}|\\^~[]";

bool endsLastPassword(QChar c)
{
    return c.unicode() != 0 && c.unicode() < 0x80
           && std::strchr(lastPasswordEnds, char(c.unicode())) != nullptr;
}

// What PasswordMask::hidingExpression() finds, found in one pass. Every part
// of the pattern ends at the first of its delimiters, so a match from a given
// start is fixed; a regular expression engine tries each "/kivrel" afresh
// and takes time that grows with the square of a long line.
void collectKivrel(const QString& text, QVector<Span>& spans, bool firstOnly)
{
    const int size = text.size();
    const QChar newline = QLatin1Char('\n');
    // The white space of the pattern's \s.
    auto isBlank = [&](int i) {
        const ushort c = text[i].unicode();
        return c == ' ' || (c >= '\t' && c <= '\r');
    };
    auto pathAt = [&](int i) { return text.midRef(i, 6) == QLatin1String("&path="); };
    auto endsAt = [&](char delimiter) {
        return [&text, delimiter, newline](int i) {
            return text[i] == QLatin1Char(delimiter) || text[i] == newline;
        };
    };
    auto queryEnd = forwardSearch(text, [&](int i) {
        return text[i] == QLatin1Char('?') || isBlank(i);
    });
    // One search per part, as the parts' starts grow each at its own pace.
    auto keyEnd = forwardSearch(text, endsAt('='));
    auto userEnd = forwardSearch(text, endsAt('&'));
    auto key2End = forwardSearch(text, endsAt('='));
    auto passwordEnd = forwardSearch(text, [&](int i) { return text[i] == newline || pathAt(i); });
    auto lastPasswordEnd = forwardSearch(text, [&](int i) {
        return isBlank(i) || endsLastPassword(text[i]);
    });

    int start = 0;
    for (;;) {
        start = text.indexOf(QLatin1String("/kivrel"), start);
        if (start < 0)
            return;
        int i = start + 7;
        if (i < size && text[i] == QLatin1Char('/'))
            i = queryEnd.from(i + 1);
        bool found = i < size && text[i] == QLatin1Char('?');
        if (found)
            i = keyEnd.from(i + 1);
        found = found && i < size && text[i] == QLatin1Char('=');
        if (found)
            i = userEnd.from(i + 1);
        found = found && i < size && text[i] == QLatin1Char('&');
        if (found)
            i = key2End.from(i + 1);
        found = found && i < size && text[i] == QLatin1Char('=');
        if (!found) {
            ++start;
            continue;
        }
        const int passwordStart = i + 1;
        i = passwordEnd.from(passwordStart);
        // Without "&path=" further on its line the password is the query's
        // last value.
        if (i == size || text[i] == newline)
            i = lastPasswordEnd.from(passwordStart);
        if (i > passwordStart) {
            spans.append({passwordStart, i});
            if (firstOnly)
                return;
        }
        start = i;
    }
}

// The passwords still being typed in the URL [start, end), a run of
// non-blank characters: see PasswordMask::editingSpans(). Every search stays
// inside the URL, so a text of many URLs is read once.
void collectUnfinished(const QString& text, int start, int end, QVector<QPair<int, int>>& spans)
{
    const QStringRef url = text.midRef(start, end - start);
    const int size = url.size();
    auto find = [&](QChar c, int from) { return from > size ? -1 : url.indexOf(c, from); };
    // The "&" that ends a value; values start further on each time, so an
    // "&" found stays the answer until a start passes it.
    int ampFrom = -1;
    int ampAt = -1;
    auto valueFrom = [&](int from) {
        if (ampFrom < 0 || from < ampFrom || (ampAt >= 0 && from > ampAt)) {
            ampFrom = from;
            ampAt = find(QLatin1Char('&'), from);
        }
        const int to = ampAt < 0 ? size : ampAt;
        if (to > from)
            spans.append({start + from, start + to});
    };

    // A kivrel query, parsed as the credentials are: the first key to the
    // first "=", the user to the next "&", the second key to the next "=".
    const int query = find(QLatin1Char('?'), 0);
    if (query >= 0) {
        const QStringRef path = url.left(query);
        if (path.endsWith(QLatin1String("/kivrel")) || path.contains(QLatin1String("/kivrel/"))) {
            const int key1End = find(QLatin1Char('='), query + 1);
            const int userEnd = key1End < 0 ? -1 : find(QLatin1Char('&'), key1End + 1);
            const int key2End = userEnd < 0 ? -1 : find(QLatin1Char('='), userEnd + 1);
            if (key2End >= 0)
                valueFrom(key2End + 1);
        }
    }

    const QLatin1String key("password=");
    for (int at = 0; (at = url.indexOf(key, at)) >= 0; at += key.size()) {
        if (at > 0 && (url[at - 1] == QLatin1Char('?') || url[at - 1] == QLatin1Char('&')))
            valueFrom(at + key.size());
    }

    // scheme://user:password@host, the "@" not there yet.
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const int authority = scheme + 3;
        const int slash = find(QLatin1Char('/'), authority);
        const QStringRef host = url.mid(authority, (slash < 0 ? size : slash) - authority);
        const int colon = host.indexOf(QLatin1Char(':'));
        const QStringRef user = host.left(qMax(colon, 0));
        if (colon >= 0 && !host.contains(QLatin1Char('@')) && !host.startsWith(QLatin1Char('['))
            && !user.contains(QLatin1Char('?')) && !user.contains(QLatin1Char('#'))) {
            const QStringRef value = host.mid(colon + 1);
            bool digits = true;
            for (const QChar c : value)
                digits = digits && c.isDigit();
            if (!value.isEmpty() && !digits)
                spans.append({start + authority + colon + 1, start + authority + host.size()});
        }
    }
}

// Cheap tests first: most log lines hold none of the forms.
bool mayHoldPassword(const QString& text)
{
    return text.contains(QLatin1String("kivrel")) || text.contains(QLatin1String("://"))
           || text.contains(QLatin1String("password"));
}

void collect(const QRegularExpression& expression, const QString& text, QVector<Span>& spans,
             bool firstOnly)
{
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength(1) == 0)
            continue;
        spans.append({match.capturedStart(1), match.capturedEnd(1)});
        if (firstOnly)
            return;
    }
}

// The passwords of every form, sorted and with overlapping ones merged.
QVector<Span> passwordSpans(const QString& text, bool firstOnly)
{
    QVector<Span> spans;
    if (!mayHoldPassword(text))
        return spans;
    collectKivrel(text, spans, firstOnly);
    for (const QRegularExpression* expression : {&userInfoExpression(), &optionExpression()}) {
        if (firstOnly && !spans.isEmpty())
            return spans;
        collect(*expression, text, spans, firstOnly);
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    QVector<Span> merged;
    for (const Span& span : spans) {
        if (!merged.isEmpty() && span.start <= merged.last().end)
            merged.last().end = std::max(merged.last().end, span.end);
        else
            merged.append(span);
    }
    return merged;
}

}

namespace
{

// A kivrel query up to its password: read the way the credentials are
// parsed, the first key runs to the first "=", the user to the next "&",
// the second key to the next "=". A user that a hand-written file holds
// unencoded ("&", blanks) is therefore still passed over whole. Nothing
// here reaches past the end of a line.
const char kivrelQuery[] = "/kivrel(?:/[^?\\s]*)?\\?[^=\\n]*=[^&\\n]*&[^=\\n]*=";

// The password of a complete segment runs to "&path=", so that one that a
// hand-written file holds unencoded ("&", blanks) is found whole.
const char segmentPassword[] = "(?:[^&\\n]|&(?!path=))*";

}

QString PasswordMask::pattern()
{
    return QLatin1String(kivrelQuery) + QLatin1Char('(') + QLatin1String(segmentPassword) +
           QLatin1String(")&path=");
}

QString PasswordMask::hidingPattern()
{
    // Without "&path=" further on its line, the password is its query's
    // last value, which ends at white space or one of lastPasswordEnds.
    QString lastPassword = QStringLiteral("[^\\s");
    for (const char* c = lastPasswordEnds; *c; ++c) {
        lastPassword += QLatin1Char('\\');
        lastPassword += QLatin1Char(*c);
    }
    lastPassword += QLatin1String("]*");
    return QLatin1String(kivrelQuery) + QLatin1Char('(') + QLatin1String(segmentPassword) +
           QLatin1String("(?=&path=)|(?![^\\n]*&path=)") + lastPassword + QLatin1Char(')');
}

QRegExp PasswordMask::regExp()
{
    return QRegExp(pattern());
}

QRegExp PasswordMask::hidingRegExp()
{
    return QRegExp(hidingPattern());
}

const QRegularExpression& PasswordMask::regularExpression()
{
    static const QRegularExpression expression(pattern());
    return expression;
}

const QRegularExpression& PasswordMask::hidingExpression()
{
    static const QRegularExpression expression(hidingPattern());
    return expression;
}

QString PasswordMask::hidden()
{
    return QStringLiteral("********");
}

QString PasswordMask::mask(const QString& text)
{
    const QVector<Span> spans = passwordSpans(text, false);
    if (spans.isEmpty())
        return text;
    QString masked;
    int copied = 0;
    for (const Span& span : spans) {
        masked += text.midRef(copied, span.start - copied);
        masked += hidden();
        copied = span.end;
    }
    masked += text.midRef(copied);
    return masked;
}

bool PasswordMask::holdsPassword(const QString& text)
{
    return !passwordSpans(text, true).isEmpty();
}

QVector<QPair<int, int>> PasswordMask::editingSpans(const QString& text)
{
    QVector<QPair<int, int>> spans;
    if (!mayHoldPassword(text))
        return spans;
    for (const Span& span : passwordSpans(text, false))
        spans.append({span.start, span.end});
    // URL by URL: none of the unfinished forms reaches past a blank.
    auto isBlank = [&](int i) {
        const ushort c = text[i].unicode();
        return c == ' ' || (c >= '\t' && c <= '\r');
    };
    const int size = text.size();
    for (int i = 0; i < size;) {
        while (i < size && isBlank(i))
            ++i;
        const int start = i;
        while (i < size && !isBlank(i))
            ++i;
        if (i > start)
            collectUnfinished(text, start, i, spans);
    }
    // A complete password is also an unfinished one: each once.
    std::sort(spans.begin(), spans.end());
    QVector<QPair<int, int>> merged;
    for (const QPair<int, int>& span : qAsConst(spans)) {
        if (!merged.isEmpty() && span.first <= merged.last().second)
            merged.last().second = std::max(merged.last().second, span.second);
        else
            merged.append(span);
    }
    return merged;
}
