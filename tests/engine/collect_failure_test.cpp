// The collection's roads other than the sandbox's own: package lists made up
// here (chains of several installed versions, several architectures, fields
// in their older forms), each step of the collection failing with a
// declared yum exception or an undeclared one, yum's lock counted as taken
// only when lock() returned, and the repository dictionary given back.
#include "tests/engine/collect_test.h"

#include <QFile>
#include <QProcess>

namespace {

// Package objects with the fields the collection reads; size and build
// time in the forms older yum gave them.
const char* const fakePackages =
    "class FakePackage(object):\n"
    "    def __init__(self, name, ver, repo, arch='noarch', group='Tools', summary='s',\n"
    "                 size=1000, buildtime=86400):\n"
    "        self.name = name\n"
    "        self.arch = arch\n"
    "        self._ver = ver\n"
    "        self._fields = {'repoid': repo, 'group': group, 'summary': summary,\n"
    "                        'buildtime': buildtime}\n"
    "        self.size = size\n"
    "    def printVer(self):\n"
    "        return self._ver\n"
    "    def returnSimple(self, name):\n"
    "        return self._fields[name]\n"
    "class FakeLists(object):\n"
    "    pass\n";

}

// Test fixture whose helpers change the script's Python objects through script() and read back
// counters, so that one step of the collection can fail or be counted while the rest runs as
// usual.
class CollectFailureTest : public CollectTest
{
protected:
    // Replaces a method of the script's object by one that raises.
    void raiseIn(const char* method, const char* exception)
    {
        // The generated code imports yum.Errors and bdb so that the exception expression may name
        // them, and it sets _raising on the instance engineObject, so only that object's method
        // raises; for example, raiseIn("lock", "RuntimeError('x')") adds the line "raise
        // RuntimeError('x')".
        script(QByteArray("import yum.Errors, bdb\n"
                          "def _raising(*args):\n"
                          "    raise ")
               + exception + "\nengineObject." + method + " = _raising\n");
    }

    // Counts the calls of a method of the script's class from now on.
    void countCalls(const char* method)
    {
        const QByteArray name(method);
        // The hasattr guard wraps the YumIO class method only once, so calling this again for the
        // same method only sets its counter back to 0; a second wrapping would count each call
        // twice.
        script("if not hasattr(YumIO, '" + name + "Calls'):\n"
               "    def _counting(real):\n"
               "        def counting(self, *args):\n"
               "            YumIO." + name + "Calls += 1\n"
               "            return real(self, *args)\n"
               "        return counting\n"
               "    YumIO." + name + " = _counting(YumIO." + name + ")\n"
               "YumIO." + name + "Calls = 0\n");
    }

    int calls(const char* method)
    {
        publishScriptObject();
        // QString::toInt gives 0 for text that is not a number, so any text other than a number
        // also reads as 0 calls.
        const QString text = YumIOTestAccess::evalText(*io, (QByteArray("str(YumIO.") + method + "Calls)").constData());
        return text.toInt();
    }
};

TEST_F(CollectFailureTest, ChainsHoldEveryInstalledVersionBehindTheUpdate)
{
    // The two updates of multi are listed as '2-1' and then '5-1', and the expectations below show
    // that the first one listed heads the chain, not the higher version; size '2048' and buildtime
    // '0' are strings, the older form.
    script(QByteArray(fakePackages)
           + "lists = FakeLists()\n"
             "lists.installed = [FakePackage('multi', '1-1', 'installed'),\n"
             "                   FakePackage('multi', '0.9-1', 'installed', arch='i686'),\n"
             "                   FakePackage('plain', '1-1', 'installed')]\n"
             "lists.available = [FakePackage('plain', '2-1', 'main'),\n"
             "                   FakePackage('multi', '3-1', 'main'),\n"
             "                   FakePackage('bundle', '1-1', 'main', group='Suite'),\n"
             "                   FakePackage('bundle', '1-1', 'main', arch='i686'),\n"
             "                   FakePackage('texts', '1-1', 'main', summary='two lines\\n\\n',\n"
             "                               size='2048', buildtime='0')]\n"
             "engineObject.collectUpdates = lambda: [FakePackage('multi', '2-1', 'main'),\n"
             "                                       FakePackage('multi', '5-1', 'other')]\n"
             "engineObject.collectAll = lambda: lists\n"
             "engineObject.collectGroupInfo = lambda: []\n");
    ASSERT_TRUE(io->collect(withoutRemote()));
    EXPECT_EQ(dialogs(), QStringList());
    // Sorted names, one per package name: the two bundle architectures give a single entry.
    EXPECT_EQ(names(), QStringList({"bundle", "multi", "plain", "texts"}));

    // The first update of a name heads it; every installed version follows
    // in the order yum listed them.
    Package::Entry* multi = find("multi");
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->state, Package::Updatable);
    // '2-1' from main, not '5-1' from other: the first update listed is the one kept.
    EXPECT_EQ(multi->verRel, "2-1");
    EXPECT_EQ(multi->repo, "main");
    ASSERT_NE(multi->next, nullptr);
    EXPECT_EQ(multi->next->verRel, "1-1");
    EXPECT_EQ(multi->next->state, Package::Installed);
    ASSERT_NE(multi->next->next, nullptr);
    EXPECT_EQ(multi->next->next->verRel, "0.9-1");
    EXPECT_EQ(multi->next->next->arch, "i686");
    EXPECT_EQ(multi->next->next->next, nullptr);

    // Installed without an update: the available version adds nothing.
    Package::Entry* plain = find("plain");
    EXPECT_EQ(plain->state, Package::Installed);
    EXPECT_EQ(plain->verRel, "1-1");
    EXPECT_EQ(plain->next, nullptr);

    // One entry per name, whatever its architectures.
    Package::Entry* bundle = find("bundle");
    // group 'Suite' makes the kind Suite, and the architecture is that of the first bundle listed.
    EXPECT_EQ(bundle->kind, Package::Suite);
    EXPECT_EQ(bundle->arch, "noarch");
    EXPECT_EQ(bundle->next, nullptr);

    Package::Entry* texts = find("texts");
    // The summary loses its trailing newlines, and 2048 bytes shown as 2048/1024 gives "2.0Kb".
    EXPECT_EQ(texts->summary, "two lines");
    EXPECT_EQ(texts->size, 2048u);
    EXPECT_EQ(texts->sizeText, "2.0Kb");
    EXPECT_EQ(texts->buildTime, 0);
    EXPECT_EQ(texts->kind, Package::Ordinary);
    EXPECT_EQ(texts->state, Package::Available);
}

TEST_F(CollectFailureTest, DeclaredFailuresOfEachStepShowTheirHeadlines)
{
    struct Step {
        const char* method;
        const char* exception;
        const char* box;
    };
    // Each row gives a method, the exception it raises and the box expected: the exception's text,
    // then the step's headline; bdb.BdbQuit is handled as a declared failure just like the
    // yum.Errors ones.
    const Step steps[] = {
        {"lock", "yum.Errors.LockError(11, 'Existing lock: another copy is running as pid 42.')",
         "Existing lock: another copy is running as pid 42.\nUnable to obtain yum lock"},
        {"setupRepos", "yum.Errors.RepoError('cannot read kuv-main')",
         "cannot read kuv-main\nUnable to initialize"},
        {"setupRepos", "bdb.BdbQuit('stopped')", "stopped\nUnable to initialize"},
        {"setupTs", "yum.Errors.YumBaseError('no rpm database')",
         "no rpm database\nUnable to setup transaction"},
        {"collectUpdates", "yum.Errors.YumBaseError('updates broke')",
         "updates broke\nUnable to collect updatable packages"},
        {"collectAll", "bdb.BdbQuit('all broke')",
         "all broke\nUnable to collect installed and available packages"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        // Clearing the answers and the engine before each step means the dialogs compared belong
        // to that step only, and the expectations show that io->clear() also drops the method the
        // previous row had replaced.
        answerer.seen.clear();
        io->clear();
        raiseIn(step.method, step.exception);
        EXPECT_FALSE(io->collect(withoutRemote()));
        EXPECT_EQ(io->count(), 0);
        EXPECT_EQ(dialogs(), QStringList({QString("ScrollableErrorDialog|KUV Yum Error|") + step.box}));
    }
    // After all of that the program still collects.
    answerer.seen.clear();
    io->clear();
    ASSERT_TRUE(io->collect(withoutRemote()));
    EXPECT_NE(find("kuv-lib"), nullptr);
    EXPECT_EQ(dialogs(), QStringList());
}

// An undeclared exception raised by lock itself: the engine must not count the lock as held, must
// not go on to setupRepos, and must leave no pid file.
TEST_F(CollectFailureTest, LockCountsAsTakenOnlyWhenLockReturned)
{
    countCalls("setupRepos");
    raiseIn("lock", "RuntimeError('the lock broke')");
    EXPECT_FALSE(io->collect(withoutRemote()));
    EXPECT_FALSE(YumIOTestAccess::yumLocked(*io));
    EXPECT_EQ(calls("setupRepos"), 0);
    ASSERT_EQ(answerer.seen.size(), 2) << dialogs().join("\n").toStdString();
    EXPECT_EQ(answerer.seen.at(0).text, "Internal error: python exception occurred from C code\n");
    EXPECT_EQ(answerer.seen.at(1).text, "Internal error: execution of yumIO.lock failed");
    EXPECT_FALSE(QFile::exists(pidFile()));

    // The next collection asks for the lock again, and gets it.
    io->clear();
    // The counter is set to 0 only after the clear, so exactly one lock call must come from this
    // collection.
    countCalls("lock");
    ASSERT_TRUE(io->collect(withoutRemote()));
    EXPECT_EQ(calls("lock"), 1);
    EXPECT_TRUE(YumIOTestAccess::yumLocked(*io));
    EXPECT_TRUE(QFile::exists(pidFile()));
}

namespace {

// A small file system of its own over a folder for the length of a test,
// full or read-only as asked; ok() is false where nothing can be mounted.
class SmallFileSystem
{
public:
    // Mounts a 64k tmpfs over the folder, which hides whatever the folder held; the mount command
    // fails without the right permission, and then ok() is false.
    SmallFileSystem(const QString& folder, bool readOnly) : folder(folder)
    {
        mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o",
                                              readOnly ? "ro,size=64k" : "size=64k", "tmpfs",
                                              folder}) == 0;
        // A read-only file system cannot be filled, and a failed mount has nothing to fill.
        if (!mounted || readOnly)
            return;
        QFile filler(folder + "/filler");
        if (filler.open(QIODevice::WriteOnly)) {
            const QByteArray block(4096, 'x');
            // Writes 4096-byte blocks until a write or a flush falls short, which leaves the file
            // system full for the engine's own writes.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
    }
    // Unmounting only a file system this object mounted brings back the folder's earlier contents.
    ~SmallFileSystem()
    {
        if (mounted)
            QProcess::execute("umount", {folder});
    }
    bool ok() const { return mounted; }

private:
    // A copy would unmount the same folder a second time.
    Q_DISABLE_COPY_MOVE(SmallFileSystem)

    QString folder;
    bool mounted = false;
};

}

// The system's refusals at the start are told with its text and the place:
// the pid file and the cache on a full file system, the cache on a
// read-only one.
TEST_F(CollectFailureTest, TheSystemsRefusalsAtTheStartNameTheirCauseAndPlace)
{
    struct Row {
        QString folder;
        bool readOnly;
        QString box;
    };
    const QString cache = sandbox.cacheDir();
    // Rows: the pid file under a full var/run; the cache full (errno 28); the cache read-only,
    // where the refusal names metadata_lock.pid (errno 30).
    const Row rows[] = {
        {sandbox.installRoot() + "/var/run", false,
         "Cannot write lock file " + pidFile() + ": No space left on device\n"
         "Unable to obtain yum lock"},
        {cache, false, "[Errno 28] No space left on device: '" + cache + "'\nUnable to initialize"},
        {cache, true, "[Errno 30] Read-only file system: '" + cache + "/metadata_lock.pid'\n"
                      "Unable to initialize"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.box.toStdString());
        answerer.seen.clear();
        io->clear();
        // Made inside the loop body, so each row's file system is unmounted before the next row
        // mounts its own.
        SmallFileSystem small(row.folder, row.readOnly);
        // GTEST_SKIP returns from the whole test, so no later row runs either.
        if (!small.ok())
            GTEST_SKIP() << "cannot mount a file system here";
        EXPECT_FALSE(io->collect(withoutRemote()));
        EXPECT_EQ(dialogs(), QStringList({"ScrollableErrorDialog|KUV Yum Error|" + row.box}));
    }
}

TEST_F(CollectFailureTest, UndeclaredFailuresOfTheSetUpsStopTheCollection)
{
    // An exception that is not declared in either set-up must stop the collection before the
    // package lists are read, which is why collectUpdates has to stay at 0 calls.
    for (const char* method : {"setupRepos", "setupTs"}) {
        SCOPED_TRACE(method);
        answerer.seen.clear();
        io->clear();
        countCalls("collectUpdates");
        raiseIn(method, "RuntimeError('a fault in the script')");
        EXPECT_FALSE(io->collect(withoutRemote()));
        EXPECT_EQ(calls("collectUpdates"), 0);
        ASSERT_EQ(answerer.seen.size(), 2) << dialogs().join("\n").toStdString();
        EXPECT_EQ(answerer.seen.at(1).text,
                  QString("Internal error: execution of yumIO.%1 failed").arg(method));
        // The traceback went to the script's standard error, and so into
        // the log.
        EXPECT_FALSE(logLines().filter("RuntimeError: a fault in the script").isEmpty())
            << logLines().join("\n").toStdString();
    }
}

TEST_F(CollectFailureTest, MalformedPackageListsAreInternalErrors)
{
    // Three broken results: a list that is None fails inside the C code, a result with no
    // available attribute is named in a message box, and an undeclared KeyError names its method.
    script("engineObject.collectUpdates = lambda: None\n");
    EXPECT_FALSE(io->collect(withoutRemote()));
    EXPECT_EQ(io->count(), 0);
    ASSERT_FALSE(answerer.seen.isEmpty());
    EXPECT_EQ(answerer.seen.last().text, "Internal error: python exception occurred from C code\n");

    answerer.seen.clear();
    io->clear();
    script(QByteArray(fakePackages)
           + "lists = FakeLists()\n"
             "lists.installed = []\n"
             "engineObject.collectAll = lambda: lists\n");
    EXPECT_FALSE(io->collect(withoutRemote()));
    EXPECT_EQ(dialogs(), QStringList({"QMessageBox|KUV Yum Error|Internal error: "
                                      "yumIO.collectAll.available not found"}));

    answerer.seen.clear();
    io->clear();
    raiseIn("collectUpdates", "KeyError('undeclared')");
    EXPECT_FALSE(io->collect(withoutRemote()));
    ASSERT_EQ(answerer.seen.size(), 2) << dialogs().join("\n").toStdString();
    EXPECT_EQ(answerer.seen.at(1).text, "Internal error: execution of yumIO.collectUpdates failed");
}

TEST_F(CollectFailureTest, RepositoryOverrideThatYumRefusesWarnsAndGoesOn)
{
    // The patch goes on the class of repos, so enableRepo is replaced for every repository object;
    // it refuses only the pattern 'kuv-extra' and passes any other pattern on to the real method.
    script("import yum.Errors\n"
           "_realEnable = type(engineObject.repos).enableRepo\n"
           "def _refuse(self, pattern):\n"
           "    if pattern == 'kuv-extra':\n"
           "        raise yum.Errors.RepoError('kuv-extra is broken')\n"
           "    return _realEnable(self, pattern)\n"
           "type(engineObject.repos).enableRepo = _refuse\n");
    // The refused repository costs only a warning: the collection succeeds without kuv-extra's
    // packages.
    ASSERT_TRUE(io->collect(withoutRemote({{"kuv-extra", true}})));
    EXPECT_EQ(find("kuv-extra"), nullptr);
    EXPECT_NE(find("kuv-app"), nullptr);
    EXPECT_EQ(dialogs(), QStringList({"QMessageBox|KUV Yum Warning|unable to setup repository "
                                      "kuv-extra:\nkuv-extra is broken"}));
}

TEST_F(CollectFailureTest, RepositoryDictionaryIsGivenBackBeforeTheNextAndAtTheEnd)
{
    const QString marker = sandbox.root() + "/dictionary-released";
    // TrackedDict appends a line to the marker file when it is destroyed, and the weak reference
    // shows whether it is still alive without keeping it alive.
    script(QByteArray("import weakref\n"
                      "class TrackedDict(dict):\n"
                      "    def __del__(self):\n"
                      "        open(") + "'" + marker.toUtf8() + "', 'a').write('released\\n')\n"
           "tracked = TrackedDict(engineObject.repos.repos)\n"
           "engineObject.repos.repos = tracked\n"
           "trackedRef = weakref.ref(tracked)\n"
           "del tracked\n");
    ASSERT_TRUE(io->collect(withoutRemote()));
    ASSERT_EQ(CollectTestAccess::reposDict(*io) != nullptr, true);
    // Only the engine holds it now.
    script("engineObject.repos.repos = dict(engineObject.repos.repos)\n");
    EXPECT_TRUE(scriptTrue("trackedRef() is not None"));

    io->clear();
    // io->clear() does not yet give the dictionary back; the next collection releases it before it
    // takes a new one.
    EXPECT_TRUE(scriptTrue("trackedRef() is not None"));
    ASSERT_TRUE(io->collect(withoutRemote()));
    EXPECT_TRUE(scriptTrue("trackedRef() is None"));
    EXPECT_TRUE(QFile::exists(marker));
    ASSERT_TRUE(QFile::remove(marker));

    // The engine's last dictionary goes when the engine does.
    io->clear();
    // A second tracked dictionary, with the marker already removed, so any new marker line can
    // only come from releasing this one.
    script(QByteArray("final = TrackedDict(engineObject.repos.repos)\n"
                      "engineObject.repos.repos = final\n"
                      "del final\n"));
    ASSERT_TRUE(io->collect(withoutRemote()));
    script("engineObject.repos.repos = dict(engineObject.repos.repos)\n");
    EXPECT_FALSE(QFile::exists(marker));
    // Only ending the engine releases its last dictionary, and the marker file appears then.
    endEngine();
    EXPECT_TRUE(QFile::exists(marker));
}
