# The transaction run: what a resolved transaction still needs from the
# repositories, their download, and the rpm run in the installroot.
#
# It decides what the caller learns while rpm works (yum's event codes for
# dnf's actions, scriptlet output in pieces, rpm's errors once each), what a
# failed download says (each mirror's reason with its URL, credentials
# hidden), and what a run leaves behind: every run gets a transaction set of
# its own, and a failed one, which rpm may have done in part, has the sack
# read anew from the caches so that the next resolution starts from what is
# installed. Its error then carries the account of what rpm did, read from
# the installroot's rpm database before and after the run, in the lists of
# dnf's command line. YumBase's packagesToDownload, downloadPkgs and
# runTransaction call it.

import collections
import functools
import logging
import os

import dnf
import dnf.callback
import dnf.transaction
import dnf.yum.rpmtrans
import libdnf.transaction
import rpm

from yum import Errors
from yum import choice
from yum import dnfprivate
from yum import translate
from yum.transactioninfo import (FORWARD, MEMBER_STATES, TS_ERASE, TS_INSTALL, TS_OBSOLETED,
                                 TS_OBSOLETING, TS_UPDATE, TS_UPDATED)
from yum.translate import translated

# The size of the pieces in which scriptlet output goes to the display.
_SCRIPTOUT_PIECE = 1 << 20
# How rpm's log begins a line of an error.
_RPM_ERROR = "error: "


class _PackageDownloadProgress(dnf.callback.DownloadProgress):
    """dnf's package download progress turned into yum's meter calls, one
    start, updates and one end per package, when there is a meter; and the
    reason of every failed try, per file, for the download's error."""

    def __init__(self, meter):
        self.meter = meter
        self.current = None
        self.done = 0
        # file name -> what each failed try of it said, in order.
        self.failures = collections.OrderedDict()
        # Whether mirrorFailed gets the tries with their URLs; dnf's own
        # report of a try (end with STATUS_MIRROR) has none.
        self.withUrls = False

    def _begin(self, payload):
        name = os.path.basename(str(payload))
        pkg = getattr(payload, "pkg", None)
        repoid = pkg.reponame if pkg is not None else ""
        self.current = payload
        self.done = 0
        if self.meter is not None:
            self.meter.start(filename=None, url="/%s/%s" % (repoid, name), basename=name,
                             size=payload.download_size or 0, text=name)

    def _note(self, payload, text):
        said = self.failures.setdefault(os.path.basename(str(payload)), [])
        text = translate.hideCredentials(str(text)).strip()
        if text not in said:
            said.append(text)

    def mirrorFailed(self, payload, reason, url):
        """One try of a package failed; librepo goes on with the next
        mirror, if any. curl's and the server's reasons name the URL
        already, a checksum that does not match does not."""
        reason = str(reason)
        self._note(payload, reason if not url or url in reason else "%s: %s" % (url, reason))

    def start(self, total_files, total_size, total_drpms=0):
        pass

    def progress(self, payload, done):
        if payload is not self.current:
            self._begin(payload)
        self.done = done
        if self.meter is not None:
            self.meter.update(done)

    def end(self, payload, status, msg):
        if status == dnf.callback.STATUS_MIRROR:
            if msg and not self.withUrls:
                self._note(payload, msg)
            return
        if payload is not self.current:
            self._begin(payload)
        if status in (dnf.callback.STATUS_OK, dnf.callback.STATUS_ALREADY_EXISTS, None):
            self.done = payload.download_size or self.done
        if self.meter is not None:
            self.meter.end(self.done)
        # A file that failed in the end is told by dnf's error.
        self.current = None

    def failureText(self, error):
        """The text of dnf's DownloadError: per file that could not be had,
        the reason of each try, then dnf's own; failures of no file last."""
        lines = []
        general = []
        for key, messages in error.errmap.items():
            if not key:
                general += [translate.hideCredentials(str(m)) for m in messages]
                continue
            location = getattr(key, "location", None) or str(key)
            name = os.path.basename(location)
            final = [translate.hideCredentials(str(message)).strip() for message in messages]
            # A try whose reason dnf's own text repeats is told by that.
            said = [text for text in self.failures.get(name, [])
                    if not any(text in message for message in final)]
            said += [message for message in final if message not in said]
            # curl only says it could not write; the system says why.
            folder = getattr(key, "pkgdir", None)
            problem = translate.folderProblem(folder) if folder else None
            if problem is not None:
                said.append(problem)
            lines.append("Cannot download %s:" % name)
            lines += [" - " + text for text in said]
        return "\n".join(lines + general)


# dnf's actions in the rpm transaction and yum's event codes for them. The
# others (clean-up, scriptlets, verification, preparation, the end) have no
# event: yum had none for them, and a code the program does not know is one
# it can only warn about.
_EVENT_CODES = {
    dnf.transaction.PKG_INSTALL: TS_INSTALL,
    dnf.transaction.PKG_REINSTALL: TS_INSTALL,
    dnf.transaction.PKG_DOWNGRADE: TS_UPDATE,
    dnf.transaction.PKG_UPGRADE: TS_UPDATE,
    dnf.transaction.PKG_OBSOLETE: TS_OBSOLETING,
    dnf.transaction.PKG_REMOVE: TS_ERASE,
    dnf.transaction.PKG_OBSOLETED: TS_OBSOLETED,
    dnf.transaction.PKG_DOWNGRADED: TS_UPDATED,
    dnf.transaction.PKG_UPGRADED: TS_UPDATED,
    dnf.transaction.PKG_REINSTALLED: TS_UPDATED,
}


class _TransactionDisplay(dnf.callback.TransactionProgress):
    """dnf's transaction display turned into yum's: tsInit with the
    element count before the first report of the real run, and events
    with yum's codes, the package object for what is installed and the
    package's name for what is removed."""

    def __init__(self, owner, display, count):
        dnf.callback.TransactionProgress.__init__(self)
        self.owner = owner
        self.display = display
        self.count = count
        self.started = False
        self.errors = []

    def begin(self):
        if not self.started:
            self.started = True
            self.display.tsInit(self.count)

    def progress(self, package, action, ti_done, ti_total, ts_done, ts_total):
        self.begin()
        code = _EVENT_CODES.get(action)
        if code is None or package is None or ti_done is None or ti_total is None:
            return
        po = self.owner._wrap(package)
        subject = po.name if code in (TS_ERASE, TS_OBSOLETED, TS_UPDATED) else po
        self.display.event(subject, code, ti_done, ti_total, ts_done or 0, ts_total or 0)

    def scriptout(self, msgs):
        # rpm hands over an sh scriptlet's whole output at once, tens of
        # megabytes from a runaway one: it goes on in pieces of about a
        # megabyte that end after a newline (never inside a UTF-8 sequence),
        # each decoded by itself, so that no decoded copy of the whole is
        # held beside rpm's. The pieces join into the same lines.
        if not msgs:
            return
        newline = b"\n" if isinstance(msgs, bytes) else "\n"
        start = 0
        while start < len(msgs):
            cut = msgs.find(newline, start + _SCRIPTOUT_PIECE)
            end = len(msgs) if cut < 0 else cut + 1
            piece = msgs[start:end]
            if isinstance(piece, bytes):
                piece = piece.decode("utf-8", "surrogateescape")
            if _RPM_ERROR in piece:
                piece = self._logRpmErrors(piece)
            if piece:
                self.display.scriptout(None, piece)
            start = end

    def _logRpmErrors(self, piece):
        """The piece without rpm's own error lines, which go to the error
        log: dnf gives rpm's log with the scriptlets' output, and they say
        what the system refused and where (a full disk while unpacking)."""
        kept = []
        for line in piece.splitlines(True):
            if line.startswith(_RPM_ERROR) and self.owner is not None:
                self.owner.logError(0, translate.hideCredentials(line.rstrip("\n")))
            else:
                kept.append(line)
        return "".join(kept)

    def error(self, message):
        # rpm's errors go to the error log as they happen, and are kept for
        # the text of a failed transaction.
        text = translate.hideCredentials(str(message))
        self.errors.append(text)
        if self.owner is not None:
            self.owner.logError(0, text)


class _DropErrors(logging.Filter):
    """Keeps rpm's errors from dnf's own transaction display, which prints
    each to standard error: the layer's display logs them already."""

    def filter(self, record):
        return record.levelno < logging.ERROR


def packagesToDownload(owner):
    """The packages of the transaction that are not at hand yet: those of
    remote repositories without a verified copy in the cache."""
    with translated(Errors.YumBaseError):
        pkgs = [tsi.pkg for tsi in owner._base.transaction or []
                if MEMBER_STATES.get(tsi.action) in FORWARD]
        remote, _ = dnfprivate.selectRemotePackages(owner._base, pkgs)
        needed = []
        for pkg in remote:
            if os.path.exists(pkg.localPkg()) and pkg.verifyLocalPkg():
                continue
            needed.append(pkg)
    return choice.sortedForTable(owner, needed)


def download(owner, pkglist):
    """Downloads packages, one at a time, reporting to the repositories'
    progress meter; YumBaseError, with every try's reason, when one cannot
    be had."""
    progress = _PackageDownloadProgress(owner.repos.progressbar)
    with dnfprivate.packageMirrorFailures(progress.mirrorFailed) as withUrls:
        progress.withUrls = withUrls
        with translated(Errors.YumBaseError):
            try:
                owner._base.download_packages([po.dnf for po in pkglist], progress)
            except dnf.exceptions.DownloadError as error:
                raise Errors.YumBaseError(progress.failureText(error)) from None


_A = libdnf.transaction
# The lists of dnf's command line after a transaction, in its order, and the
# list of each of dnf's actions when rpm did it; None for the old versions
# an update, downgrade, reinstall or obsoleting install replaces, which dnf
# tells only when they fail.
_ACCOUNT_LISTS = ("Upgraded", "Downgraded", "Installed", "Reinstalled", "Removed", "Failed")
_COMING = {
    _A.TransactionItemAction_INSTALL: "Installed",
    _A.TransactionItemAction_OBSOLETE: "Installed",
    _A.TransactionItemAction_UPGRADE: "Upgraded",
    _A.TransactionItemAction_DOWNGRADE: "Downgraded",
    _A.TransactionItemAction_REINSTALL: "Reinstalled",
}
_GOING = {
    _A.TransactionItemAction_REMOVE: "Removed",
    _A.TransactionItemAction_UPGRADED: None,
    _A.TransactionItemAction_DOWNGRADED: None,
    _A.TransactionItemAction_OBSOLETED: None,
    _A.TransactionItemAction_REINSTALLED: None,
}


def _key(pkg):
    return (pkg.name, pkg.epoch, pkg.version, pkg.release, pkg.arch)


def _installedKeys(base):
    return set(_key(pkg) for pkg in base.sack.query().installed())


def _byVersion(first, second):
    order = (first[0] > second[0]) - (first[0] < second[0])
    if order:
        return order
    return rpm.labelCompare(tuple(str(part) for part in first[1:4]),
                            tuple(str(part) for part in second[1:4]))


class RunAccount(object):
    """What an rpm run did: per list of dnf's command line (Upgraded,
    Downgraded, Installed, Reinstalled, Removed, Failed) the packages as
    n-[e:]v-r.a, and whether the installed packages changed at all. rpm's
    database is the judge of what was done, not rpm's or dnf's word: a
    package that came in is one installed now and not before, one that went
    is one no longer installed."""

    def __init__(self, items, before, after, states):
        """`items` are (dnf's action, key, text) of the transaction, `states`
        dnf's state of each after the run; `before` and `after` the keys
        installed, `after` None when they could not be read, and dnf's
        states are taken at their word then."""
        self.lists = collections.OrderedDict((name, []) for name in _ACCOUNT_LISTS)
        self.changed = after is None or before != after
        for (action, key, text), state in zip(items, states):
            if action in _COMING:
                label = _COMING[action]
            elif action in _GOING:
                label = _GOING[action]
            else:
                continue
            if after is None or action == _A.TransactionItemAction_REINSTALL:
                # The same version before and after: only rpm's word tells.
                done = state == _A.TransactionItemState_DONE
            elif action in _COMING:
                done = key in after and key not in before
            else:
                done = key not in after
            if not done:
                label = "Failed"
            if label is not None:
                self.lists[label].append((key, text))
        for name in self.lists:
            self.lists[name] = [text for key, text in
                                sorted(self.lists[name],
                                       key=functools.cmp_to_key(lambda a, b: _byVersion(a[0], b[0])))]

    def lines(self):
        """"List: package" lines, as dnf's log tells them."""
        return ["%s: %s" % (name, text) for name, texts in self.lists.items() for text in texts]


def run(owner, display):
    """Runs the resolved transaction in the installroot. `display` gets
    tsInit(0) before the test transaction, tsInit(element count) before
    the real one, event(package, yum's code, amount, total, element,
    elements) while rpm works and scriptout(package, text) for scriptlet
    output; rpm's errors go to logError at level 0. A transaction that
    fails, in whole or for one package, or in which dnf raises, is a
    YumBaseError whose text has rpm's errors and what rpm did and whose
    `account` is a RunAccount; this object is then ready for the next
    one. A fault of the layer itself leaves as it is, with the account."""
    base = owner._base
    with translated(Errors.YumBaseError):
        # Only the items rpm acts on have a package (dnf keeps a reason
        # change as an item without one).
        transaction = [tsi for tsi in base.transaction or []
                       if tsi.action in _COMING or tsi.action in _GOING]
        items = [(tsi.action, _key(tsi.pkg), str(tsi.pkg)) for tsi in transaction]
        before = _installedKeys(base)
    count = sum(1 for tsi in transaction if tsi.action in dnf.yum.rpmtrans.RPM_ACTIONS_SET)
    display.tsInit(0)
    adapter = _TransactionDisplay(owner, display, count)
    rpmLogger = logging.getLogger("dnf.rpm")
    dropErrors = _DropErrors()
    rpmLogger.addFilter(dropErrors)
    failure = None
    try:
        with translated(Errors.YumBaseError), dnfprivate.rpmLogToTheEnd(base):
            base.do_transaction(display=[adapter])
            adapter.begin()
        # dnf returns normally when rpm failed single packages; its
        # command line tells that from the items' states, and so must we.
        if any(tsi.state == _A.TransactionItemState_ERROR for tsi in transaction):
            failure = Errors.YumBaseError("")
    except Exception as error:
        failure = error
    finally:
        rpmLogger.removeFilter(dropErrors)
        # rpm may keep the callback; it must not keep this object.
        adapter.owner = None
        adapter.display = None
    states = [tsi.state for tsi in transaction]
    del transaction
    # dnf fills its rpm transaction set once per process: after a run, or
    # a test that failed, the set still holds elements whose memory rpm
    # has cleaned, and the next transaction's check reads them. A set of
    # its own for every run also lets go of the rpm database, its lock
    # and the scriptlet-output file between applies.
    with translated(Errors.YumBaseError):
        dnfprivate.closeTransactionSet(base)
    if failure is None:
        return
    # rpm may have installed or removed part of the transaction: the sack
    # is read anew, and what it holds now is what rpm did.
    after = None
    reloadText = ""
    try:
        owner.reloadFromCache()
        with translated(Errors.YumBaseError):
            after = _installedKeys(base)
    except Errors.YumBaseError as error:
        reloadText = "Cannot read the installed packages again: %s" % translate.textOf(error)
    account = RunAccount(items, before, after, states)
    if not isinstance(failure, Errors.YumBaseError):
        failure.account = account
        raise failure
    # Told only when rpm's run began or something changed: a transaction
    # test that failed leaves nothing to account for.
    lines = [translate.textOf(failure) if str(failure) else ""] + adapter.errors
    if adapter.started or account.changed:
        lines += account.lines()
    lines.append(reloadText)
    error = Errors.YumBaseError("\n".join(line for line in lines if line))
    error.account = account
    # Without the traceback of the failure, which holds dnf's frames and
    # with them the failed run's packages.
    raise error from None
