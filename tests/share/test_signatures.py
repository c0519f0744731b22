# The signature check of an apply, as dnf's command line makes it, on the
# repository of scripts/make-signed-repo: whether a repository is checked
# follows gpgcheck as dnf reads it, a key named by a kivrel URL is fetched
# with the URL's credentials and offered without them, and a key that cannot
# be had fails the apply with its location, before anything changes. Each
# case works on a copy of the sandbox's installroot; neither the host's rpm
# database nor the user's keyring changes. The runner starts the kivrel
# server for this script.

import os
import shutil
import subprocess
import unittest

import layertest
from layertest import Sandbox, installedInRoot, kivrelEncode, newYumIO, useConfigRoot

layertest.script()  # puts the script's folder, and so the yum package, on sys.path
import yumIOC  # noqa: E402

MAIN = """[main]
installroot=@ROOT@/inst
cachedir=@ROOT@/cache
reposdir=@ROOT@/repos.d
persistdir=@ROOT@/persist
logfile=@ROOT@/log/yum.log
plugins=0
"""

REPO = """[kuv-signed]
name=KUV Sandbox Signed
baseurl=file://@SANDBOX@/repos/signed
"""

KEY_A = "RPM-GPG-KEY-kuv-a"
USER_A = "KUV Sandbox Key A <key-a@kuv-sandbox.example>"


def keysInRoot(root):
    return [nvra for nvra in installedInRoot(root) if nvra.startswith("gpg-pubkey-")]


class SignatureCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox()
        command = [os.path.join(os.environ["KUV_SOURCE_DIR"], "scripts", "make-signed-repo"),
                   cls.sandbox.root]
        if os.environ.get("KUV_TEST_RPMS"):
            command += ["--rpms", os.environ["KUV_TEST_RPMS"]]
        subprocess.run(command, check=True)
        with open(os.path.join(cls.sandbox.root, "keys", "signing-keys")) as f:
            cls.fingerprintA = dict(line.split() for line in f)["a"]
        # The kivrel server serves the remote repository's folder only.
        shutil.copy(os.path.join(cls.sandbox.root, "keys", KEY_A),
                    os.path.join(cls.sandbox.repositories, "remote", KEY_A))
        cls.hostBefore = layertest.hostState()

    @classmethod
    def tearDownClass(cls):
        assert layertest.hostState() == cls.hostBefore

    def setUp(self):
        layertest.quietCalls()

    def tearDown(self):
        yumIOC.echo = True

    def applyInstall(self, mainText, repoText, name):
        """Installs one package of the signed repository through the script
        in a configuration root of its own; (the apply's exception or None,
        the root's packages afterwards, the root)."""
        root, installroot = layertest.newRootWithInstallroot(
            self.sandbox, MAIN + mainText, {"repos.d/signed.repo": REPO + repoText})
        self.addCleanup(layertest.removeTree, root)
        useConfigRoot(root)
        y = newYumIO()
        y.setupRepos()
        y.setupTs()
        po = [p for p in y.collectAll().available if p.name == name][0]
        raised = layertest.appliedInWorker(y, installs=[po])
        return raised, installedInRoot(installroot), installroot

    def testGpgcheckIsTheRepositorysElseMainsElseOff(self):
        unsigned = "Package kuv-unsigned-1.0-1.noarch.rpm is not signed"
        rows = [
            # [main], the repository, whether its packages are checked
            ("", "", False),
            ("gpgcheck=1\n", "", True),
            ("gpgcheck=1\n", "gpgcheck=0\n", False),
            ("gpgcheck=0\n", "gpgcheck=1\n", True),
            ("", "gpgcheck=yes\n", True),
        ]
        for mainText, repoText, checked in rows:
            with self.subTest(main=mainText, repo=repoText):
                yumIOC.reset()
                yumIOC.echo = False
                raised, installed, _ = self.applyInstall(mainText, repoText, "kuv-unsigned")
                self.assertEqual("kuv-unsigned-1.0-1.noarch" in installed, not checked)
                if checked:
                    self.assertEqual(str(raised), "GPG check FAILED for kuv-unsigned-1.0-1.noarch"
                                     " (repository kuv-signed):\n - " + unsigned)
                    self.assertNotIn("tsInitCallback", yumIOC.names())
                else:
                    self.assertIsNone(raised)
                self.assertNotIn("askGpgKeyImport", yumIOC.names())

    def testAKeyIsFetchedWithItsKivrelCredentialsAndShownWithout(self):
        sandbox = self.sandbox
        hidden = ("http://127.0.0.1:%d/kivrel?********&path=remote/%s" % (sandbox.port, KEY_A))

        def kivrel(password):
            return ("http://127.0.0.1:%d/kivrel?user=%s&password=%s&path=remote/%s"
                    % (sandbox.port, kivrelEncode(sandbox.user), kivrelEncode(password), KEY_A))

        missing = os.path.join(sandbox.root, "keys", "RPM-GPG-KEY-missing")
        rows = [
            # gpgkey=, whether the key arrives, the failure's first line
            (kivrel(sandbox.password), True, None),
            (kivrel(sandbox.password + "-wrong"), False,
             "Cannot read the GPG keys of repository kuv-signed (%s): " % hidden),
            ("file://" + missing, False,
             "Cannot read the GPG keys of repository kuv-signed (file://%s): " % missing),
        ]
        for gpgkey, arrives, failure in rows:
            with self.subTest(gpgkey=gpgkey):
                yumIOC.reset()
                yumIOC.echo = False
                yumIOC.importKey = 1
                raised, installed, installroot = self.applyInstall(
                    "", "gpgcheck=1\ngpgkey=%s\n" % gpgkey, "kuv-signed")
                self.assertEqual("kuv-signed-1.0-1.noarch" in installed, arrives)
                self.assertEqual(len(keysInRoot(installroot)), 1 if arrives else 0)
                if arrives:
                    self.assertIsNone(raised)
                    fingerprint = " ".join(self.fingerprintA[i:i + 4] for i in range(0, 40, 4))
                    self.assertEqual(yumIOC.argsOf("askGpgKeyImport"), [(
                        "kuv-signed-1.0-1.noarch", "kuv-signed", "KUV Sandbox Signed", USER_A,
                        "0x" + self.fingerprintA[-8:], fingerprint, hidden)])
                else:
                    self.assertEqual(yumIOC.argsOf("askGpgKeyImport"), [])
                    self.assertTrue(str(raised).startswith(
                        "GPG check FAILED for kuv-signed-1.0-1.noarch (repository kuv-signed):\n"
                        " - " + failure), str(raised))
                # Neither the question, the log nor the error holds the
                # password, in any form.
                told = repr(yumIOC.calls) + str(raised)
                for secret in (sandbox.password, kivrelEncode(sandbox.password)):
                    self.assertNotIn(secret, told)


if __name__ == "__main__":
    unittest.main(verbosity=2)
