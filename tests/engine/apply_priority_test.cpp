// The engine, script and yum layer on repositories of different priority
// and cost (tests/share/priorityroot.py, whose layer test compares the same
// rows and transactions with dnf's command line): each row is the package
// dnf takes for its name, and an Update of a name that dnf replaces by an
// obsoleting package is confirmed as that replacement, listed under
// Obsoleting, and done.
#include "tests/engine/engine_test.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

class PriorityApplyTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start("/usr/bin/python3",
                   {TestSandbox::sourceDir() + "/tests/share/priorityroot.py", dir.path()});
        ASSERT_TRUE(make.waitForFinished(120000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAll().toStdString();
        savedHome = qgetenv("HOME");
        qputenv("HOME", home().toUtf8());
        ConfigRoot::setRoot(dir.path());
        makeEngine();
        ASSERT_TRUE(io->initialize());
        ASSERT_TRUE(io->collect({}));
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        ConfigRoot::setRoot(QString());
        qputenv("HOME", savedHome);
    }

    QString home() const { return dir.path() + "/home"; }

    // Each top-level entry as "name state version [repository]", sorted.
    QStringList rows() const
    {
        static const char* const states[] = {"updatable", "available", "installed"};
        QStringList list;
        for (const Package::Entry* entry : *io) {
            list << QStringLiteral("%1 %2 %3 [%4]")
                        .arg(entry->name, states[entry->state], entry->verRel, entry->repo);
        }
        list.sort();
        return list;
    }

    void mark(const QString& name, Package::Action action)
    {
        for (Package::Entry* entry : *io) {
            if (entry->name == name) {
                entry->action = action;
                return;
            }
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
    }

    // The installroot's packages as name-version-release, sorted.
    QStringList installed() const
    {
        QProcess rpm;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home());
        rpm.setProcessEnvironment(environment);
        rpm.start("rpm", {"--root", dir.path() + "/root", "-qa", "--qf",
                          "%{NAME}-%{VERSION}-%{RELEASE}\\n"});
        EXPECT_TRUE(rpm.waitForFinished(60000));
        QStringList list = QString::fromUtf8(rpm.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        list.sort();
        return list;
    }

    QTemporaryDir dir;
    DialogAnswerer answerer;
    QByteArray savedHome;
};

} // namespace

TEST_F(PriorityApplyTest, RowsAreDnfsChoiceAndAnObsoletingUpdateIsConfirmedAsTheReplacement)
{
    EXPECT_EQ(rows(), QStringList({"both updatable 1.1-1 [kuv-vendor]",
                                   "bothng available 2.0-1 [kuv-vendor]",
                                   "pa available 1.0-1 [kuv-vendor]",
                                   "pc available 1.0-1 [kuv-vendor-mirror]",
                                   "po available 1.0-1 [kuv-distro]",
                                   "pu updatable 1.1-1 [kuv-vendor]",
                                   "pw available 1.0-1 [kuv-vendor]",
                                   "pz installed 1.0-1 [installed]"}));
    mark("both", Package::Update);
    mark("pc", Package::Install);

    EXPECT_TRUE(io->apply());

    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen.first().text,
              "Transaction to be performed:\n"
              "\tInstall: pc 1.0-1 (noarch) [kuv-vendor-mirror]\n"
              "\tInstall: bothng 2.0-1 (noarch) [kuv-vendor]\n"
              "Other Transactions:\n"
              "\tObsoleting: both 1.0-1 (noarch) with bothng 2.0-1 (noarch)\n"
              "Total download size: 0b\n");
    EXPECT_EQ(installed(), QStringList({"bothng-2.0-1", "pc-1.0-1", "pu-1.0-1", "pz-1.0-1"}));
}
