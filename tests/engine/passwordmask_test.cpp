// The password patterns and the masking of log and dialog texts.
#include "engine/passwordmask.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include <QRegExp>
#include <QRegularExpressionMatchIterator>
#include <QString>
#include <QStringList>

namespace {

std::string masked(const char* text)
{
    return PasswordMask::mask(QString::fromUtf8(text)).toStdString();
}

}

TEST(PasswordMask, HidesThePasswordOfEveryFormAUrlTakes)
{
    // As the configuration holds it.
    EXPECT_EQ(masked("baseurl=http://host/kivrel?user=joe&password=s3cret&path=repo/x"),
              "baseurl=http://host/kivrel?user=joe&password=********&path=repo/x");
    // As the downloader writes it, the file joined before the query.
    EXPECT_EQ(masked("Cannot download http://host/kivrel/repodata/repomd.xml?user=joe&password=s3cret&path=repo: 401"),
              "Cannot download http://host/kivrel/repodata/repomd.xml?user=joe&password=********&path=repo: 401");
    EXPECT_EQ(masked("http://host/kivrel/Packages/kuv-remote-1.0-1.noarch.rpm?user=joe&password=s3cret&path=repo"),
              "http://host/kivrel/Packages/kuv-remote-1.0-1.noarch.rpm?user=joe&password=********&path=repo");
    // Key names are whatever the URL holds.
    EXPECT_EQ(masked("/kivrel?login=joe&pw=a%26b&path=r"), "/kivrel?login=joe&pw=********&path=r");
}

TEST(PasswordMask, HidesEverySegmentOfALineAndEveryLine)
{
    EXPECT_EQ(masked("a /kivrel?u=1&p=one&path=x b /kivrel/f.xml?u=2&p=two&path=y c\n"
                     "/kivrel?u=3&p=three&path=z"),
              "a /kivrel?u=1&p=********&path=x b /kivrel/f.xml?u=2&p=********&path=y c\n"
              "/kivrel?u=3&p=********&path=z");
}

TEST(PasswordMask, HidesAPasswordThatAHandWrittenFileHoldsUnencoded)
{
    // Read the way the credentials are parsed: the password runs to "&path=".
    EXPECT_EQ(masked("/kivrel?user=joe&password=a&b=c d&path=r"),
              "/kivrel?user=joe&password=********&path=r");
    EXPECT_EQ(masked("/kivrel?user=jo&e&password=pw&path=r"),
              "/kivrel?user=jo&e&password=********&path=r");
}

// A URL written without "&path=" ends with the password, whatever quotes
// it: the end of the text, white space, a quote, a bracket, "&".
TEST(PasswordMask, HidesAPasswordThatIsItsUrlsLastValueUpToWhateverEndsIt)
{
    const struct
    {
        const char* text;
        const char* masked;
    } cases[] = {
        {"http://h/kivrel?user=joe&password=s3cret", "http://h/kivrel?user=joe&password=********"},
        {"curl http://h/kivrel/f.rpm?u=joe&p=s3cret\tdone", "curl http://h/kivrel/f.rpm?u=joe&p=********\tdone"},
        {"url=\"http://h/kivrel?u=joe&p=s3%26cret\" x", "url=\"http://h/kivrel?u=joe&p=********\" x"},
        {"<http://h/kivrel?u=joe&p=s3cret>, next", "<http://h/kivrel?u=joe&p=********>, next"},
        {"http://h/kivrel?u=joe&p=s3cret&mirror=1", "http://h/kivrel?u=joe&p=********&mirror=1"},
        {"[http://h/kivrel?u=joe&p=s3cret]#top", "[http://h/kivrel?u=joe&p=********]#top"},
        // A stored password may hold "'" and ")": one that closes the URL
        // goes with it.
        {"('http://h/kivrel?u=joe&p=it's)') ok", "('http://h/kivrel?u=joe&p=******** ok"},
        {"a /kivrel?u=1&p=one\n/kivrel?u=2&p=two&path=r", "a /kivrel?u=1&p=********\n/kivrel?u=2&p=********&path=r"},
        // "&path=" further on the line still ends it there.
        {"/kivrel?u=joe&p=a b&path=r", "/kivrel?u=joe&p=********&path=r"},
        {"/kivrel?u=joe&p= next", "/kivrel?u=joe&p= next"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(masked(c.text), c.masked);
        EXPECT_EQ(PasswordMask::holdsPassword(QString::fromUtf8(c.text)), masked(c.text) != c.text)
            << c.text;
    }
}

TEST(PasswordMask, LeavesOtherTextsAndEmptyPasswordsAlone)
{
    EXPECT_EQ(masked("http://host/repo/repodata/repomd.xml"), "http://host/repo/repodata/repomd.xml");
    EXPECT_EQ(masked("/kivrel?user=&password=&path=r"), "/kivrel?user=&password=&path=r");
    // Not a credential set: no second value.
    EXPECT_EQ(masked("/kivrel?user=joe&password"), "/kivrel?user=joe&password");
    // The user name stays readable.
    EXPECT_NE(masked("/kivrel?user=joe&password=pw&path=r").find("user=joe"), std::string::npos);
}

TEST(PasswordMask, RegExpCapturesThePasswordLineByLineForTheEditors)
{
    QRegExp expression = PasswordMask::regExp();
    const QString text = QStringLiteral("http://h/kivrel?user=u&password=first&path=a\n"
                                        "http://h/kivrel?user=u&password=second&path=b");
    int at = expression.indexIn(text);
    ASSERT_GE(at, 0);
    EXPECT_EQ(expression.cap(1).toStdString(), "first");
    EXPECT_EQ(expression.pos(1), text.indexOf(QLatin1String("first")));
    at = expression.indexIn(text, at + expression.matchedLength());
    ASSERT_GE(at, 0);
    EXPECT_EQ(expression.cap(1).toStdString(), "second");
    // One segment never reaches into the next line.
    EXPECT_EQ(expression.indexIn(QStringLiteral("/kivrel?user=u&password=p\n&path=x")), -1);
    EXPECT_TRUE(PasswordMask::regularExpression().match(text).hasMatch());
}

TEST(PasswordMask, HidesUserInfoPasswordsAndPasswordOptions)
{
    const struct
    {
        const char* text;
        const char* masked;
    } cases[] = {
        {"baseurl=https://joe:s3cret@host/repo", "baseurl=https://joe:********@host/repo"},
        // An unencoded "@" in the password does not leave its tail readable.
        {"proxy=http://u:p@ss@proxy:3128 next", "proxy=http://u:********@proxy:3128 next"},
        {"password = hunter2", "password = ********"},
        {"\tpassword: y", "\tpassword: ********"},
        {"proxy_password:two words ", "proxy_password:********"},
        {"line\nproxy_password=x", "line\nproxy_password=********"},
        // A header that swallowed the following indented lines.
        {"[x\n  password=foo\n\tbaseurl=ftp://a:b@h/", "[x\n  password=********\n\tbaseurl=ftp://a:********@h/"},
        // Both forms in one URL.
        {"http://a:b@h/kivrel?u=joe&p=pw&path=r", "http://a:********@h/kivrel?u=joe&p=********&path=r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(masked(c.text), c.masked);
        EXPECT_TRUE(PasswordMask::holdsPassword(QString::fromUtf8(c.text))) << c.text;
    }
}

TEST(PasswordMask, LeavesUrlsAndOptionsWithoutAPasswordAlone)
{
    for (const char* text : {"http://joe@host/repo", "http://host:8080/a@b", "http://joe:@host/",
                             "ftp://[::1]:21/x@y", "password=", "password = ", "mypassword=x",
                             "passwords=x", "x=1&password=p", "name=the password is here",
                             "/kivrel?user=&password=&path=r", "plain text"}) {
        EXPECT_EQ(masked(text), text);
        EXPECT_FALSE(PasswordMask::holdsPassword(QString::fromUtf8(text))) << text;
    }
}

// The masking finds the kivrel form in one pass of its own; it must find
// exactly what the editors' pattern finds, also in a line that stalls the
// pattern.
TEST(PasswordMask, FindsWhatThePatternFindsAlsoInLinesThatStallThePattern)
{
    // No "://" and no "password": only the kivrel form can be found.
    const char* const pieces[] = {"/kivrel", "/kivrel?", "/kivrel/", "/", "?", "=", "&", "&path=",
                                  "path=", "&p", "ath=", "\n", " ", "\t", "\r", "a", "b",
                                  "\"", ")", "#", "%2f"};
    std::mt19937 random(7);
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int n = random() % 31; n > 0; --n)
            text += QLatin1String(pieces[random() % std::size(pieces)]);
        // Each non-empty capture of the pattern hidden, the last first.
        QString expected = text;
        QList<QRegularExpressionMatch> matches;
        for (auto it = PasswordMask::hidingExpression().globalMatch(text); it.hasNext();)
            matches.prepend(it.next());
        for (const QRegularExpressionMatch& match : matches) {
            if (match.capturedLength(1) > 0)
                expected.replace(match.capturedStart(1), match.capturedLength(1), PasswordMask::hidden());
        }
        ASSERT_EQ(PasswordMask::mask(text).toStdString(), expected.toStdString()) << text.toStdString();
        EXPECT_EQ(PasswordMask::holdsPassword(text), expected != text) << text.toStdString();
        found += expected != text;
    }
    EXPECT_GT(found, 500);

    // Every "/kivrel" of this line reaches for the far "=": the pattern
    // engine needs seconds for this 256 KiB line, and minutes for 2 MiB.
    const QString line = QString("/kivrel?").repeated(32 * 1024) + "=x\n&path=";
    EXPECT_EQ(PasswordMask::mask(line), line);
}

// What the editors hide while a password is typed: besides every complete
// one, an unfinished one up to the next "&" or the end of its URL.
TEST(PasswordMask, EditingSpansTakeUnfinishedPasswordsUpToTheirUrlsEnd)
{
    auto hidden = [](const QString& text) {
        auto spans = PasswordMask::editingSpans(text);
        std::sort(spans.begin(), spans.end());
        QStringList parts;
        for (const auto& span : spans)
            parts << text.mid(span.first, span.second - span.first);
        return parts.join('|').toStdString();
    };
    // The kivrel form with any key names, "&path=" not typed yet.
    EXPECT_EQ(hidden("http://h/kivrel?user=u&pw=secr"), "secr");
    EXPECT_EQ(hidden("http://h/kivrel/x?user=u&pw=secr&pat next"), "secr");
    EXPECT_EQ(hidden("http://h/kivrel?user=u&pw=one&path=r"), "one");
    // A "password" key in any URL.
    EXPECT_EQ(hidden("http://h/repo?password=abc&b=1"), "abc");
    EXPECT_EQ(hidden("a\nhttp://h/kivel?user=u&password=xy\nb"), "xy");
    // User information before its "@": digits alone are a port.
    EXPECT_EQ(hidden("proxy=http://joe:sec"), "sec");
    EXPECT_EQ(hidden("http://joe:sec@host/x"), "sec");
    // Each URL ends at a blank; the complete forms of mask() are all there.
    EXPECT_EQ(hidden("http://h/kivrel?u=1&p=ab http://o/\n password = two words"), "ab|two words");
    // Every key of this URL reaches for the same far end: read once, its
    // 1.8 million characters take no longer than any other text as long.
    const QString keys = "http://h/r?" + QString("password=").repeated(200000);
    ASSERT_EQ(PasswordMask::editingSpans(keys).size(), 1);
    EXPECT_EQ(PasswordMask::editingSpans(keys)[0].second, keys.size());
    for (const char* text : {"http://host:8080/repo", "http://[::1]:21/x", "http://h/kivrel?user=u&pw",
                             "http://h/kivrel?user=joe", "http://h/repo?mypassword=x", "plain text", ""})
        EXPECT_EQ(hidden(text), "") << text;
}
