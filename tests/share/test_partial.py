# A transaction that rpm does in part, and one in which dnf raises, on the
# fragile layout of the sandbox (kuv-fragile's scriptlets fail on demand,
# kuv-sturdy has none): the apply fails with rpm's errors and the lists of
# what rpm did as dnf's command line tells them, the account says whether
# the installed packages changed, and the object's packages are the rpm
# database's. A package download that fails over http tells each try's
# reason with its URL, credentials hidden. Each test works on a copy of the
# installroot. The runner starts the kivrel server for this script.

import os
import shutil
import subprocess
import unittest

import layertest
from layertest import Sandbox, installedInRoot, preserved, quietCalls, useConfigRoot

layertest.script()  # puts the script's folder, and so the yum package, on sys.path
import dnf.exceptions  # noqa: E402
import yum.Errors  # noqa: E402
import yumIOC  # noqa: E402

YUM_CONF = """[main]
installroot=@ROOT@/inst
cachedir=@ROOT@/cache
reposdir=@SANDBOX@/etc/yum.repos.d
persistdir=@ROOT@/persist
logfile=@ROOT@/log/yum.log
gpgcheck=0
plugins=0
"""

FRAGILE_OLD = "kuv-fragile-1.0-1.noarch"
FRAGILE_NEW = "kuv-fragile-1.1-1.noarch"
STURDY = "kuv-sturdy-1.0-1.noarch"


class PartlyApplied(unittest.TestCase):

    def setUp(self):
        self.sandbox = Sandbox()
        self.root, self.installroot = layertest.newRootWithInstallroot(self.sandbox, YUM_CONF)
        useConfigRoot(self.root)
        quietCalls()
        self.before = installedInRoot(self.installroot)

    def tearDown(self):
        os.environ.pop("KUV_FAIL", None)
        yumIOC.echo = True
        layertest.removeTree(self.root)

    def collected(self, remote=False):
        y, packages = layertest.collectedPackages(remote)
        yumIOC.echo = False
        return y, packages

    def testFailingScriptletsLeaveWhatRpmDidToldAndTheDatabasesPackages(self):
        # (KUV_FAIL, marks, the error's lines, packages added, removed)
        sturdy = ("kuv-sturdy", "available")
        fragile = [("kuv-fragile", "update"), ("kuv-fragile", "installed")]
        rows = [
            ("kuv-fragile-1.1:pretrans", ([sturdy], [fragile], []),
             ["Error in PRETRANS scriptlet in rpm package kuv-fragile",
              "Installed: " + STURDY, "Failed: " + FRAGILE_OLD, "Failed: " + FRAGILE_NEW],
             [STURDY], []),
            ("kuv-fragile-1.1:pre", ([sturdy], [fragile], []),
             ["Error in PREIN scriptlet in rpm package kuv-fragile",
              "Installed: " + STURDY, "Failed: " + FRAGILE_OLD, "Failed: " + FRAGILE_NEW],
             [STURDY], []),
            ("kuv-fragile-1.0:preun", ([], [], [fragile[1], ("kuv-local", "installed")]),
             ["Error in PREUN scriptlet in rpm package kuv-fragile",
              "Removed: kuv-local-1.0-1.noarch", "Failed: " + FRAGILE_OLD],
             [], ["kuv-local-1.0-1.noarch"]),
            # The old version's %preun fails: both versions stay installed.
            ("kuv-fragile-1.0:preun", ([], [fragile], []),
             ["Error in PREUN scriptlet in rpm package kuv-fragile",
              "Upgraded: " + FRAGILE_NEW, "Failed: " + FRAGILE_OLD],
             [FRAGILE_NEW], []),
            # Nothing done at all.
            ("kuv-fragile-1.0:preun", ([], [], [fragile[1]]),
             ["Error in PREUN scriptlet in rpm package kuv-fragile", "Failed: " + FRAGILE_OLD],
             [], []),
        ]
        for fail, (installs, updates, removes), lines, added, removed in rows:
            with self.subTest(fail=fail, lines=lines):
                shutil.rmtree(self.installroot)
                shutil.copytree(self.sandbox.installroot, self.installroot, symlinks=True)
                y, packages = self.collected()
                os.environ["KUV_FAIL"] = fail
                error = layertest.appliedInWorker(
                    y, [packages[key] for key in installs],
                    [[packages[key] for key in pair] for pair in updates],
                    [packages[key] for key in removes])
                del os.environ["KUV_FAIL"]
                self.assertIsInstance(error, yum.Errors.YumBaseError)
                self.assertEqual(str(error).split("\n"), lines)
                self.assertEqual(error.account.changed, bool(added or removed))
                now = installedInRoot(self.installroot)
                self.assertEqual(now, sorted(set(self.before + added) - set(removed)))
                self.assertNotIn("postTransactionOutput", yumIOC.names())
                # The object's packages are the database's now.
                y.flush()
                lists = y.collectAll()
                self.assertEqual(sorted(str(po) for po in lists.installed), now)
                duplicates = [str(po) for po in lists.duplicates]
                self.assertEqual(duplicates, [FRAGILE_NEW, FRAGILE_OLD] if FRAGILE_NEW in added
                                 else [])

    def testDnfRaisingInTheRunIsTheApplysFailureWithItsText(self):
        # Raised after rpm's work (dnf writing its history) and instead of
        # it (rpm's transaction could not start).
        for afterRpm, lines, installed in (
                (True, ["the history database is full", "Installed: " + STURDY], True),
                (False, ["Could not run transaction."], False)):
            with self.subTest(afterRpm=afterRpm):
                shutil.rmtree(self.installroot)
                shutil.copytree(self.sandbox.installroot, self.installroot, symlinks=True)
                y, packages = self.collected()
                base = y.dnfBase
                real = base.do_transaction

                def raising(*args, **kwargs):
                    if afterRpm:
                        real(*args, **kwargs)
                    raise dnf.exceptions.Error(lines[0])

                base.do_transaction = raising
                try:
                    error = layertest.appliedInWorker(y, [packages[("kuv-sturdy", "available")]])
                finally:
                    del base.do_transaction
                self.assertIsInstance(error, yum.Errors.YumBaseError)
                self.assertEqual(str(error).split("\n"), lines)
                self.assertEqual(error.account.changed, installed)
                self.assertEqual(STURDY in installedInRoot(self.installroot), installed)
                self.assertNotIn("postTransactionOutput", yumIOC.names())

    def testADiskThatFillsDuringTheRunIsToldWithTheSystemsTextAndThePath(self):
        # The installroot's /usr/share becomes a file system of its own,
        # full; rpm's check of the space beforehand is off, so that rpm
        # finds out as it unpacks.
        with open(yumIOC.yumconf, "a") as f:
            f.write("diskspacecheck=0\n")
        folder = os.path.join(self.installroot, "usr", "share")
        kept = folder + ".kept"
        os.rename(folder, kept)
        os.makedirs(folder)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a file system here: %s" % mounted.stdout.decode())
        try:
            for name in os.listdir(kept):
                shutil.copytree(os.path.join(kept, name), os.path.join(folder, name),
                                symlinks=True)
            filler = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT)
            try:
                while os.write(filler, b"x" * 4096):
                    pass
            except OSError:
                pass
            os.close(filler)
            y, packages = self.collected()
            error = layertest.appliedInWorker(y, [packages[("kuv-sturdy", "available")]])
        finally:
            subprocess.run(["umount", folder], check=True)
        self.assertIsInstance(error, yum.Errors.YumBaseError)
        self.assertEqual(str(error).split("\n"), ["Error unpacking rpm package " + STURDY,
                                                   "Failed: " + STURDY])
        told = [text for level, text in yumIOC.argsOf("errorlog")
                if text.startswith("error: unpacking of archive failed on file "
                                   "/usr/share/kuv-sturdy/sturdy.txt")]
        self.assertEqual(len(told), 1, yumIOC.argsOf("errorlog"))
        self.assertTrue(told[0].endswith(" - No space left on device"), told)

    @unittest.skipUnless(Sandbox().serverRunning(), "needs the kivrel server")
    def testAFailedDownloadTellsEachTrysReasonWithItsUrlAndNoCredentials(self):
        served = os.path.join(self.sandbox.repositories, "remote", "kuv-remote-1.0-1.noarch.rpm")
        url = ("http://127.0.0.1:%d/kivrel/kuv-remote-1.0-1.noarch.rpm?********&path=remote"
               % self.sandbox.port)

        def corrupt():
            data = bytearray(open(served, "rb").read())
            data[-10] ^= 0xff
            os.unlink(served)
            with open(served, "wb") as f:
                f.write(data)

        for spoil, reason in ((corrupt, url + ": Downloading successful, but checksum doesn't match."),
                              (lambda: os.unlink(served), "Status code: 404 for " + url)):
            with self.subTest(reason=reason), preserved(self.sandbox.kivrelRepoFile, served):
                self.sandbox.fillCredentials()
                y, packages = self.collected(remote=True)
                spoil()
                error = layertest.appliedInWorker(y, [packages[("kuv-remote", "available")]])
                self.assertIsInstance(error, yum.Errors.YumBaseError)
                lines = str(error).split("\n")
                self.assertEqual(lines[0], "Cannot download kuv-remote-1.0-1.noarch.rpm:")
                self.assertTrue(lines[1].startswith(" - " + reason), lines)
                self.assertEqual(lines[-1],
                                 " - Cannot download, all mirrors were already tried without success")
                self.assertEqual(len(lines), len(set(lines)))
                text = repr(yumIOC.calls) + str(error)
                for secret in (self.sandbox.password, layertest.kivrelEncode(self.sandbox.password),
                               self.sandbox.user, "DownloadError"):
                    self.assertNotIn(secret, text)
                self.assertEqual(installedInRoot(self.installroot), self.before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
