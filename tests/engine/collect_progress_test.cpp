// The collections' progress on the bars, as a recording minion sees it: a
// collection from the sandbox with a cold and then a warm cache, the kivrel
// repository included, and the loads of change logs and file lists; the
// repository acts that the script's callbacks start, also when a repository
// reports out of order; the same callbacks once no relay is installed; and
// activity texts, which never show a password of any form.
#include "tests/engine/collect_test.h"

#include <utility>

#include "engine/passwordmask.h"
#include "engine/progress.h"
#include "foundation/hprogressbar.h"
#include "tests/engine/progress_test.h"

namespace {

class CollectProgress : public CollectTest
{
protected:
    void SetUp() override
    {
        CollectTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        total = new HProgressBar(window.get());
        item = new HProgressBar(window.get());
        io->setup(window.get(), total, item);
    }

    // The lines of the operations run since the last call.
    static QStringList take() { return std::exchange(RecordingMinion::lines, {}); }

    // Checks one operation's lines: it starts its total as `totalText` over
    // `tail`, and the total bar never goes back and reaches `tail` before
    // the closing reset. Returns the activities of its items, in order.
    static QStringList itemsOf(const QStringList& lines, const QString& totalText, Steps tail)
    {
        const std::string all = lines.join('\n').toStdString();
        const int start = lines.indexOf("total|" + totalText + "|" + QString::number(tail));
        EXPECT_GE(start, 0) << all;
        EXPECT_EQ(lines.value(lines.size() - 1), "reset") << all;
        QStringList activities;
        Steps reached = 0;
        for (int i = start + 1; start >= 0 && i < lines.size() - 1; ++i) {
            const QStringList parts = lines[i].split('|');
            if (parts.size() < 2) {
                ADD_FAILURE() << "a reset before the end: " << all;
                break;
            }
            const Steps value = parts[parts[0] == "item" ? 2 : 1].toULongLong();
            EXPECT_GE(value, reached) << "the total bar went back at " << lines[i].toStdString();
            reached = value;
            if (parts[0] == "item")
                activities << parts[1];
        }
        EXPECT_EQ(reached, tail) << all;
        return activities;
    }

    // One repository's acts, each once: the metadata files, fetched in
    // turn, start one download item each.
    static QStringList actsOf(const QStringList& activities, const QString& repo)
    {
        QStringList acts;
        for (const QString& activity : activities) {
            if (activity.endsWith(" for " + repo) && acts.value(acts.size() - 1) != activity)
                acts << activity;
        }
        return acts;
    }

    // Both bars as the end of an operation leaves them.
    void expectBarsAtRest()
    {
        for (HProgressBar* bar : {total, item}) {
            EXPECT_EQ(bar->maximum(), 1);
            EXPECT_EQ(bar->text(), "");
            EXPECT_FALSE(bar->isEnabled());
        }
    }

    RecordingMinion::Installed recording;
    HProgressBar* total = nullptr;
    HProgressBar* item = nullptr;
};

}

TEST_F(CollectProgress, CollectionsShowTheirPhasesAndEachRepositorysActsInOrder)
{
    ASSERT_TRUE(sandbox.startKivrelServer());
    ASSERT_TRUE(sandbox.fillKivrelCredentials());
    // A fresh script object reads the credentials.
    io->clear();
    const QHash<QString, bool> withRemote{{TestSandbox::kivrelRepoId(), true}};
    const QStringList repos{"kuv-main", TestSandbox::kivrelRepoId()};

    ASSERT_TRUE(io->collect(withRemote)) << dialogs().join('\n').toStdString();
    const QStringList cold = take();
    expectBarsAtRest();
    io->clear();
    ASSERT_TRUE(io->collect(withRemote));
    const QStringList warm = take();
    ASSERT_TRUE(io->collectOtherData());
    const QStringList changeLogs = take();
    ASSERT_TRUE(io->collectFileLists());
    const QStringList fileLists = take();
    expectBarsAtRest();
    EXPECT_EQ(dialogs(), QStringList());

    for (const QStringList* lines : {&cold, &warm}) {
        SCOPED_TRACE(lines == &cold ? "cold cache" : "warm cache");
        const QStringList activities = itemsOf(*lines, "Initializing: Total Progress", 24000);
        ASSERT_GE(activities.size(), 5);
        EXPECT_EQ(activities.mid(0, 2), QStringList({"Preparing", "Reading repositories"}));
        EXPECT_EQ(activities.mid(activities.size() - 3),
                  QStringList({"Collecting updatable packages",
                               "Collecting installed and available packages", "Collecting groups"}));
        for (const QString& repo : repos) {
            // A fresh cache fetches repomd and the metadata; a warm one only
            // converts and reads.
            QStringList expected;
            if (lines == &cold)
                expected << "Downloading repository contents repomd for " + repo
                         << "Downloading repository contents for " + repo;
            expected << "Converting repository contents for " + repo
                     << "Reading repository contents for " + repo;
            EXPECT_EQ(actsOf(activities, repo), expected);
        }
    }

    const QStringList changeLogActs =
        itemsOf(changeLogs, "Loading miscellaneous data: Total Progress", 15000);
    for (const QString& repo : repos) {
        const QStringList acts = actsOf(changeLogActs, repo);
        EXPECT_EQ(acts.mid(acts.size() - 2),
                  QStringList({"Converting repository miscellaneous data for " + repo,
                               "Reading repository miscellaneous data for " + repo}));
    }
    // dnf has the file lists already: nothing is read, and the bar fills.
    EXPECT_EQ(itemsOf(fileLists, "Loading file lists: Total Progress", 15000),
              QStringList({"Reading repositories"}));

    // Neither the kivrel user nor the password reaches a bar.
    for (const QString& line : cold + warm + changeLogs + fileLists) {
        EXPECT_FALSE(line.contains(sandbox.kivrelPassword())) << line.toStdString();
        EXPECT_FALSE(line.contains(sandbox.kivrelUser())) << line.toStdString();
        EXPECT_FALSE(line.contains("kivrel")) << line.toStdString();
    }
}

TEST_F(CollectProgress, ActsNeverGoBackAndCallbacksWithoutARelayDoNothing)
{
    CollectTestAccess::collectSubject(*io) = "contents";
    CollectTestAccess::actCounter(*io) = 0;
    {
        // The relay of an operation, here in the GUI thread: the minion gets
        // every call at once.
        ProgressUser user(CollectTestAccess::progress(*io), total, item);
        Progress* progress = CollectTestAccess::progress(*io);
        ASSERT_NE(progress, nullptr);
        progress->startTotal("T", 15000);
        progress->startItem("Reading repositories", 1000, 1);
        progress->setupItemActs(14000, 10);
        ASSERT_TRUE(YumIOTestAccess::py(*io,
            "yumIOC.collectGrabMeterStart('/a/repomd.xml', 'repomd.xml', 'a', None, None)\n"
            "yumIOC.collectGrabMeterStart('/a/metadata', 'metadata', 'a', 100, None)\n"
            "yumIOC.collectProgress(0, 1, 'a')\n"
            // repomd again, after the conversion.
            "yumIOC.collectGrabMeterStart('/a/repomd.xml', 'repomd.xml', 'a', None, None)\n"));
        EXPECT_EQ(CollectTestAccess::actCounter(*io), 4);
        ASSERT_TRUE(YumIOTestAccess::py(*io,
            "yumIOC.collectProgress(-1, -1, 'a')\n"
            "yumIOC.collectGrabMeterStart('/b/repomd.xml', 'repomd.xml', 'b', None, None)\n"));
        EXPECT_EQ(CollectTestAccess::actCounter(*io), 7);
    }
    EXPECT_EQ(take(), QStringList({
        "reset", "total|T|15000", "item|Reading repositories|0|1",
        "item|Downloading repository contents repomd for a|1000|1",
        "item|Downloading repository contents for a|3800|100",
        "item|Converting repository contents for a|5200|1",
        // An empty item where the run stands.
        "item|Downloading repository contents repomd for a|6600|1",
        "item|Reading repository contents for a|6600|1", "value|8000|1",
        "item|Downloading repository contents repomd for b|8000|1", "reset"}));

    // Outside an operation the callbacks change nothing and say nothing, not
    // even about arguments they would refuse.
    ASSERT_EQ(CollectTestAccess::progress(*io), nullptr);
    const int start = logLines().size();
    ASSERT_TRUE(YumIOTestAccess::py(*io,
        "yumIOC.collectGrabMeterStart('/c/repomd.xml', 'repomd.xml', 'c', 'size?', None)\n"
        "yumIOC.collectProgress(1, 5, 7)\n"
        "yumIOC.collectProgress(-1, -1, 'c')\n"
        "yumIOC.collectGrabMeterUpdate(50)\n"));
    EXPECT_EQ(CollectTestAccess::actCounter(*io), 7);
    EXPECT_EQ(CollectTestAccess::currentRepo(*io), "b");
    EXPECT_EQ(logLines(start), QStringList());
    EXPECT_EQ(dialogs(), QStringList());
    EXPECT_EQ(RecordingMinion::lines, QStringList());
}

TEST_F(CollectProgress, NoActivityTextShowsAPasswordOfAnyForm)
{
    CollectTestAccess::collectSubject(*io) = "contents";
    CollectTestAccess::actCounter(*io) = 0;
    {
        ProgressUser user(CollectTestAccess::progress(*io), total, item);
        Progress* progress = CollectTestAccess::progress(*io);
        ASSERT_NE(progress, nullptr);
        progress->startTotal("Total for http://joe:s3cret@h/r", 15000);
        progress->startItem("Reading\npassword = s3cret", 1000, 1);
        progress->setupItemActs(14000, 100);
        // Locations and URLs as the downloader knows them: the cut to the
        // repository or file name must not leave a password that the whole
        // address would show as one.
        ASSERT_TRUE(YumIOTestAccess::py(*io,
            "yumIOC.collectGrabMeterStart('https://joe:s3cret@mirror.example/repomd.xml', 'r', 'a', None, None)\n"
            "yumIOC.collectGrabMeterStart('http://h/kivrel/repodata/repomd.xml?user=joe&password=s3cret&path=some/repo', 'r', 'a', None, None)\n"
            "yumIOC.applyGrabMeterStart('http://joe:s3cret@h', None, None, 10, None)\n"
            "yumIOC.applyGrabMeterStart('http://h/kivrel/Packages/x.rpm?user=joe&password=s3cret&path=repo', None, None, 10, None)\n"
            // The kivrel form keeps its shorter text.
            "yumIOC.applyGrabMeterStart('http://h/kivrel?user=joe&password=s3cret&path=repo/x.rpm', None, None, 10, None)\n"));
    }
    const QStringList lines = take();
    QStringList activities;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
        const QStringList parts = line.split('|');
        if (parts[0] == "total" || parts[0] == "item")
            activities << parts[1];
    }
    const QString hidden = PasswordMask::hidden();
    EXPECT_EQ(activities,
              QStringList({"Total for http://joe:" + hidden + "@h/r", "Reading\npassword = " + hidden,
                           "Downloading repository contents repomd for joe:" + hidden + "@mirror.example",
                           "Downloading repository contents for repomd.xml?user=joe&password=" + hidden
                               + "&path=some",
                           "Downloading joe:" + hidden + "@h header",
                           "Downloading x.rpm?user=joe&password=" + hidden + "&path=repo header",
                           "Downloading x header"}));
    EXPECT_EQ(dialogs(), QStringList());
}
