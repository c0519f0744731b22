# YumBase: yum's central object, over one dnf.Base.
#
# The order of use is yum's: doConfigSetup (yum.conf and the repository
# files), then doRepoSetup (repository metadata and the installed packages),
# then doTsSetup (the rpm transaction set). Package lists (yum.choice),
# groups, details, the marks and their resolution (yum.marks) and the
# transaction run (yum.transactionrun) build on the sack that doRepoSetup
# fills. doLock and
# doUnlock act on the lock of the process (yum.lock), whatever object calls
# them.
#
# Progress and log lines leave through hooks that a caller may set, as in
# yum: the repositories' download meter and metadata callback
# (repos.setProgressBar, repos.callback), the dependency-solving callback
# (dsCallback), a transaction display (runTransaction), and the log methods
# logInfo and logError. Repository URLs never reach them: a kivrel URL
# carries its credentials.
#
# Every failure of dnf, rpm or the file system leaves these methods as one
# of yum's exception types (yum.translate).

import logging
import re
import sys
import weakref

import dnf
import dnf.callback
import dnf.exceptions

from yum import Errors
from yum import choice
from yum import cleaning
from yum import config
from yum import dnfprivate
from yum import lock
from yum import marks
from yum import mdparse
from yum import signatures
from yum import transactionrun
from yum import translate
from yum.comps import Comps, Group
from yum.packages import (INSTALLED_REPO, YumAvailablePackage, YumInstalledPackage,  # noqa: F401
                          dayToTime)
from yum.repos import RepoStorage
from yum.transactioninfo import TransactionData
from yum.translate import translated

logger = logging.getLogger("dnf")

# dnf's name of the installed packages' repository.
_SYSTEM_REPO = "@System"


# How librepo tells of a server that answered with a refusal: "Status code:
# 403 for URL (IP: ...)", in each failed download and sometimes in the final
# error as well.
_REFUSED = re.compile(r"\bStatus code: 40[13]\b")


def _repoFailure(repo, error, failures=()):
    """The text of a repository that could not be loaded, with a hint for
    kivrel repositories whose credentials are missing or were refused.
    `failures` are librepo's texts of the downloads that failed; a refusal
    is told only when the server answered with one (HTTP 401 or 403), not
    when it could not be reached or sent something unreadable."""
    text = translate.textOf(error)
    for url in list(repo.baseurl) + [repo.mirrorlist or ""]:
        credentials = translate.kivrelCredentials(url)
        if credentials is None:
            continue
        if not credentials[0] or not credentials[1]:
            return text + "\nRepository %s needs a kivrel user name and password." % repo.id
        if any(_REFUSED.search(str(message)) for message in list(failures) + [str(error)]):
            return (text + "\nThe server may have refused the kivrel user name or password"
                    " of repository %s." % repo.id)
        return text
    return text


def _loadNotingFailures(repo, failures):
    """repo.load(), appending librepo's text of every failed download to
    `failures`: dnf keeps them only until load() returns and puts none into
    its error."""
    # dnf's metadata payload receives librepo's failures; without it (another
    # dnf) nothing is noted, and no refusal is claimed.
    payload, original = dnfprivate.mirrorFailurePayload(repo)
    if original is None:
        repo.load()
        return

    def noting(cbdata, msg, url, metadata):
        failures.append(msg)
        return original(cbdata, msg, url, metadata)

    dnfprivate.setMirrorFailure(payload, noting)
    try:
        repo.load()
    finally:
        # Back to the class's method; no cycle through a bound method stays.
        dnfprivate.setMirrorFailure(payload, None)


class _MetadataProgress(dnf.callback.DownloadProgress):
    """dnf's progress of one repository's metadata download, turned into
    yum's meter calls. librepo fetches a repository in stages, each counted
    from 0: the metalink or mirror list (for a repository that has one),
    repomd.xml, then the metadata files. The last stage's total grows as
    files are added: all at once when they are fetched side by side, one by
    one, each after the ones before it are complete, when they are fetched in
    turn. The meter starts for each stage and for each file added once the
    earlier ones are complete, as yum's did for each file; the first at once,
    on a scale of its own since its size is not known yet, the others when
    their first bytes arrive, with their size. Updates are the share of the
    scale that has arrived, only ever growing. Locations are made of the
    repository id and a file name, never of the repository's URL."""

    UNKNOWN_SCALE = 1000

    def __init__(self, repo, meter):
        self.repo = repo
        self.meter = meter
        self.stages = ((["metalink.xml"] if repo.metalink or repo.mirrorlist else [])
                       + ["repomd.xml", "metadata"])
        self.stage = None

    def _open(self, scale):
        self.scale = scale
        self.shown = 0
        self.opened = True
        basename = self.stages[self.stage]
        self.meter.start(filename=None, url="/%s/%s" % (self.repo.id, basename),
                         basename=basename, size=scale, text=self.repo.id)

    def start(self, total_files, total_size, total_drpms=0):
        self.stage = 0
        # The stage's bytes that earlier meters showed, and librepo's last
        # report.
        self.base = 0
        self.total = 0
        self.done = 0
        self._open(self.UNKNOWN_SCALE)

    def progress(self, payload, done):
        total = int(payload.download_size or 0)
        done = int(done or 0)
        # librepo reports nothing but zeros between the stages.
        if self.stage is None or total <= 0:
            return
        if self.total > 0 and self.done >= self.total and (done < self.done or total > self.total):
            # All that was asked for has arrived and librepo goes on: with
            # the next stage, counted afresh, or with a file added to this
            # one.
            if done < self.done:
                self.stage = min(self.stage + 1, len(self.stages) - 1)
                self.base = 0
            else:
                self.base = self.total
            self.opened = False
        self.total = total
        self.done = done
        if total <= self.base:
            return
        if not self.opened:
            if done <= self.base:
                return
            self._open(total - self.base)
        shown = min(self.scale, (done - self.base) * self.scale // (total - self.base))
        if shown > self.shown:
            self.shown = shown
            self.meter.update(shown)

    def end(self, payload, status, msg):
        if self.stage is not None and self.opened:
            self.meter.end(self.shown)
        self.stage = None


class _Base(dnf.Base):
    """dnf's Base with yum's per-repository progress: each repository is
    downloaded, converted and read before the next one starts, and a load
    failure names the repository."""

    def __init__(self, owner, conf, quiet=False):
        dnf.Base.__init__(self, conf)
        # Weak: once its sack is filled, dnf keeps a Base alive until it is
        # closed, and the YumBase that closes it must be free to go.
        self._owner = weakref.ref(owner)
        # A quiet Base reports no progress: it repeats what another has
        # reported already.
        self._quiet = quiet

    def loadRepo(self, repo):
        """Downloads what the repository's cache lacks, showing the
        download meter; the metadata callback, which the caller then drives,
        or None. A failure is dnf's RepoError, with yum's hints."""
        owner = None if self._quiet else self._owner()
        repos = owner.repos if owner is not None else None
        meter = repos.progressbar if repos is not None else None
        callback = repos.callback if repos is not None else None
        repo.set_progress_bar(_MetadataProgress(repo, meter) if meter is not None else None)
        failures = []
        try:
            _loadNotingFailures(repo, failures)
        except dnf.exceptions.RepoError as error:
            # Still dnf's type, so that skip_if_unavailable goes on working.
            raise dnf.exceptions.RepoError(_repoFailure(repo, error, failures)) from None
        finally:
            repo.set_progress_bar(None)
        return callback

    # dnf's hook for each repository of fill_sack (yum.dnfprivate).
    def _add_repo_to_sack(self, repo):
        callback = self.loadRepo(repo)
        # The conversion into dnf's cache and the reading are one step in
        # dnf; it is reported as a conversion followed by a finished read.
        if callback is not None:
            callback.progressbar(0, 1, repo.id)
        dnfprivate.addRepoToSack(self, repo)
        if callback is not None:
            callback.progressbar(1, 1, repo.id)
            callback.progressbar(-1, -1, repo.id)


class YumBase(object):

    def __init__(self):
        translate.installLogHandler()
        self.conf = None
        self.repos = None
        self._base = None
        self._sackReady = False
        self._wrapped = {}
        # (the wrapped dict, its size, _availableKeys's answer for them).
        self._availableKeysMade = None
        # The one weak reference to this object that all its packages hold.
        self._selfRef = weakref.ref(self)
        self._changelogs = {}
        self._otherDataLoaded = False
        self._fileLists = None
        self.comps = None
        self.tsInfo = TransactionData()
        # What the caller marked for the next transaction.
        self._marks = marks.Marks()
        self.dsCallback = None
        # yum.choice's architecture ranks and repository costs, made once
        # the sack is there.
        self._ranks = None
        self._costs = None

    def __del__(self):
        # dnf keeps a Base whose sack was filled alive until it is closed:
        # without this every replaced object would stay in memory.
        base = getattr(self, "_base", None)
        if base is not None:
            self._base = None
            try:
                base.close()
            except Exception:
                # At interpreter exit dnf can no longer close (its modules
                # are torn down before this object); nothing is lost then.
                pass

    # Hooks ------------------------------------------------------------------

    def logInfo(self, level, text):
        """An ordinary log line at yum's detail level `level`."""
        logging.getLogger("yum").info("%s", text)

    def logError(self, level, text):
        """An error line at yum's detail level `level`."""
        logging.getLogger("yum").error("%s", text)

    # Configuration ---------------------------------------------------------

    def doConfigSetup(self, fn, root=""):
        """Reads yum.conf `fn` and the repository files it leads to.

        `root` stands for "/" when looking for yum's own files. ConfigError
        for an unusable configuration, RepoError for an unusable repository
        file."""
        self.conf = config.readConfig(fn, root)
        translate.noteFolders([self.conf.cachedir, self.conf.persistdir, self.conf.logdir,
                               self.conf.installroot])
        self._base = _Base(self, self.conf.dnf)
        with translated(Errors.RepoError):
            config.readRepos(self._base)
        self.repos = RepoStorage(self._base.repos)
        return self.conf

    def _needConfig(self):
        if self._base is None:
            raise Errors.ConfigError("yum is not configured")

    # The lock of the process -----------------------------------------------

    def doLock(self):
        """Takes yum's lock for this process; LockError when it is held elsewhere."""
        self._needConfig()
        lock.acquire(self.conf.pidfile)

    def doUnlock(self):
        """Releases yum's lock if this process holds it."""
        lock.release()

    # Repositories and transaction set ---------------------------------------

    def doRepoSetup(self):
        """Loads the metadata of the enabled repositories, one after another,
        and the installed packages; RepoError for every failure."""
        self._needConfig()
        self._sackReady = False
        self._wrapped = {}
        self._availableKeysMade = None
        self._fileLists = None
        with translated(Errors.RepoError):
            config.prepareFolders(self.conf)
            self._base.fill_sack(load_system_repo=True, load_available_repos=True)
        self._sackReady = True

    def doTsSetup(self):
        """Opens the rpm database of the installroot for the transaction set;
        YumBaseError when it cannot be read."""
        self._needConfig()
        with translated(Errors.YumBaseError):
            # dnf opens the database lazily; open it now so that an unreadable
            # database is reported here and not in the middle of a collection.
            if dnfprivate.transactionSet(self._base).openDB() != 0:
                raise Errors.YumBaseError("Cannot open the rpm database of %s"
                                          % self.conf.installroot)
            self._base.reset(goal=True)

    def _needSack(self):
        if not self._sackReady:
            raise Errors.YumBaseError("the repositories are not set up")

    @property
    def sack(self):
        """dnf's package sack; YumBaseError before doRepoSetup."""
        self._needSack()
        return self._base.sack

    @property
    def dnfBase(self):
        return self._base

    # Package objects ----------------------------------------------------------

    def _wrap(self, pkg):
        """The one package object of this YumBase for a package of its sack."""
        po = self._wrapped.get(pkg)
        if po is None:
            kind = YumInstalledPackage if pkg.reponame == _SYSTEM_REPO else YumAvailablePackage
            po = kind(self._selfRef, pkg)
            self._wrapped[pkg] = po
        return po

    def _changelogOf(self, po):
        found = self._changelogs.get((po.pkgtup, po.repoid))
        if found is None:
            found = self._changelogs.get(po.pkgtup, [])
        return found

    def _fileListOf(self, po):
        """The paths of an available package joined by NUL, once the file
        lists are loaded and the repository's file could be read; None
        otherwise (the package then asks dnf)."""
        if self._fileLists is None:
            return None
        return self._fileLists.get((po.pkgtup, po.repoid))

    def _availableKeys(self):
        """repository id -> the (name, arch, epoch, version, release) of
        this object's available packages in it; not to be changed. Made once
        for the file lists and the change logs alike: packages are only ever
        added to the wrapped ones, and a new collection starts a new dict."""
        wrapped = self._wrapped
        made = self._availableKeysMade
        if made is not None and made[0] is wrapped and made[1] == len(wrapped):
            return made[2]
        keys = {}
        for po in wrapped.values():
            if isinstance(po, YumAvailablePackage):
                keys.setdefault(po.repoid, set()).add(po.pkgtup)
        self._availableKeysMade = (wrapped, len(wrapped), keys)
        return keys

    def doPackageLists(self, pkgnarrow="all"):
        """yum's package lists: `updates`, `installed` and `available`, in
        the table's order (yum.choice)."""
        return choice.packageLists(self, pkgnarrow)

    def duplicatedPackages(self):
        """The installed packages of which another version of the same name
        and architecture is installed too, install-only packages left out,
        as dnf check --duplicates finds them (yum.choice)."""
        return choice.duplicates(self)

    # Groups -------------------------------------------------------------------

    def doGroupSetup(self):
        """Reads the groups of the enabled repositories into `comps`.
        GroupsError "No Groups Available in any repository" when there are
        none; a group file that cannot be read is a YumBaseError."""
        sack = self.sack
        try:
            with translated(Errors.YumBaseError):
                self._base.read_comps(arch_filter=True)
                dnfComps = self._base.comps
                groups = list(dnfComps.groups) if dnfComps is not None else []
                installed = set(p.name for p in sack.query().installed())
        except Errors.YumBaseError as error:
            # A broken group file is no reason to say there are no groups.
            raise Errors.YumBaseError("Cannot read the groups of the repositories: %s"
                                      % error) from None
        if not groups:
            self.comps = Comps([])
            raise Errors.GroupsError("No Groups Available in any repository")
        self.comps = Comps(Group(group, installed) for group in groups)
        return self.comps

    # Details loaded on demand ------------------------------------------------

    def doOtherDataSetup(self):
        """Loads the change logs of the available packages. dnf downloads a
        repository's other metadata only for a Base whose repositories ask
        for it before their first load, so a second Base loads the same
        repositories (downloading what the cache lacks, with the same
        progress); their change logs are then read from the other metadata
        files themselves, without a sack, and kept by (name, arch, epoch,
        version, release) and repository. A repository whose file cannot be
        read so is read through a sack of the second Base, as dnf gives
        them."""
        self._needSack()
        if self._otherDataLoaded:
            return
        changelogs = {}
        wanted = self._availableKeys()
        everything = set().union(*wanted.values()) if wanted else set()
        unread = []
        with translated(Errors.YumBaseError):
            base = self._otherDataBase()
            try:
                failed = []
                for repo in base.repos.iter_enabled():
                    try:
                        callback = base.loadRepo(repo)
                    except dnf.exceptions.RepoError as error:
                        dnfprivate.libdnfRepo(repo).expire()
                        if repo.skip_if_unavailable is False:
                            raise
                        logger.warning("Error: %s", error)
                        failed.append(repo)
                        continue
                    if callback is not None:
                        callback.progressbar(0, 1, repo.id)
                    path = dnfprivate.libdnfRepo(repo).getMetadataPath("other")
                    try:
                        # A repository without other metadata has no change logs.
                        found = mdparse.readChangeLogs(path, everything) if path else {}
                    except mdparse.MetadataError as error:
                        logger.debug("Change logs of %s through dnf: %s", repo.id, error)
                        unread.append(repo.id)
                        found = {}
                    for key, log in found.items():
                        changelogs[(key, repo.id)] = log
                        changelogs.setdefault(key, log)
                    if callback is not None:
                        callback.progressbar(1, 1, repo.id)
                        callback.progressbar(-1, -1, repo.id)
                for repo in failed:
                    repo.disable()
            finally:
                base.close()
            if unread:
                self._readChangeLogsThroughSack(unread, changelogs)
        self._changelogs = changelogs
        self._otherDataLoaded = True

    def _otherDataBase(self, quiet=False, only=None):
        """A Base over this object's enabled repositories (or those of
        `only`) that loads their other metadata."""
        conf = config.readConfig(self.conf.config_file_path, self.conf.configroot)
        base = _Base(self, conf.dnf, quiet)
        try:
            config.readRepos(base)
            for repo in base.repos.values():
                mine = self._base.repos.get(repo.id)
                if mine is not None and mine.enabled and (only is None or repo.id in only):
                    repo.enable()
                    repo.load_metadata_other = True
                else:
                    repo.disable()
        except BaseException:
            base.close()
            raise
        return base

    def _readChangeLogsThroughSack(self, repoids, changelogs):
        base = self._otherDataBase(quiet=True, only=repoids)
        try:
            base.fill_sack(load_system_repo=False, load_available_repos=True)
            for pkg in base.sack.query().available():
                entries = pkg.changelogs
                if not entries:
                    continue
                log = [(dayToTime(e["timestamp"]), e["author"], e["text"]) for e in entries]
                log.sort(key=lambda entry: entry[0], reverse=True)
                pkgtup = (pkg.name, pkg.arch, str(pkg.epoch), pkg.version, pkg.release)
                changelogs[(pkgtup, pkg.reponame)] = log
                changelogs.setdefault(pkgtup, log)
        finally:
            base.close()

    def doFileListsSetup(self):
        """dnf loads file lists with the repositories' primary metadata, but
        builds each package's list anew on every read, at a cost that grows
        with the number of sibling folders in the repository. The lists of
        this object's available packages are read once, here, from the
        repositories' cached filelists files and kept one text per package;
        a repository whose file cannot be read leaves its packages to dnf."""
        self._needSack()
        if self._fileLists is not None:
            return
        lists = {}
        wanted = self._availableKeys()
        with translated(Errors.YumBaseError):
            for repo in self._base.repos.iter_enabled():
                keys = wanted.get(repo.id)
                if not keys:
                    continue
                try:
                    found = mdparse.readFileLists(
                        dnfprivate.libdnfRepo(repo).getMetadataPath("filelists"), keys)
                except mdparse.MetadataError as error:
                    logger.debug("File lists of %s through dnf: %s", repo.id, error)
                    continue
                for key, text in found.items():
                    lists[(key, repo.id)] = text
        self._fileLists = lists

    # Cleaning the cache ------------------------------------------------------

    def cleanHeaders(self):
        self._needConfig()
        return cleaning.cleanHeaders(self.conf.cachedir)

    def cleanPackages(self):
        self._needConfig()
        return cleaning.cleanPackages(self.conf.cachedir)

    def cleanMetadata(self):
        self._needConfig()
        return cleaning.cleanMetadata(self.conf.cachedir)

    def cleanSqlite(self):
        self._needConfig()
        return cleaning.cleanSqlite(self.conf.cachedir)

    def cleanPickles(self):
        self._needConfig()
        return cleaning.cleanPickles(self.conf.cachedir)

    # Transactions -------------------------------------------------------------

    def _dnfPackage(self, po, installed):
        """dnf's package behind one of yum's package objects, found again by
        its version and repository when the object is of another YumBase."""
        if not isinstance(po, (YumAvailablePackage, YumInstalledPackage)):
            raise Errors.YumBaseError("Not a package: %r" % (po,))
        if isinstance(po, YumInstalledPackage) != installed:
            raise Errors.YumBaseError("Package %s is %s" % (po, "not installed" if installed
                                                            else "already installed"))
        # A package of this object's present sack; one handed out before the
        # sack was read anew (after a failed transaction) is found again.
        if po._owner() is self and self._wrapped.get(po.dnf) is po:
            return po.dnf
        with translated(Errors.YumBaseError):
            name, arch, epoch, version, release = po.pkgtup
            query = self.sack.query().filter(name=name, arch=arch, epoch=int(epoch),
                                             version=version, release=release)
            query = query.installed() if installed else query.filter(reponame=po.repoid)
            found = list(query)
        if not found:
            raise Errors.YumBaseError("Package %s is no longer %s" % (
                po, "installed" if installed else "available from " + po.repoid))
        return found[0]

    def install(self, po):
        """Marks an available package's name for installation (yum.marks)."""
        self._marks.install(self._base, self._dnfPackage(po, installed=False))

    def update(self, po, oldpo=None):
        """Marks the installed name of an available package for its update
        (yum.marks)."""
        pkg = self._dnfPackage(po, installed=False)
        if oldpo is not None:
            old = self._dnfPackage(oldpo, installed=True)
            if old.name != pkg.name:
                raise Errors.YumBaseError("%s is no update of %s" % (po, oldpo))
        self._marks.update(self._base, pkg)

    def remove(self, po):
        """Marks an installed package for removal."""
        self._marks.remove(self._base, self._dnfPackage(po, installed=True))

    def buildTransaction(self):
        """Resolves the marks into `tsInfo` (yum.marks); a YumBaseError
        when dnf cannot take every one. Returns the number of members."""
        if self.dsCallback is not None:
            self.dsCallback.tscheck()
        self.tsInfo = self._marks.resolve(self)
        return len(self.tsInfo)

    # The transaction run (yum.transactionrun) ------------------------------------

    def packagesToDownload(self):
        """The packages of the transaction that are not at hand yet."""
        return transactionrun.packagesToDownload(self)

    def downloadPkgs(self, pkglist):
        """Downloads packages, one at a time; YumBaseError when one cannot
        be had."""
        transactionrun.download(self, pkglist)

    def checkSignatures(self, ask):
        """Checks the signatures of the packages the transaction brings in,
        after their download; see signatures.check. A failure is a
        YumBaseError."""
        signatures.check(self, ask)

    def runTransaction(self, display):
        """Runs the resolved transaction in the installroot; see
        transactionrun.run. A failure is a YumBaseError."""
        transactionrun.run(self, display)

    def reloadFromCache(self):
        """Reads the sack anew from the caches, downloading nothing, after a
        run that rpm may have done in part, so that the next resolution
        starts from what is installed now. The failed run's objects go
        first, so that its sack goes with them; the package objects the
        caller kept hold a sack of their own and are found again by version
        (_dnfPackage)."""
        self.flush()
        self._sackReady = False
        self._wrapped = {}
        self._availableKeysMade = None
        with translated(Errors.YumBaseError):
            self._base.fill_sack_from_repos_in_cache(load_system_repo=True)
        self._sackReady = True

    # Cleaning up --------------------------------------------------------------

    def flush(self):
        """Forgets a finished or abandoned transaction and flushes the
        output streams; the repositories and packages stay loaded."""
        self._marks = marks.Marks()
        self.tsInfo = TransactionData()
        if self._base is not None and self._sackReady:
            with translated(Errors.YumBaseError):
                self._base.reset(goal=True)
        for stream in (sys.stdout, sys.stderr):
            if stream is not None:
                try:
                    stream.flush()
                except (OSError, ValueError):
                    pass
