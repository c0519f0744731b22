# The transaction run: what a resolved transaction still needs from the
# repositories, their download, and the rpm run in the installroot.
#
# It decides what the caller learns while rpm works (yum's event codes for
# dnf's actions, scriptlet output in pieces, rpm's errors once each) and what
# a run leaves behind: every run gets a transaction set of its own, and a
# failed one, which rpm may have done in part, has the sack read anew from
# the caches so that the next resolution starts from what is installed.
# YumBase's packagesToDownload, downloadPkgs and runTransaction call it.

import logging
import os

import dnf
import dnf.callback
import dnf.transaction
import dnf.yum.rpmtrans
import libdnf.transaction

from yum import Errors
from yum import choice
from yum import dnfprivate
from yum import translate
from yum.transactioninfo import (FORWARD, MEMBER_STATES, TS_ERASE, TS_INSTALL, TS_OBSOLETED,
                                 TS_OBSOLETING, TS_UPDATE, TS_UPDATED)
from yum.translate import translated

# The size of the pieces in which scriptlet output goes to the display.
_SCRIPTOUT_PIECE = 1 << 20


class _PackageDownloadProgress(dnf.callback.DownloadProgress):
    """dnf's package download progress turned into yum's meter calls, one
    start, updates and one end per package."""

    def __init__(self, owner, meter):
        self.owner = owner
        self.meter = meter
        self.current = None
        self.done = 0

    def _begin(self, payload):
        name = os.path.basename(str(payload))
        pkg = getattr(payload, "pkg", None)
        repoid = pkg.reponame if pkg is not None else ""
        self.current = payload
        self.done = 0
        self.meter.start(filename=None, url="/%s/%s" % (repoid, name), basename=name,
                         size=payload.download_size or 0, text=name)

    def start(self, total_files, total_size, total_drpms=0):
        pass

    def progress(self, payload, done):
        if payload is not self.current:
            self._begin(payload)
        self.done = done
        self.meter.update(done)

    def end(self, payload, status, msg):
        if payload is not self.current:
            self._begin(payload)
        if status in (dnf.callback.STATUS_OK, dnf.callback.STATUS_ALREADY_EXISTS, None):
            self.done = payload.download_size or self.done
        self.meter.end(self.done)
        self.current = None
        if status == dnf.callback.STATUS_FAILED and msg:
            self.owner.logError(0, "%s: %s" % (os.path.basename(str(payload)),
                                               translate.hideCredentials(str(msg))))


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
            self.display.scriptout(None, piece)
            start = end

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
    progress meter; YumBaseError when one cannot be had."""
    meter = owner.repos.progressbar
    progress = _PackageDownloadProgress(owner, meter) if meter is not None else None
    try:
        with translated(Errors.YumBaseError):
            owner._base.download_packages([po.dnf for po in pkglist], progress)
    finally:
        # dnf may keep its progress object; it must not keep this one.
        if progress is not None:
            progress.owner = None


def run(owner, display):
    """Runs the resolved transaction in the installroot. `display` gets
    tsInit(0) before the test transaction, tsInit(element count) before
    the real one, event(package, yum's code, amount, total, element,
    elements) while rpm works and scriptout(package, text) for scriptlet
    output; rpm's errors go to logError at level 0. A transaction that
    fails, in whole or for one package, is a YumBaseError, and leaves
    this object ready for the next one."""
    count = sum(1 for tsi in owner._base.transaction or []
                if tsi.action in dnf.yum.rpmtrans.RPM_ACTIONS_SET)
    display.tsInit(0)
    adapter = _TransactionDisplay(owner, display, count)
    rpmLogger = logging.getLogger("dnf.rpm")
    dropErrors = _DropErrors()
    rpmLogger.addFilter(dropErrors)
    failure = None
    try:
        with translated(Errors.YumBaseError):
            owner._base.do_transaction(display=[adapter])
            adapter.begin()
            # dnf returns normally when rpm failed single packages; its
            # command line tells that from the items' states, and so
            # must we.
            failed = [str(tsi) for tsi in owner._base.transaction or []
                      if tsi.state == libdnf.transaction.TransactionItemState_ERROR]
        if failed:
            text = "Transaction failed for %s" % ", ".join(failed)
            if adapter.errors:
                text += ":\n" + "\n".join(adapter.errors)
            failure = Errors.YumBaseError(text)
    except Errors.YumBaseError as error:
        # Raised again below without its traceback, which holds dnf's
        # frames and with them the failed run's packages.
        failure = error.with_traceback(None)
        failure.__context__ = None
    finally:
        rpmLogger.removeFilter(dropErrors)
        # rpm may keep the callback; it must not keep this object.
        adapter.owner = None
        adapter.display = None
    # dnf fills its rpm transaction set once per process: after a run, or
    # a test that failed, the set still holds elements whose memory rpm
    # has cleaned, and the next transaction's check reads them. A set of
    # its own for every run also lets go of the rpm database, its lock
    # and the scriptlet-output file between applies.
    with translated(Errors.YumBaseError):
        dnfprivate.closeTransactionSet(owner._base)
    if failure is not None:
        # rpm may have installed or removed part of the transaction.
        owner.reloadFromCache()
        raise failure
