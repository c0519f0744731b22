// Signatures checked as dnf's command line checks them, through the whole
// program under Xvfb, on a sandbox with the repository of
// scripts/make-signed-repo (gpgcheck=1, gpgkey= naming key A; one package
// signed with A, one unsigned, one signed with key B) beside the unchecked
// ones. A package signed with A brings the question whether to import A:
// No fails the apply before anything changes, the marks stay and the next
// Apply asks again; Yes imports A into the installroot's rpm database and
// installs. The unsigned package and the one signed with B then fail with
// dnf's reasons, which dnf's own command line gives on the same sandbox, and
// without a question, A being there; the package signed with A installs
// again without one. The rpm database is read after every apply; the host's
// rpm database and the user's keyring stay as they were.
#include "tests/app/mainwindow_test.h"

#include <pwd.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include "engine/configroot.h"
#include "tests/e2e/applydriver.h"
#include "tests/e2e/childscenario.h"

using A = MainWindowTestAccess;

namespace
{

const char* const signaturesChildVariable = "KUV_E2E_SIGNATURES_CHILD";

// Adds the signed repository; the fingerprints of its keys by name ("a",
// "b"), none after reporting the script's output.
QHash<QString, QString> addSignedRepository(const TestSandbox& sandbox)
{
    QStringList arguments{TestSandbox::sourceDir() + "/scripts/make-signed-repo", sandbox.root()};
    if (!qEnvironmentVariableIsEmpty("KUV_TEST_RPMS"))
        arguments << "--rpms" << qEnvironmentVariable("KUV_TEST_RPMS");
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("/usr/bin/python3", arguments);
    if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit
        || script.exitCode() != 0) {
        ADD_FAILURE() << "make-signed-repo failed:\n" << script.readAll().toStdString();
        return {};
    }
    QFile file(sandbox.root() + "/keys/signing-keys");
    QHash<QString, QString> fingerprints;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
            fingerprints.insert(line.section(' ', 0, 0), line.section(' ', 1));
    }
    return fingerprints;
}

// Every file below the host's rpm database folders and the user's keyring,
// with its size and time: what must not change.
QStringList hostState()
{
    const QString home = QString::fromLocal8Bit(getpwuid(getuid())->pw_dir);
    QStringList state;
    for (const QString& folder : {QStringLiteral("/var/lib/rpm"), home + "/.rpmdb", home + "/.gnupg"}) {
        state << folder + (QFileInfo::exists(folder) ? " exists" : " missing");
        QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo info(files.next());
            state << QString("%1 %2 %3").arg(info.filePath()).arg(info.size())
                         .arg(info.lastModified().toMSecsSinceEpoch());
        }
    }
    return state;
}

QStringList withPackages(QStringList packages, const QStringList& more)
{
    packages += more;
    packages.sort();
    return packages;
}

// The lines dnf's command line writes to standard error when it refuses
// to install these packages of the sandbox for their signatures, without
// its "Error: " and the release version notice of an installroot without a
// release package.
QStringList dnfRefusal(const TestSandbox& sandbox, const QStringList& names)
{
    QProcess dnf;
    dnf.setProcessEnvironment(sandbox.environment());
    dnf.start("dnf", QStringList{"-y", "-q", "-c", sandbox.yumConf(), "--installroot",
                                 sandbox.installRoot(), "--disablerepo", "kuv-remote", "install"}
                         + names);
    if (!dnf.waitForFinished(120000)) {
        ADD_FAILURE() << "dnf did not finish";
        return {};
    }
    EXPECT_EQ(dnf.exitCode(), 1);
    QStringList lines;
    for (QString line : QString::fromUtf8(dnf.readAllStandardError()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("Unable to detect release version"))
            continue;
        if (line.startsWith("Error: "))
            line.remove(0, 7);
        lines << line.trimmed();
    }
    return lines;
}

void signaturesCheckedThroughTheWindow()
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb with KUV_TEST_PLATFORM=xcb";
    const QStringList hostBefore = hostState();
    TestSandbox sandbox;
    ASSERT_NO_FATAL_FAILURE(enterSandbox(sandbox));
    const QHash<QString, QString> fingerprints = addSignedRepository(sandbox);
    ASSERT_EQ(fingerprints.size(), 2);
    const QString fingerprintA = fingerprints.value("a");
    QString groupedA;
    for (int i = 0; i < fingerprintA.size(); i += 4)
        groupedA += (i ? " " : "") + fingerprintA.mid(i, 4);
    const QString keyA = "gpg-pubkey-" + fingerprintA.right(8).toLower() + "-";
    const QStringList atStart = TestSandbox::installedAtStart();
    ASSERT_EQ(sandbox.installedPackages(), atStart);

    std::unique_ptr<MainWindow> window;
    ASSERT_NO_FATAL_FAILURE(showReadyWindow(window));
    DialogAnswerer answerer;

    // Package signed with A, beside one of an unchecked repository: the
    // question shows the key as dnf does; No changes nothing.
    ASSERT_TRUE(clickAction(*window, "kuv-signed"));
    ASSERT_TRUE(clickAction(*window, "kuv-docs"));
    ASSERT_EQ(shownAction(*window, "kuv-signed"), Package::Install);
    ASSERT_EQ(shownAction(*window, "kuv-docs"), Package::Install);
    answerer.messageBoxButton = QStringLiteral("No");
    clickApply(*window);
    ASSERT_TRUE(window->isReady());
    ASSERT_EQ(answerer.shown.size(), 3);
    EXPECT_EQ(answerer.shown[0].kind, "confirm");
    EXPECT_EQ(answerer.shown[1].kind, "message box");
    EXPECT_EQ(answerer.shown[1].title, "Import GPG Key");
    EXPECT_EQ(answerer.shown[1].text,
              "Package kuv-signed-1.0-1.noarch of repository \"KUV Sandbox Signed\" (kuv-signed) is "
              "signed with a GPG key that is not installed.\n\nImporting GPG key 0x"
                  + fingerprintA.right(8) + ":\n Userid     : \"KUV Sandbox Key A "
                  "<key-a@kuv-sandbox.example>\"\n Fingerprint: " + groupedA + "\n From       : "
                  + sandbox.root() + "/keys/RPM-GPG-KEY-kuv-a\n\nImport the key and go on?");
    EXPECT_EQ(answerer.shown[2].kind, "error");
    EXPECT_EQ(answerer.shown[2].title, "KUV Yum Error");
    EXPECT_TRUE(answerer.shown[2].text.contains(
        "GPG check FAILED for kuv-signed-1.0-1.noarch (repository kuv-signed):\n"
        " - Didn't install any keys\nError applying changes"))
        << answerer.shown[2].text.toStdString();
    EXPECT_EQ(sandbox.installedPackages(), atStart);
    EXPECT_EQ(shownAction(*window, "kuv-signed"), Package::Install);
    EXPECT_EQ(shownAction(*window, "kuv-docs"), Package::Install);

    // Asked again; Yes imports A into the installroot, and both install.
    answerer.shown.clear();
    answerer.messageBoxButton = QStringLiteral("Yes");
    clickApply(*window);
    ASSERT_TRUE(window->isReady());
    ASSERT_EQ(answerer.shown.size(), 2);
    EXPECT_EQ(answerer.shown[0].kind, "confirm");
    EXPECT_EQ(answerer.shown[1].title, "Import GPG Key");
    QStringList installed = sandbox.installedPackages();
    const QStringList keys = installed.filter(QRegularExpression("^gpg-pubkey-"));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(keys[0].startsWith(keyA)) << keys[0].toStdString();
    const QStringList withA = withPackages(atStart, {keys[0], "kuv-docs-1.0-1", "kuv-signed-1.0-1"});
    EXPECT_EQ(installed, withA);
    EXPECT_EQ(shownState(*window, "kuv-signed"), Package::Installed);

    // Unsigned, and signed with B: refused for dnf's reasons, without a
    // question now that A is there.
    answerer.shown.clear();
    ASSERT_TRUE(clickAction(*window, "kuv-unsigned"));
    ASSERT_TRUE(clickAction(*window, "kuv-otherkey"));
    clickApply(*window);
    ASSERT_TRUE(window->isReady());
    ASSERT_EQ(answerer.shown.size(), 2);
    EXPECT_EQ(answerer.shown[0].kind, "confirm");
    EXPECT_EQ(answerer.shown[1].kind, "error");
    const QString refused = answerer.shown[1].text;
    EXPECT_TRUE(refused.contains("GPG check FAILED for kuv-otherkey-1.0-1.noarch (repository "
                                 "kuv-signed):\n - The GPG keys listed for the \"KUV Sandbox Signed\" "
                                 "repository are already installed but they are not correct for this "
                                 "package.\n"))
        << refused.toStdString();
    EXPECT_TRUE(refused.contains("GPG check FAILED for kuv-unsigned-1.0-1.noarch (repository "
                                 "kuv-signed):\n - Package kuv-unsigned-1.0-1.noarch.rpm is not signed\n"))
        << refused.toStdString();
    EXPECT_EQ(sandbox.installedPackages(), withA);
    EXPECT_EQ(shownAction(*window, "kuv-unsigned"), Package::Install);
    EXPECT_EQ(shownAction(*window, "kuv-otherkey"), Package::Install);

    // Without them, the package signed with A goes and comes back, and is
    // not asked for again.
    answerer.shown.clear();
    for (const char* name : {"kuv-unsigned", "kuv-otherkey"}) {
        ASSERT_TRUE(clickAction(*window, name));
        ASSERT_EQ(shownAction(*window, name), Package::NoAction) << name;
    }
    ASSERT_TRUE(clickAction(*window, "kuv-signed"));
    ASSERT_EQ(shownAction(*window, "kuv-signed"), Package::Remove);
    clickApply(*window);
    ASSERT_TRUE(window->isReady());
    EXPECT_FALSE(sandbox.installedPackages().contains("kuv-signed-1.0-1"));
    ASSERT_TRUE(clickAction(*window, "kuv-signed"));
    ASSERT_EQ(shownAction(*window, "kuv-signed"), Package::Install);
    clickApply(*window);
    ASSERT_TRUE(window->isReady());
    ASSERT_EQ(answerer.shown.size(), 2);
    for (const ShownDialog& dialog : answerer.shown)
        EXPECT_EQ(dialog.kind, "confirm") << dialog.title.toStdString() << ": " << dialog.text.toStdString();
    EXPECT_EQ(sandbox.installedPackages(), withA);

    A::quitAction(*window)->trigger();
    window.reset();

    // dnf's own command line refuses the two for the same reasons, and
    // changes nothing either.
    const QStringList dnfSays = dnfRefusal(sandbox, {"kuv-unsigned", "kuv-otherkey"});
    EXPECT_TRUE(dnfSays.contains("GPG check FAILED")) << dnfSays.join('\n').toStdString();
    EXPECT_GE(dnfSays.size(), 4) << dnfSays.join('\n').toStdString();
    for (const QString& line : dnfSays)
        EXPECT_TRUE(refused.contains(line)) << line.toStdString();
    EXPECT_EQ(sandbox.installedPackages(), withA);

    EXPECT_EQ(hostState(), hostBefore);
    ConfigRoot::setRoot(QString());
}

}

TEST(SignatureEndToEnd, KeysAreAskedForAndWhatDoesNotVerifyIsRefusedBeforeAnyChange)
{
    if (qEnvironmentVariableIsSet(signaturesChildVariable)) {
        signaturesCheckedThroughTheWindow();
        return;
    }
    expectScenarioPassesInChild(signaturesChildVariable,
                                "SignatureEndToEnd.KeysAreAskedForAndWhatDoesNotVerifyIsRefusedBeforeAnyChange");
}
