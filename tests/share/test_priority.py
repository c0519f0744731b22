# Repositories of different priority and cost, and an update that dnf makes
# by an obsoleting package, in a configuration root of the test's own
# (priorityroot.py): the table's rows, the transaction the program lists for
# confirmation and the rpm database after the apply are what dnf's own
# command line says and does on the same configuration.

import os
import shutil
import subprocess
import unittest

import layertest
import priorityroot
from layertest import installedInRoot, newYumIO, quietCalls

layertest.script()  # puts the script's folder, and so the yum package, on sys.path
import yumIOC  # noqa: E402


def packageLines(output):
    """(name, version-release, repository) of each package line dnf prints
    in a listing or a transaction table; the lines of what a package
    replaces are left out."""
    found = []
    for line in output.splitlines():
        parts = line.split()
        if line.startswith(" ") and len(parts) >= 4 and parts[0] not in ("Package", "replacing"):
            found.append((parts[0], parts[2], parts[3]))
        elif len(parts) == 3 and "." in parts[0] and not line.startswith(" "):
            found.append((parts[0].rsplit(".", 1)[0], parts[1], parts[2]))
    return found


class Priorities(layertest.OnMadeRoot):

    MAKER = priorityroot
    maxDiff = None

    def dnf(self, installroot, *arguments):
        """dnf's command line on this configuration; its standard output."""
        result = subprocess.run(
            ["dnf", "-c", os.path.join(self.root, "etc", "yum.conf"), "--installroot",
             installroot, "--releasever", "1", "--setopt=cachedir=" + self.root + "/dnfcache",
             "--disableplugin=*"] + list(arguments),
            env=dict(os.environ, HOME=os.path.join(self.made, "home"), LC_ALL="C"),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = result.stdout.decode("utf-8", "replace")
        # check-update answers 100 when there are updates, --assumeno 1.
        self.assertIn(result.returncode, (0, 1, 100), output)
        return output

    def rows(self, y):
        """The table as the program builds it: name -> (state, version,
        repository) of the first update, else of the first installed
        package, else of the first available one."""
        table = {}
        for po in y.collectUpdates():
            table.setdefault(po.name, ("update", po.printVer(), po.repoid))
        lists = y.collectAll()
        for po in lists.installed:
            table.setdefault(po.name, ("installed", po.printVer(), "installed"))
        for po in lists.available:
            table.setdefault(po.name, ("available", po.printVer(), po.repoid))
        return table, lists

    def dnfRows(self):
        """The same table by dnf: check-update's updates, the installed
        packages, and for the other names what dnf install takes."""
        table = {}
        updates = self.dnf(self.installroot, "-q", "check-update").split("Obsoleting")[0]
        for name, version, repo in packageLines(updates):
            table[name] = ("update", version, repo)
        for name, version, _ in packageLines(self.dnf(self.installroot, "-q", "list",
                                                      "--installed")):
            table.setdefault(name, ("installed", version, "installed"))
        available = sorted(set(name for name, _, _ in packageLines(
            self.dnf(self.installroot, "-q", "list", "--available"))) - set(table))
        for name, version, repo in packageLines(
                self.dnf(self.installroot, "install", "--assumeno", *available)):
            table.setdefault(name, ("available", version, repo))
        return table

    def testRowsAreWhatDnfListsAndTakes(self):
        y = newYumIO()
        y.setupRepos()
        y.setupTs()
        table, _ = self.rows(y)
        expected = self.dnfRows()
        # Every name of the root, so that nothing passes for want of dnf's lines.
        self.assertEqual(sorted(expected), ["both", "bothng", "pa", "pc", "po", "pu", "pw", "pz"])
        self.assertEqual(table, expected)

    def testApplyListsAndDoesWhatDnfDoes(self):
        y = newYumIO()
        y.setupRepos()
        y.setupTs()
        _, lists = self.rows(y)
        updates = dict((po.name, po) for po in y.collectUpdates())
        installed = dict((po.name, po) for po in lists.installed)
        available = dict((po.name, po) for po in lists.available)
        installNames = ["pa", "pc", "po", "pw"]
        quietCalls()
        self.assertIsNone(layertest.appliedInWorker(
            y, installs=[available[name] for name in installNames],
            updates=[(updates[name], installed[name]) for name in sorted(updates)]))

        listing = yumIOC.listings[0][1]
        listed = sorted((m["pkgtup"][0], "%s-%s" % m["pkgtup"][3:], m["repoid"])
                        for key in ("installed", "updated") for m in listing[key])
        # dnf's own transactions on a second copy of the root.
        dnfRoot = os.path.join(self.root, "dnfinst")
        shutil.copytree(os.path.join(self.made, "root"), dnfRoot, symlinks=True)
        told = (self.dnf(dnfRoot, "upgrade", "--assumeno", *sorted(updates))
                + self.dnf(dnfRoot, "install", "--assumeno", *installNames))
        self.assertEqual(listed, sorted(packageLines(told)))
        # The update of both is its replacement's; the confirmation lists it
        # as an install that obsoletes both.
        self.assertIn(("bothng", "2.0-1", "kuv-vendor"), listed)
        self.assertEqual([("%s-%s-%s" % (m["pkgtup"][0], m["pkgtup"][3], m["pkgtup"][4]),
                           m["obsoletedby"][0]) for m in listing["obsoleted"]],
                         [("both-1.0-1", "bothng")])
        self.assertEqual([listing[key] for key in ("depinstalled", "depupdated", "depremoved")],
                         [[], [], []])

        self.dnf(dnfRoot, "upgrade", "-y", *sorted(updates))
        self.dnf(dnfRoot, "install", "-y", *installNames)
        self.assertEqual(installedInRoot(self.installroot), installedInRoot(dnfRoot))


if __name__ == "__main__":
    unittest.main(verbosity=2)
