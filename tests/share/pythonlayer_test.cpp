// Runs the Python tests of the companion script and its yum layer
// (tests/share/test_*.py) with Debian's interpreter, each on a sandbox of its
// own; a script passes when it exits 0, and its whole output is shown when
// it does not.
#include <gtest/gtest.h>

#include <QProcess>

#include "common/sandbox.h"

namespace {

// Picks whether a script runs against a Kivrel server started inside its sandbox. runPythonTest
// checks the sandbox before starting that server, and starts the server before the interpreter.
// Each TEST pairs one script with a server choice; only test_partial.py also asks for the Fragile
// layout instead of the Shared default.
enum class Server { None, Kivrel };

void runPythonTest(const QString& script, Server server,
                   TestSandbox::Layout layout = TestSandbox::Layout::Shared)
{
    TestSandbox sandbox(layout);
    ASSERT_TRUE(sandbox.ok());
    // The server has to be up before python3 starts, so a script that loads repositories over HTTP
    // finds it listening.
    if (server == Server::Kivrel) {
        ASSERT_TRUE(sandbox.startKivrelServer());
    }

    QProcess process;
    process.setProcessEnvironment(sandbox.environment());
    // Merging stdout and stderr lets one readAll collect both, in the order written, for the
    // failure messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(sandbox.root());
    process.start("/usr/bin/python3", {TestSandbox::sourceDir() + "/tests/share/" + script});
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    // Waits at most 240000 ms, four minutes; the output is read whether or not the script
    // finished, so a timed-out script still shows what it printed.
    bool finished = process.waitForFinished(240000);
    QString output = QString::fromUtf8(process.readAll());
    if (!finished) {
        // Killing and reaping the interpreter before FAIL returns keeps it from running on once
        // the sandbox is destroyed.
        process.kill();
        process.waitForFinished();
        FAIL() << script.toStdString() << " did not finish in time:\n" << output.toStdString();
    }
    // A crashed script gives CrashExit, and its exit code alone cannot show that, so both are
    // checked.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
}

} // namespace

TEST(PythonLayer, ScriptReadsTheProgramsConfigurationAndRepositoryTable)
{
    runPythonTest("test_config.py", Server::None);
}

TEST(PythonLayer, RepositoriesLoadThroughDnfIncludingKivrelOverHttp)
{
    runPythonTest("test_repos.py", Server::Kivrel);
}

TEST(PythonLayer, LockBelongsToTheProcessAndRefusesOthers)
{
    runPythonTest("test_lock.py", Server::None);
}

TEST(PythonLayer, FailuresLeaveAsYumErrorsWithoutCredentials)
{
    runPythonTest("test_errors.py", Server::None);
}

TEST(PythonLayer, CollectionGivesThePackageListsGroupsAndRepositoryActs)
{
    runPythonTest("test_collection.py", Server::Kivrel);
}

TEST(PythonLayer, DetailsLoadChangeLogsAndGiveFilesRelationsAndHeaders)
{
    runPythonTest("test_details.py", Server::None);
}

TEST(PythonLayer, CleaningActsOnTheCacheFolderOnlyWithYumsResults)
{
    runPythonTest("test_cleaning.py", Server::None);
}

TEST(PythonLayer, ApplyListsAsksAndRunsTheTransactionOrFailsAsAYumError)
{
    runPythonTest("test_apply.py", Server::Kivrel);
}

TEST(PythonLayer, FileListsAndChangeLogsFromTheCachedMetadataAreDnfs)
{
    runPythonTest("test_metadata.py", Server::None);
}

TEST(PythonLayer, TheMachinesArchitectureStandsForANameAndUndoableUpdatesAreTold)
{
    runPythonTest("test_multiarch.py", Server::None);
}

TEST(PythonLayer, ARunThatRpmDoesInPartAndAFailedDownloadAreToldWithTheirReasons)
{
    runPythonTest("test_partial.py", Server::Kivrel, TestSandbox::Layout::Fragile);
}

TEST(PythonLayer, SignaturesAreCheckedWhereGpgcheckAsksAndKeysFetchedWithoutShowingCredentials)
{
    runPythonTest("test_signatures.py", Server::Kivrel);
}

TEST(PythonLayer, RowsListingsAndAppliesFollowDnfsPrioritiesCostsAndObsoletingUpdates)
{
    runPythonTest("test_priority.py", Server::None);
}
