// The pattern tests' locales.
#include "tests/common/locales.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <wchar.h>

#include <QByteArray>
#include <QString>
#include <QVector>

// The old locale's name is copied at once, because the string setlocale returns may be overwritten
// by the next setlocale call, which follows right below.
LocaleScope::LocaleScope(const char* name)
    : before(std::setlocale(LC_ALL, nullptr))
{
    // A name that is not installed leaves the locale unchanged and ok false; the destructor
    // restores the old locale either way.
    ok = std::setlocale(LC_ALL, name) != nullptr;
}

LocaleScope::~LocaleScope()
{
    std::setlocale(LC_ALL, before.c_str());
}

const std::vector<const char*>& testLocales()
{
    static const std::vector<const char*> names = {"C",           "C.UTF-8",     "en_US.UTF-8",
                                                   "de_DE.UTF-8", "cs_CZ.UTF-8", "tr_TR.UTF-8",
                                                   "hu_HU.UTF-8", "de_DE.ISO-8859-1"};
    return names;
}

std::string asTheCLibraryReads(const std::string& utf8)
{
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return utf8;
    std::string result;
    const QVector<uint> characters = QString::fromUtf8(utf8.data(), int(utf8.size())).toUcs4();
    for (uint c : characters) {
        char bytes[MB_LEN_MAX];
        // A fresh state for each character: after a failed conversion the state is unspecified, so
        // none is carried on to the next character.
        mbstate_t state{};
        const size_t length = wcrtomb(bytes, wchar_t(c), &state);
        if (length == size_t(-1))
            result += '\x1a';
        else
            result.append(bytes, length);
    }
    return result;
}
