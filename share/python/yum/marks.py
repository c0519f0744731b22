# Resolving the marks: the packages the caller marked for install, update
# and removal become jobs of dnf's solver, are resolved together, and come
# back as yum's transaction (yum.transactioninfo), or are refused whole.
#
# It decides what each mark asks of dnf, as dnf's own commands ask it for
# the marked package's name: an install is `dnf install NAME`, an update
# `dnf upgrade NAME` (the name's packages and, with `obsoletes` on, those
# that obsolete them; dnf's solver takes the best repository priority,
# architecture, version and cost among them, and for an update an
# obsoleting package may come in instead of the name's own newer version),
# a removal the installed package itself. It decides when to refuse: a mark
# that dnf cannot do, or that would take away a package nobody asked to
# remove, fails the whole transaction with dnf's reasons, told per marked
# package; so does a mark that dnf leaves out without a word. And it sorts
# the members into what was asked and what dependency solving added.

import collections

import dnf.exceptions
import dnf.selector
import hawkey
import libdnf.transaction

from yum import Errors
from yum import dnfprivate
from yum.transactioninfo import (FORWARD, MEMBER_STATES, TS_ERASE, TS_INSTALL, TS_OBSOLETED,
                                 TS_OBSOLETING, TS_UPDATE, TransactionData, TransactionMember)
from yum.translate import translated

# The detail level of the dependency lines (yum's verbose INFO_2).
INFO_2 = 3

# What the caller asked for a package; also the verb of a refusal's text.
INSTALL = "install"
UPDATE = "update"
REMOVE = "remove"

_REMOVE_ACTION = libdnf.transaction.TransactionItemAction_REMOVE


def _packageText(pkg):
    """A package as the program's transaction listing shows it: name,
    [epoch:]version-release and the architecture in parentheses."""
    epoch = "%s:" % pkg.epoch if pkg.epoch else ""
    return "%s %s%s-%s (%s)" % (pkg.name, epoch, pkg.version, pkg.release, pkg.arch)


def _mentions(line, pkg):
    """Whether one of libsolv's problem lines names the package: its
    name-[epoch:]version-release.arch as a word of its own, so that foo's
    text is not found inside libfoo's."""
    text = str(pkg)
    start = line.find(text)
    while start >= 0:
        end = start + len(text)
        if (start == 0 or line[start - 1].isspace()) and (end == len(line) or line[end] in " \t,"):
            return True
        start = line.find(text, start + 1)
    return False


def installSelection(sack, name, obsoletes):
    """What `dnf install NAME` lets the solver choose from: every package
    of the name, and with `obsoletes` every package that obsoletes one."""
    query = sack.query().filterm(name=[name])
    if obsoletes:
        query = query.union(sack.query().filterm(obsoletes=query))
    return query


def updateSelection(sack, name, obsoleting=None):
    """What `dnf upgrade NAME` lets the solver choose from: every package of
    the name, the available packages of `obsoleting` (a query; None when
    `obsoletes` is off) that obsolete its installed packages or their
    updates, and the newest installed package of each of those names, so
    that the solver updates rather than reinstalls."""
    query = sack.query().filterm(name=[name])
    if obsoleting is not None:
        replaced = query.installed().union(query.upgrades())
        query = query.union(obsoleting.filter(obsoletes=replaced))
    names = list(set(pkg.name for pkg in query))
    return query.union(sack.query().installed().latest().filterm(name=names))


class _Mark(object):
    """One marked package: what was asked (`kind`), dnf's package the caller
    named (`pkg`), and the packages the solver may take for it
    (`selection`, a query, and the same as a set in `candidates`)."""

    __slots__ = ("kind", "pkg", "selection", "candidates")

    def __init__(self, kind, pkg, selection):
        self.kind = kind
        self.pkg = pkg
        self.selection = selection
        self.candidates = frozenset(selection)

    def addJob(self, goal, sack):
        """Gives the solver goal this mark's job."""
        if self.kind == REMOVE:
            goal.erase(self.pkg)
            return
        selector = dnf.selector.Selector(sack)
        selector.set(pkg=self.selection)
        if self.kind == INSTALL:
            goal.install(select=selector, optional=False)
        else:
            goal.upgrade(select=selector)

    def namedIn(self, lines):
        """Whether one of a problem's lines names the marked package or an
        available one the solver may take for it."""
        named = [self.pkg] + [pkg for pkg in self.candidates
                              if pkg != self.pkg and pkg.reponame != hawkey.SYSTEM_REPO_NAME]
        return any(_mentions(line, pkg) for line in lines for pkg in named)


class Marks(object):
    """The marks of one transaction, in the order made, and their
    resolution. YumBase makes a new one for every transaction."""

    def __init__(self):
        self._marks = collections.OrderedDict()
        # The available packages that obsolete an installed package or one
        # of its updates, made at the first update: one look through the
        # whole sack instead of one per update, which would cost more than
        # resolving them all (Update of everything out of date).
        self._obsoleting = None

    def install(self, base, pkg):
        """Marks an available package's name for installation, as dnf
        install of the name."""
        with translated(Errors.YumBaseError):
            selection = installSelection(base.sack, pkg.name, base.conf.obsoletes)
            self._add(base, _Mark(INSTALL, pkg, selection))

    def update(self, base, pkg):
        """Marks an installed name for its update, as dnf upgrade of the
        name; `pkg` is the available package the caller names for it."""
        with translated(Errors.YumBaseError):
            sack = base.sack
            obsoleting = None
            if base.conf.obsoletes:
                if self._obsoleting is None:
                    query = sack.query()
                    self._obsoleting = query.available().filterm(
                        obsoletes=query.installed().union(query.upgrades())).apply()
                obsoleting = self._obsoleting
            selection = updateSelection(sack, pkg.name, obsoleting)
            if not selection.filter(name=[pkg.name]).installed():
                raise Errors.YumBaseError("Package %s is not installed, cannot update it"
                                          % pkg.name)
            self._add(base, _Mark(UPDATE, pkg, selection))

    def remove(self, base, pkg):
        """Marks an installed package for removal."""
        with translated(Errors.YumBaseError):
            self._add(base, _Mark(REMOVE, pkg, base.sack.query().filterm(pkg=[pkg])))

    def _add(self, base, mark):
        mark.addJob(dnfprivate.goal(base), base.sack)
        self._marks[mark.pkg] = mark

    def _doers(self):
        """dnf package -> the mark that it comes in for, and installed
        package -> the removal that takes it away; for a package several
        marks may take, the first."""
        forward = {}
        removed = {}
        for mark in self._marks.values():
            if mark.kind == REMOVE:
                removed.setdefault(mark.pkg, mark)
            else:
                for pkg in mark.candidates:
                    forward.setdefault(pkg, mark)
        return forward, removed

    @staticmethod
    def _markOf(tsi, doers):
        """The mark a member of the resolved transaction is the doing of;
        None for what dependency solving added."""
        forward, removed = doers
        if tsi.action == _REMOVE_ACTION:
            return removed.get(tsi.pkg)
        if MEMBER_STATES.get(tsi.action) in FORWARD:
            return forward.get(tsi.pkg)
        return None

    def resolve(self, owner):
        """Resolves the marks of YumBase `owner`, removing what needs what is
        removed: yum's transaction, with the dependency lines logged. Every
        mark is in the result, or nothing is: a YumBaseError then says, for
        each marked package dnf cannot take, what was asked and dnf's
        problems with it."""
        base = owner.dnfBase
        # yum took every marked package or failed, and took nothing away
        # that was not asked for, except what needed a removed package and
        # what an install replaces. dnf by default leaves out an update it
        # cannot do and says nothing (`best` is set in yum.config so that
        # it refuses instead), and with erasing allowed it removes
        # installed packages that stand in the way of an install or update:
        # erasing is allowed only when a removal is asked for, and then
        # the installs and updates are checked alone as well.
        removing = any(mark.kind == REMOVE for mark in self._marks.values())
        problems = []
        dnfText = ""
        with translated(Errors.YumBaseError):
            try:
                base.resolve(allow_erasing=removing)
            except dnf.exceptions.DepsolveError as error:
                dnfText = str(error)
                try:
                    problems = dnfprivate.goal(base).problem_rules()
                except hawkey.Exception:
                    # Not the solver's refusal (a module's, for instance).
                    problems = [[dnfText.strip()]]
            doers = self._doers()
            if removing and (problems or self._takesAwayUnasked(base, doers)):
                problems += [lines for lines in self._forwardProblems(base)
                             if lines not in problems]
        if problems:
            raise Errors.YumBaseError(self._refusal(problems, dnfText))
        # dnf adds no job for a package installed already, or for an update
        # older than the installed version, and tells no problem.
        with translated(Errors.YumBaseError):
            items = [tsi for tsi in base.transaction or [] if tsi.action in MEMBER_STATES]
        coming = set(tsi.pkg for tsi in items if MEMBER_STATES[tsi.action] in FORWARD)
        # A removal is done as well when what an install brings obsoletes it.
        going = set(tsi.pkg for tsi in items
                    if MEMBER_STATES[tsi.action] in (TS_ERASE, TS_OBSOLETED))
        missing = [["%s is left out of the transaction by dnf" % mark.pkg]
                   for mark in self._marks.values()
                   if (mark.pkg not in going if mark.kind == REMOVE
                       else mark.candidates.isdisjoint(coming))]
        if missing:
            raise Errors.YumBaseError(self._refusal(missing, ""))
        with translated(Errors.YumBaseError):
            tsInfo = self._makeTsInfo(owner, items, doers)
        self._logDependencies(owner, tsInfo)
        return tsInfo

    def _takesAwayUnasked(self, base, doers):
        """Whether the resolved transaction removes a package that was not
        asked to be removed."""
        return any(tsi.action == _REMOVE_ACTION and self._markOf(tsi, doers) is None
                   for tsi in base.transaction or [])

    def _forwardProblems(self, base):
        """dnf's problems (lists of lines) with the asked installs and
        updates alone when nothing may be taken away for them; none when
        they need nothing taken away, and so what was taken is the
        removals' doing."""
        forward = [mark for mark in self._marks.values() if mark.kind != REMOVE]
        if not forward:
            return []
        goal = hawkey.Goal(base.sack)
        for mark in forward:
            mark.addJob(goal, base.sack)
        if goal.run(allow_uninstall=False, force_best=True,
                    ignore_weak_deps=not base.conf.install_weak_deps):
            return []
        return goal.problem_rules()

    def _refusal(self, problems, dnfText):
        """The text of a refused transaction: per mark that dnf's problems
        (lists of lines) name, what was asked of which package and the
        lines of every problem that names it (the marked package, or one the
        solver may take for it); then the problems that name none. Only
        `dnfText`, dnf's own text of them, when none names a mark."""
        told = collections.OrderedDict()
        unnamed = []
        for lines in problems:
            named = [mark for mark in self._marks.values() if mark.namedIn(lines)]
            for mark in named:
                seen = told.setdefault(mark, [])
                for line in lines:
                    if line not in seen:
                        seen.append(line)
            if not named:
                unnamed.append(lines)
        if not told:
            return dnfText.strip() or "\n".join(" - ".join(lines) for lines in problems)
        parts = []
        for mark, lines in told.items():
            parts.append("Cannot %s %s:" % (mark.kind, _packageText(mark.pkg)))
            parts.extend(" - " + line for line in lines)
        for lines in unnamed:
            parts.append("Problem: " + lines[0])
            parts.extend(" - " + line for line in lines[1:])
        return "\n".join(parts)

    def _makeTsInfo(self, owner, items, doers):
        goal = dnfprivate.goal(owner.dnfBase)
        wrap = owner._wrap
        # What each package that comes in replaces: the old version of an
        # update, and what it obsoletes.
        replacedBy = {}
        for tsi in items:
            if MEMBER_STATES[tsi.action] in FORWARD:
                for old in goal.obsoleted_by_package(tsi.pkg):
                    replacedBy.setdefault(old, tsi.pkg)
        members = []
        for tsi in items:
            pkg = tsi.pkg
            state = MEMBER_STATES[tsi.action]
            member = TransactionMember(wrap(pkg), state, self._markOf(tsi, doers) is None)
            if state in FORWARD:
                for old in goal.obsoleted_by_package(pkg):
                    relation = "updates" if old.name == pkg.name else "obsoletes"
                    member.relatedto.append((wrap(old), relation))
                if state == TS_INSTALL and member.relatedTo("obsoletes"):
                    member.output_state = TS_OBSOLETING
            elif pkg in replacedBy:
                relation = "obsoletedby" if state == TS_OBSOLETED else "updatedby"
                member.relatedto.append((wrap(replacedBy[pkg]), relation))
            members.append(member)
        return TransactionData(members)

    def _logDependencies(self, owner, tsInfo):
        """yum's "TSINFO: " lines for what dependency solving added: one per
        package installed or updated for a dependency (the name right after
        the keyword) and one per package erased."""
        installedNames = set(p.name for p in owner.sack.query().installed())
        for member in tsInfo:
            if not member.isDep and member.output_state != TS_OBSOLETED:
                continue
            state = member.output_state
            if state in (TS_INSTALL, TS_OBSOLETING):
                line = "Marking %s as install (%s)" % (member.name, member.po)
                # A second version of an installed name (an install-only
                # package) is no package the dependency count knows.
                if member.name in installedNames:
                    owner.logInfo(INFO_2, line)
                    continue
            elif state == TS_UPDATE:
                line = "Marking %s as update (%s)" % (member.name, member.po)
            elif state == TS_ERASE:
                line = "%s marked as erase" % member.po
            elif state == TS_OBSOLETED:
                obsoleting = member.relatedTo("obsoletedby")
                line = "%s marked as erase, obsoleted by %s" % (
                    member.po, obsoleting[0] if obsoleting else "another package")
            else:
                continue
            owner.logInfo(INFO_2, "TSINFO: " + line)
