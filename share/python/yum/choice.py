# Which package stands for a name: yum's package lists (the updates, the
# installed and the available packages) and their order, in which the
# program keeps the first package of each name for its table row.
#
# It decides, for each name, the package that dnf's command line would take
# for it on this machine, by the query options dnf's list and check-update
# use: only the repositories of the best priority (the lowest number) that
# offer the name count, then the machine's best architecture (noarch counts
# as the best), then the newest version, and between identical packages the
# repository of the lowest cost. YumBase's doPackageLists and
# duplicatedPackages and the transaction run's download list call it; the
# marks (yum.marks) let dnf's solver make the same choice.

import functools
import operator

from yum import Errors
from yum.translate import translated

# (name, architecture, repository) of a package object, read in C.
_tableOrder = operator.attrgetter("name", "arch", "repoid")
_nameOf = operator.attrgetter("name")


class ListHolder(object):
    """The package lists of doPackageLists."""

    def __init__(self):
        self.updates = []
        self.installed = []
        self.available = []
        self.obsoletes = []


def packageLists(owner, pkgnarrow="all"):
    """yum's package lists: `updates` (the newest update of each
    installed name and arch from the best priority that has one),
    `installed`, and `available` (the newest version of each name and arch
    from the best priority that offers it, unless it is installed as it
    is), each sorted by name and arch, and the versions of one name newest
    first."""
    sack = owner.sack
    lists = ListHolder()
    with translated(Errors.YumBaseError):
        query = sack.query()
        installed = query.installed()
        if pkgnarrow in ("all", "updates"):
            # dnf check-update's query.
            lists.updates = sortedForTable(
                owner, query.filter(upgrades_by_priority=True).latest())
        if pkgnarrow in ("all", "installed"):
            lists.installed = sortedForTable(owner, installed)
        if pkgnarrow in ("all", "available"):
            # dnf list's query.
            latest = query.available().filterm(latest_per_arch_by_priority=True)
            # Only a package whose name is installed can be installed as
            # it is; the sack picks those out without a look at the rest.
            names = list(set(p.name for p in installed))
            have = set(p.pkgtup for p in installed)
            same = [p for p in latest.filter(name=names) if p.pkgtup in have]
            if same:
                latest = latest.difference(query.filter(pkg=same))
            lists.available = sortedForTable(owner, latest)
    return lists


def duplicates(owner):
    """The installed packages of which another version of the same name
    and architecture is installed too, install-only packages left out, as
    dnf check --duplicates finds them: what a failed update leaves. In the
    table's order, so that the installed row's chain shows them."""
    with translated(Errors.YumBaseError):
        installed = owner.sack.query().installed()
        installOnly = installed.filter(provides=owner.dnfBase.conf.installonlypkgs)
        found = installed.duplicated().difference(installOnly)
    return sortedForTable(owner, found)


def sortedForTable(owner, packages):
    """yum's packages of dnf's, by name, and within a name the one dnf
    installs for the name first: the machine's best architecture
    (noarch counts as the best), then the newest version, then the
    repository of the lowest cost (dnf's choice between identical
    packages; the lists hold one priority per name already). The program
    keeps the first package of each name for its table, so the row of
    a name shows the package of this machine and not the i686 copy
    that x86_64 repositories carry beside it. Several installed
    versions of one name and architecture (install-only packages)
    come newest first, and the program takes the first as the
    installed version. Packages that tie keep the order of their
    architecture and repository id."""
    wrap = owner._wrap
    wrapped = [wrap(pkg) for pkg in packages]
    wrapped.sort(key=_tableOrder)
    names = list(map(_nameOf, wrapped))
    count = len(wrapped)
    # Mostly every name is a run of its own, and nothing is left to order.
    if len(set(names)) == count:
        return wrapped
    ranks = _archRanks(owner)
    rank = ranks.get
    worst = len(ranks)
    cost = _repoCosts(owner).get

    def bestFirst(a, b):
        difference = rank(a.arch, worst) - rank(b.arch, worst)
        if not difference:
            difference = b.dnf.evr_cmp(a.dnf)
        return difference if difference else cost(a.repoid, 0) - cost(b.repoid, 0)

    order = functools.cmp_to_key(bestFirst)
    start = 0
    while start < count:
        name = names[start]
        end = start + 1
        while end < count and names[end] == name:
            end += 1
        if end - start > 1:
            wrapped[start:end] = sorted(wrapped[start:end], key=order)
        start = end
    return wrapped


def _archRanks(owner):
    """architecture -> its rank on this machine, 0 the best: the
    machine's own architecture and noarch, then the other architectures
    the sack accepts in the order libsolv prefers them (the order its
    architecture policy gives them, best first)."""
    if owner._ranks is None:
        machine = owner._base.conf.arch
        ranks = {"noarch": 0, machine: 0}
        for arch in owner.sack.list_arches() or []:
            ranks.setdefault(arch, len(set(ranks.values())))
        owner._ranks = ranks
    return owner._ranks


def _repoCosts(owner):
    """repository id -> its cost; the installed packages have none."""
    if owner._costs is None:
        owner._costs = dict((repo.id, repo.cost) for repo in owner._base.repos.values())
    return owner._costs
