// The locales the pattern tests run in (the build makes them in
// build/locales, found through LOCPATH; a test fails where one is missing):
// a scope that sets one for its length.
#pragma once

#include <string>
#include <vector>

#include <QtGlobal>

class LocaleScope
{
public:
    explicit LocaleScope(const char* name);
    ~LocaleScope();
    Q_DISABLE_COPY_MOVE(LocaleScope)

    bool ok;

private:
    std::string before;
};

// A text (UTF-8) as the C library reads it in the current locale, the bytes
// regcomp and regexec are to see: as it is in a UTF-8 locale and in an ASCII
// one (where glibc reads each byte past ASCII as a character of its own);
// elsewhere each character as wcrtomb writes it, and the control character
// SUB for one the locale's character set cannot hold.
std::string asTheCLibraryReads(const std::string& utf8);

// The locales Filter and Search are compared with regexec in: the single-byte
// and UTF-8 C locales, collating ones in UTF-8 and in Latin-1, two with
// collating elements of more than one character (Czech "ch", Hungarian "dz"
// and "dzs") and one with case rules of its own.
const std::vector<const char*>& testLocales();
