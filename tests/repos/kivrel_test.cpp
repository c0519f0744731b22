// Credentials inside repository URLs: encoding, reading, rebuilding, masking.
#include <gtest/gtest.h>

#include <QString>

#include "repos/entry.h"
#include "repos/kivrel.h"
#include "tests/repos/conftree.h"

using Repo::Kivrel;

namespace
{

// Holds the four outputs of getAuth preset to "unset", so a test can tell an output the call left
// alone from one it wrote, even when the written value is empty.
struct Auth
{
    bool found = false;
    QString key1 = "unset", value1 = "unset", key2 = "unset", value2 = "unset";
};

// Runs the text overload of getAuth on fresh outputs and keeps its return value in found.
Auth authOf(const QString& text)
{
    Auth a;
    a.found = Kivrel::getAuth(text, a.key1, a.value1, a.key2, a.value2);
    return a;
}

}

TEST(KivrelEncoding, EscapesEachReservedCharacterInLowerCase)
{
    const QString reserved = "$&+,/:;=?@ \"<>#%{}|\\^~[]";
    // The escaped quote and backslash make the literal easy to misread; checking its size confirms
    // that the loop below covers all 24 reserved characters.
    ASSERT_EQ(reserved.size(), 24);
    for (QChar c : reserved) {
        // Width 2, base 16 and a '0' fill give a percent sign and two lower-case hex digits, so
        // '/' (0x2f) is expected as "%2f" and a space as "%20".
        const QString expected = QString("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        EXPECT_EQ(Kivrel::percentEncode(c), expected) << "character " << c.unicode();
    }
    EXPECT_EQ(Kivrel::percentEncode(" /:"), "%20%2f%3a");
}

TEST(KivrelEncoding, LeavesAsciiLettersDigitsAndMarksAlone)
{
    // Letters, digits and the marks "-_.!*'()" are not in the reserved set, so encoding leaves
    // them unchanged.
    EXPECT_EQ(Kivrel::percentEncode("Abc-09_.!*'()"), "Abc-09_.!*'()");
}

// dnf reads repository files as UTF-8 only: what the program writes into a
// URL is ASCII, whatever the user typed.
TEST(KivrelEncoding, EscapesEveryCharacterBeyondAsciiAsItsUtf8Bytes)
{
    EXPECT_EQ(Kivrel::percentEncode(QString::fromUtf8("caf\u00e9")), "caf%c3%a9");
    // U+00FF is written as its two UTF-8 bytes c3 bf, not as a single %ff.
    EXPECT_EQ(Kivrel::percentEncode(QString(QChar(0xff))), "%c3%bf");
    EXPECT_EQ(Kivrel::percentEncode(QString::fromUtf8("\u043f\u0430\u0440\u043e\u043b\u044c")),
              "%d0%bf%d0%b0%d1%80%d0%be%d0%bb%d1%8c");
    EXPECT_EQ(Kivrel::percentEncode(QString::fromUtf8("\u5bc6\u7801")), "%e5%af%86%e7%a0%81");
    // A surrogate pair is one character of four bytes.
    EXPECT_EQ(Kivrel::percentEncode(QString::fromUtf8("a\U0001f600b")), "a%f0%9f%98%80b");
    // A lone surrogate has no UTF-8 form.
    EXPECT_EQ(Kivrel::percentEncode(QString(QChar(0xd800))), "%ef%bf%bd");
}

TEST(KivrelEncoding, EscapesControlCharactersSoNoValueCanBreakALine)
{
    EXPECT_EQ(Kivrel::percentEncode("a\nb"), "a%0ab");
    EXPECT_EQ(Kivrel::percentEncode("\t\r"), "%09%0d");
    EXPECT_EQ(Kivrel::percentEncode(QString(QChar(0x7f))), "%7f");
    EXPECT_EQ(Kivrel::percentEncode(QString(QChar(0x01))), "%01");
    // White space to the masking pattern, so it must not stay raw either.
    EXPECT_EQ(Kivrel::percentEncode(QString(QChar(0xa0))), "%c2%a0");
    EXPECT_EQ(Kivrel::percentEncode(QString(QChar(0x85))), "%c2%85");
    // Decoding gives back the raw line breaks and brackets exactly, while the encoded form holds
    // no line break.
    const QString encoded = Kivrel::percentEncode(QString("x\ny[evil]\r\n"));
    EXPECT_FALSE(encoded.contains('\n'));
    EXPECT_FALSE(encoded.contains('\r'));
    EXPECT_EQ(Kivrel::percentDecode(encoded), "x\ny[evil]\r\n");
}

TEST(KivrelEncoding, EncodedPercentSignIsNotEncodedTwice)
{
    EXPECT_EQ(Kivrel::percentEncode("100%"), "100%25");
    // Only the percent sign is escaped and "25" stays raw, so decoding gives back the literal text
    // "%25" rather than "%".
    EXPECT_EQ(Kivrel::percentEncode("%25"), "%2525");
    EXPECT_EQ(Kivrel::percentDecode(Kivrel::percentEncode("%25%")), "%25%");
}

TEST(KivrelDecoding, DecodesOnePassEitherCase)
{
    // Decoding makes one pass: "%25" becomes "%", and the "41" after it is not scanned again, so
    // the result is "%41" rather than "A".
    EXPECT_EQ(Kivrel::percentDecode("%2541"), "%41");
    EXPECT_EQ(Kivrel::percentDecode("a%2Fb%2fc"), "a/b/c");
    // A single escape above 0x7f that starts no complete UTF-8 sequence decodes to the character
    // with that code.
    EXPECT_EQ(Kivrel::percentDecode("%e9"), QString(QChar(0xe9)));
}

TEST(KivrelDecoding, EscapesFormingUtf8GiveItsCharactersOthersTheirCode)
{
    // Files written before UTF-8 escaping read as they always did.
    EXPECT_EQ(Kivrel::percentDecode("caf%e9"), QString::fromUtf8("caf\u00e9"));
    // Each e9 is a three-byte lead, and the second one is not a continuation byte, so both fall
    // back to U+00E9.
    EXPECT_EQ(Kivrel::percentDecode("%e9%e9"), QString::fromUtf8("\u00e9\u00e9"));
    EXPECT_EQ(Kivrel::percentDecode("%85"), QString(QChar(0x85)));
    EXPECT_EQ(Kivrel::percentDecode("caf%c3%a9"), QString::fromUtf8("caf\u00e9"));
    EXPECT_EQ(Kivrel::percentDecode("%C3%A9"), QString::fromUtf8("\u00e9"));
    EXPECT_EQ(Kivrel::percentDecode("%e5%af%86%e7%a0%81"), QString::fromUtf8("\u5bc6\u7801"));
    EXPECT_EQ(Kivrel::percentDecode("%f0%9f%98%80"), QString::fromUtf8("\U0001f600"));
    // Not UTF-8: a lead byte before a byte that cannot follow it, a cut-off
    // sequence, an escaped surrogate, an overlong form.
    EXPECT_EQ(Kivrel::percentDecode("%c3%28"), QString::fromUtf8("\u00c3("));
    EXPECT_EQ(Kivrel::percentDecode("%c3"), QString(QChar(0xc3)));
    EXPECT_EQ(Kivrel::percentDecode("%e5%af"), QString::fromUtf8("\u00e5\u00af"));
    // The bytes ed a0 80 would encode a surrogate, so each one keeps its own code.
    EXPECT_EQ(Kivrel::percentDecode("%ed%a0%80"), QString::fromUtf8("\u00ed\u00a0\u0080"));
    // The bytes c0 af are an overlong form and are rejected in the same way.
    EXPECT_EQ(Kivrel::percentDecode("%c0%af"), QString::fromUtf8("\u00c0\u00af"));
    // Only consecutive escapes form a character; decoded text never does.
    EXPECT_EQ(Kivrel::percentDecode("%c3x%a9"), QString::fromUtf8("\u00c3x\u00a9"));
    EXPECT_EQ(Kivrel::percentDecode(QString::fromUtf8("%c3\u00a9")), QString::fromUtf8("\u00c3\u00a9"));
    // "%25" decodes to "%", and the "%c3" text that results is not decoded again.
    EXPECT_EQ(Kivrel::percentDecode("%25c3%25a9"), "%c3%a9");
    // A valid sequence after a stray byte is still found.
    EXPECT_EQ(Kivrel::percentDecode("%a9%c3%a9"), QString::fromUtf8("\u00a9\u00e9"));
}

TEST(KivrelDecoding, KeepsPercentWithoutTwoHexDigits)
{
    EXPECT_EQ(Kivrel::percentDecode("%"), "%");
    EXPECT_EQ(Kivrel::percentDecode("ab%4"), "ab%4");
    EXPECT_EQ(Kivrel::percentDecode("%zz%4g"), "%zz%4g");
    // The first "%" has no two hex digits and is kept; the second, followed by "41", decodes to
    // "A".
    EXPECT_EQ(Kivrel::percentDecode("%%41"), "%A");
}

TEST(KivrelGetAuth, ReadsTheFirstSegmentDecoded)
{
    // Keys are decoded as well as values. Only the first segment is read, so the values on the
    // second line never reach the outputs.
    const Auth a = authOf("http://h/kivrel?user%20name=joe%26co&pass=p%3d1&path=repo/x86\n"
                          "http://g/kivrel?u=second&p=two&path=r");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.key1, "user name");
    EXPECT_EQ(a.value1, "joe&co");
    EXPECT_EQ(a.key2, "pass");
    EXPECT_EQ(a.value2, "p=1");
}

TEST(KivrelGetAuth, IncompleteOrMissingSegmentLeavesOutputsAlone)
{
    // Each text lacks part of the segment: the kivrel path, the second pair, the path key, or any
    // text at all.
    for (const QString& text : {QString("http://h/repo"), QString("http://h/kivrel?user=u&path=r"),
                                QString("http://h/kivrel?user=u&pass=p"), QString()}) {
        const Auth a = authOf(text);
        EXPECT_FALSE(a.found) << text.toStdString();
        EXPECT_EQ(a.key1, "unset");
        EXPECT_EQ(a.value2, "unset");
    }
}

// An entry whose baseurl has no segment takes the credentials from its mirrorlist; once baseurl
// has a segment, its values are used.
TEST(KivrelGetAuth, EntryFallsBackToMirrorList)
{
    Repo::Entry entry;
    entry.baseurl = "http://h/plain";
    entry.mirrorlist = "http://m/kivrel?u=a&p=b&path=list";
    QString k1, v1, k2, v2;
    ASSERT_TRUE(Kivrel::getAuth(entry, k1, v1, k2, v2));
    EXPECT_EQ(v1, "a");
    EXPECT_EQ(v2, "b");

    entry.baseurl = "http://h/kivrel?x=1&y=2&path=r";
    ASSERT_TRUE(Kivrel::getAuth(entry, k1, v1, k2, v2));
    EXPECT_EQ(k1, "x");
    EXPECT_EQ(v2, "2");
}

TEST(KivrelReplaceAuth, RebuildsEverySegmentOfSeveralUrls)
{
    const QString urls = "http://a/kivrel?user=&pass=&path=one\nhttp://b/kivrel?user=&pass=&path=two";
    // Every segment on every line is rebuilt with the same values. The keys and paths are kept,
    // and the password is escaped (space to %20, "/" to %2f).
    const QString replaced = Kivrel::replaceAuth(urls, "joe", "s e/cret");
    EXPECT_EQ(replaced, "http://a/kivrel?user=joe&pass=s%20e%2fcret&path=one\n"
                        "http://b/kivrel?user=joe&pass=s%20e%2fcret&path=two");
    const Auth a = authOf(replaced);
    EXPECT_EQ(a.value1, "joe");
    EXPECT_EQ(a.value2, "s e/cret");
}

TEST(KivrelReplaceAuth, PasswordOnlyKeepsKeysAndUser)
{
    const QString url = "http://a/kivrel?login=joe&secret=old&path=r";
    // With the one-argument overload, only the second value changes; the key names and the user
    // stay as they were.
    EXPECT_EQ(Kivrel::replaceAuth(url, QString("new")), "http://a/kivrel?login=joe&secret=new&path=r");
}

TEST(KivrelReplaceAuth, TextWithoutSegmentComesBackUnchanged)
{
    // The path here is "repo", not "kivrel", so none of the three overloads finds a segment.
    const QString url = "http://a/repo?user=x&pass=y&path=r";
    EXPECT_EQ(Kivrel::replaceAuth(url, "k", "v", "k2", "v2"), url);
    EXPECT_EQ(Kivrel::replaceAuth(url, "u", "p"), url);
    EXPECT_EQ(Kivrel::replaceAuth(url, "p"), url);
}

TEST(KivrelReplaceAuth, EmptyUserAndPasswordStillFormASegment)
{
    // Empty values still produce "u=&p=", and getAuth then writes empty strings instead of leaving
    // the outputs at "unset".
    const QString replaced = Kivrel::replaceAuth("http://a/kivrel?u=x&p=y&path=r", "", "");
    EXPECT_EQ(replaced, "http://a/kivrel?u=&p=&path=r");
    const Auth a = authOf(replaced);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.value1, "");
    EXPECT_EQ(a.value2, "");
}

TEST(KivrelReplaceAuth, SpecialCharactersRoundTrip)
{
    const QString user = "a b&c=d/e%f\\1";
    const QString password = "p\nq\tr";
    const QString replaced = Kivrel::replaceAuth("http://a/kivrel?u=&p=&path=r", user, password);
    // The "&", "=" and "%" in the user are escaped, so they cannot be read as separators within
    // the segment.
    EXPECT_TRUE(replaced.contains("a%20b%26c%3dd%2fe%25f%5c1"));
    EXPECT_FALSE(replaced.contains('\n'));
    const Auth a = authOf(replaced);
    EXPECT_EQ(a.value1, user);
    EXPECT_EQ(a.value2, password);
    // The segment stays replaceable after a control character went in.
    EXPECT_EQ(authOf(Kivrel::replaceAuth(replaced, "x", "y")).value2, "y");
}

TEST(KivrelRegExps, UrlsRegExpCapturesPasswordAlsoBeforeSlashAndAtEnd)
{
    // Capture 1 is the password, which ends before "&path=" whether the path that follows is
    // absolute, empty or relative.
    QRegExp re = Kivrel::urlsRegExp();
    ASSERT_GE(re.indexIn("http://h/kivrel?u=a&p=s3cret&path=/abs/repo"), 0);
    EXPECT_EQ(re.cap(1), "s3cret");
    ASSERT_GE(re.indexIn("http://h/kivrel?u=a&p=tail&path="), 0);
    EXPECT_EQ(re.cap(1), "tail");
    ASSERT_GE(re.indexIn("http://h/kivrel?u=a&p=plain&path=repo"), 0);
    EXPECT_EQ(re.cap(1), "plain");
    EXPECT_LT(re.indexIn("http://h/repo?u=a&p=x&path=r"), 0);
}

TEST(KivrelRegExps, OneUrlRegExpMatchesAWholeUrl)
{
    // exactMatch requires the whole string to be a single URL.
    QRegExp re = Kivrel::oneUrlRegExp();
    ASSERT_TRUE(re.exactMatch("http://h/kivrel?u=a&p=pw&path=r/x"));
    EXPECT_EQ(re.cap(1), "pw");
    EXPECT_FALSE(re.exactMatch("http://h/r/x"));
    // Hand-written passwords hold what encoding would escape; the mirror
    // list field must hide them whole, as the log does.
    ASSERT_TRUE(re.exactMatch("http://h/kivrel?u=a&p=x&y z&path=r"));
    EXPECT_EQ(re.cap(1), "x&y z");
    // Path components between kivrel and "?" are still matched.
    ASSERT_TRUE(re.exactMatch("http://h/kivrel/repodata/repomd.xml?u=a&p=hush&path=r"));
    EXPECT_EQ(re.cap(1), "hush");
}

TEST(KivrelMasking, MasksEveryPasswordKeepingLength)
{
    const QString text = "http://a/kivrel?u=joe&p=one&path=/r\n"
                         "http://b/kivrel?u=ann&p=second&path=\n"
                         "http://c/plain";
    // Each password becomes one "*" per character, so "one" gives "***" and "second" gives six; a
    // URL without a segment is left untouched.
    EXPECT_EQ(Kivrel::maskPasswords(text),
              "http://a/kivrel?u=joe&p=***&path=/r\n"
              "http://b/kivrel?u=ann&p=******&path=\n"
              "http://c/plain");
    // The second argument sets the mask character.
    EXPECT_EQ(Kivrel::maskPasswords("http://a/kivrel?u=joe&p=pw&path=r", QChar(0x25cf)),
              QString("http://a/kivrel?u=joe&p=%1%1&path=r").arg(QChar(0x25cf)));
}

TEST(KivrelMasking, MasksAPasswordThatEndsItsUrl)
{
    // Without "&path=", a password runs to the next white space or to the end of the text, so
    // "one'" (four characters) becomes "****" and "two" becomes "***".
    EXPECT_EQ(Kivrel::maskPasswords("'http://a/kivrel?u=joe&p=one' and http://b/kivrel?u=ann&p=two"),
              "'http://a/kivrel?u=joe&p=**** and http://b/kivrel?u=ann&p=***");
}

TEST(KivrelMasking, MasksTheDownloadersForm)
{
    // This is the form the downloader logs, with repodata in the path and "password" as the key.
    const QString logged = "Downloading http://host/kivrel/repodata/repomd.xml?user=u&password=hush&path=repo";
    const QString masked = Kivrel::maskPasswords(logged);
    EXPECT_FALSE(masked.contains("hush"));
    EXPECT_EQ(masked, "Downloading http://host/kivrel/repodata/repomd.xml?user=u&password=****&path=repo");
    QRegExp re = Kivrel::urlsRegExp();
    ASSERT_GE(re.indexIn(logged), 0);
    EXPECT_EQ(re.cap(1), "hush");
}

TEST(KivrelMasking, TextWithoutPasswordIsUnchanged)
{
    EXPECT_EQ(Kivrel::maskPasswords("no urls here"), "no urls here");
    // An empty password gives nothing to mask, so the text comes back unchanged.
    EXPECT_EQ(Kivrel::maskPasswords("http://a/kivrel?u=joe&p=&path=r"), "http://a/kivrel?u=joe&p=&path=r");
}
