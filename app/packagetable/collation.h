// What the current locale's character set and collation tell about how
// glibc's regcomp and regexec read a pattern and a text: whether bytes are
// read as UTF-8, as single-byte characters or otherwise, and the bytes a
// text (UTF-8, as the table holds it) comes to in that set; where a range in a
// bracket expression goes by the collation, the collation sequence value
// each character has there; and the collating elements of more than one
// character (Czech "ch", Hungarian "dzs", "l·" in many locales), which a
// bracket expression regexec builds as a complex one reads as one
// character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

namespace PackageTable
{

class Collation
{
public:
    enum Charset { Utf8, SingleByte, Other };

    // The facts of the locale in force at the call (LC_CTYPE and
    // LC_COLLATE), read once per locale and kept for the process.
    static const Collation& current();

    Charset charset() const;
    // Whether regcomp and regexec are given texts in the locale's own bytes
    // rather than in UTF-8: where its character set is neither UTF-8 nor
    // ASCII. (In an ASCII locale glibc reads each byte past ASCII as a
    // character of its own: UTF-8 finds UTF-8 there, as it does for every
    // program a user runs in the C locale.)
    bool recodes() const;
    // Where recodes(), rewrites the UTF-8 text from `from` to its end in the
    // locale's bytes: each character as the C library writes it (wcrtomb),
    // and one the character set cannot hold as the control character SUB
    // (U+001A), which texts hardly ever hold themselves.
    void recode(std::string& text, size_t from = 0) const;
    // The text as regcomp and regexec are given it: up to where its first
    // NUL would end an 8-bit string, recoded.
    std::string localBytes(const QString& text) const;
    // The length of the text's first run of ASCII, read eight bytes at a
    // time: most texts are ASCII throughout.
    static size_t asciiPrefix(const unsigned char* text, size_t length);
    // Whether the locale has collation rules of its own: ranges then hold
    // the characters whose sequence value lies between their ends'.
    bool rules() const;
    // The sequence value regcomp gives a character (a code point; in a
    // single-byte locale, the wide character of a byte); ~0 for one the
    // collation leaves out, which no range holds.
    uint32_t sequence(uint32_t character) const;

    // The elements of more than one character whose first character is
    // ASCII, as bytes in the locale's encoding.
    const std::vector<QByteArray>& asciiElements() const;
    // The first characters of the other such elements: code points in a
    // UTF-8 locale, bytes in a single-byte one. Sorted.
    const std::vector<uint32_t>& otherElementLeads() const;
    // Whether one of those other elements begins at text[i] (where a lead
    // begins).
    bool otherElementAt(const char* text, size_t length, size_t i) const;
    // Whether a longer element begins with this one ("dzs" with "dz"):
    // regexec reads the longest, which an alternation cannot tell.
    bool beginsLonger(const QByteArray& element) const;

private:
    Collation();

    Charset set = Other;
    bool recoding = false;
    // In a single-byte set, its characters past ASCII by code point, each
    // with the byte the C library reads as it.
    std::vector<std::pair<uint32_t, unsigned char>> byteOf;
    bool hasRules = false;
    const char* table = nullptr;
    std::vector<QByteArray> ascii;
    std::vector<uint32_t> otherLeads;
    // Sorted by their bytes.
    std::vector<QByteArray> others;
    std::vector<QByteArray> elements;
};

}
