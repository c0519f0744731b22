// Share-directory lookup and host extraction from URLs.
#include <gtest/gtest.h>

#include "foundation/share.h"
#include "foundation/url.h"
#include "tests/foundation/envguard.h"
#include "tests/foundation/qtprinters.h"

TEST(ShareLookup, UnsetVariableUsesInstalledDirectory)
{
    EnvGuard guard("KUVSHARE");
    qunsetenv("KUVSHARE");
    EXPECT_EQ(Share::absolute("python/YumIO.py"), QString("/usr/share/kuv/python/YumIO.py"));
}

TEST(ShareLookup, SetVariableIsJoinedWithOneSlashAndNoFolding)
{
    EnvGuard guard("KUVSHARE");
    qputenv("KUVSHARE", "/opt/kuv/share");
    EXPECT_EQ(Share::absolute("icons/update.png"), QString("/opt/kuv/share/icons/update.png"));
    qputenv("KUVSHARE", "/opt/kuv/share/");
    EXPECT_EQ(Share::absolute("webbrowser"), QString("/opt/kuv/share//webbrowser"));
}

TEST(ShareLookup, EmptyVariableIsUsedAsGiven)
{
    EnvGuard guard("KUVSHARE");
    qputenv("KUVSHARE", "");
    EXPECT_EQ(Share::absolute("pixmaps/kuv.icon.png"), QString("/pixmaps/kuv.icon.png"));
}

TEST(ShareLookup, PercentSignsInThePathsAreKept)
{
    EnvGuard guard("KUVSHARE");
    qputenv("KUVSHARE", "/tmp/%2dir");
    EXPECT_EQ(Share::absolute("a%1b"), QString("/tmp/%2dir/a%1b"));
}

TEST(UrlHost, HostBeforeThePath)
{
    EXPECT_EQ(URL::getHost("http://example.com/repo/x86_64/"), QString("example.com"));
    EXPECT_EQ(URL::getHost("https://mirror.example.org"), QString("mirror.example.org"));
}

TEST(UrlHost, UserPartAndPortStayInTheHost)
{
    EXPECT_EQ(URL::getHost("http://user:secret@example.com:8080/kivrel?user=u"),
              QString("user:secret@example.com:8080"));
}

TEST(UrlHost, EmptyAuthorityIsEmptyButNotNull)
{
    QString host = URL::getHost("file:///var/repo");
    EXPECT_TRUE(host.isEmpty());
    EXPECT_FALSE(host.isNull());
}

TEST(UrlHost, NoAuthorityGivesNull)
{
    EXPECT_TRUE(URL::getHost("example.com:8080/repo").isNull());
    EXPECT_TRUE(URL::getHost("/var/repo").isNull());
    EXPECT_TRUE(URL::getHost("http://").isNull());
    EXPECT_TRUE(URL::getHost("http:/example.com/").isNull());
    EXPECT_TRUE(URL::getHost("").isNull());
}

TEST(UrlHost, OnlyTheFirstColonCounts)
{
    // The first colon is the user part's, which is not followed by "//".
    EXPECT_TRUE(URL::getHost("user:pw@host//path").isNull());
    EXPECT_EQ(URL::getHost("ftp://host/a://b/"), QString("host"));
}
