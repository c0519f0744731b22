# Every name the layer borrows from dnf's and libdnf's Python code that is
# not part of their public interface, each reached through one function here
# and nowhere else, so that this file is the list to check against a new dnf.
# What breaks if dnf renames or reshapes one:
#
# dnf.Base._add_repo_to_sack(repo)  base._Base overrides it to load each
#     repository itself. Renamed, dnf loads them on its own: the metadata
#     progress and the download failures noted for error texts vanish, with
#     no error.
# dnf.Base._ts (its .ts, an rpm.TransactionSet)  doTsSetup opens the rpm
#     database through it: an AttributeError leaves doTsSetup, so setupTs
#     fails and nothing is collected.
# dnf.Base._closeRpmDB()  runTransaction closes the transaction set after
#     every run: renamed, a second transaction after a failed one runs rpm's
#     check on a set that still holds the failed run's cleaned elements and
#     crashes the process.
# dnf.Base._run_transaction(cb) and dnf.yum.rpmtrans.RPMTransaction._scriptout()
#     runTransaction has what rpm logged after dnf last read its log (the
#     unpack error of the last package) given to the display at the end of
#     rpm's run: renamed, such a last error reaches nobody.
# dnf.Base._goal (install, upgrade, erase with a selector; problem_rules,
#     obsoleted_by_package)  the marks' jobs, as dnf's install and upgrade
#     commands give them, and the relations of a resolved transaction
#     (updates, obsoletes): marking and buildTransaction fail with an
#     AttributeError.
# dnf.Base._select_remote_pkgs(pkgs)  the packages to download:
#     packagesToDownload fails with an AttributeError, so no apply can run.
# dnf.repo.Repo._repo (libdnf's repository: expire, getMetadataPath)  the
#     change logs and file lists read from the cached metadata, and localHdr:
#     details fail with an AttributeError; localHdr answers "".
# dnf.repo.Repo._md_pload._mirror_failure_cb  librepo's texts of failed
#     downloads: without them the noting is skipped and a repository error
#     carries only dnf's own text.
# dnf.repo.PackagePayload._mirrorfail_cb(cbdata, reason, url)  each failed
#     try of a package download with its URL: without it a failed
#     download's error gives each try's reason without the URL.
# dnf.package.Package._is_local_pkg()  localHdr fails with an AttributeError.
# dnf.conf.read.RepoReader._get_repos(path)  the repository sections of one
#     file, which config._RepoFileReader reads: doConfigSetup fails with an
#     AttributeError.
# dnf.Base._repo_set_imported_gpg_keys  the repositories whose keys dnf has
#     offered for import: renamed, the signature check fails with an
#     AttributeError, so no apply of a checked repository's packages runs.
# dnf.crypto._printable_fingerprint(hex)  a key's fingerprint as dnf's
#     command line shows it: the same failure.

import contextlib

import dnf
import dnf.crypto
import dnf.repo


def addRepoToSack(base, repo):
    """dnf's own loading of `repo` into the sack, under the override."""
    dnf.Base._add_repo_to_sack(base, repo)


def transactionSet(base):
    """The rpm.TransactionSet of dnf's transaction wrapper, for the rpm
    database of the installroot."""
    return base._ts.ts


def closeTransactionSet(base):
    """Closes dnf's rpm transaction set with the rpm database, its lock and
    the scriptlet-output file it was given; the next use opens a new one."""
    base._closeRpmDB()


@contextlib.contextmanager
def rpmLogToTheEnd(base):
    """Within the block, dnf reads rpm's log once more when rpm's run ends
    and gives it to the transaction's displays, as it does after each
    package and scriptlet: what rpm logs after the last of them would stay
    unread."""
    original = getattr(dnf.Base, "_run_transaction", None)
    if original is None:
        yield
        return

    def running(cb):
        try:
            return original(base, cb)
        finally:
            readOut = getattr(cb, "_scriptout", None)
            if readOut is not None:
                readOut()

    base._run_transaction = running
    try:
        yield
    finally:
        del base._run_transaction


def goal(base):
    """The solver goal of the last resolve."""
    return base._goal


def selectRemotePackages(base, pkgs):
    """(remote, local): the packages of remote repositories and the rest."""
    return base._select_remote_pkgs(pkgs)


def libdnfRepo(repo):
    """The libdnf repository behind a dnf.repo.Repo."""
    return repo._repo


def mirrorFailurePayload(repo):
    """(payload, its failure callback) of a repository's metadata download;
    None for either when this dnf has none."""
    payload = getattr(repo, "_md_pload", None)
    return payload, getattr(payload, "_mirror_failure_cb", None)


def setMirrorFailure(payload, callback):
    """Sets the payload's failure callback; None returns to its class's."""
    if callback is None:
        del payload._mirror_failure_cb
    else:
        payload._mirror_failure_cb = callback


@contextlib.contextmanager
def packageMirrorFailures(callback):
    """Within the block, callback(payload, reason, url) hears of every failed
    try of a package download, before dnf does. The block gets whether it
    will: False when this dnf has no such hook."""
    payloadClass = dnf.repo.PackagePayload
    original = payloadClass.__dict__.get("_mirrorfail_cb")
    if original is None:
        yield False
        return

    def noting(payload, cbdata, reason, url):
        callback(payload, reason, url)
        return original(payload, cbdata, reason, url)

    # On the class: dnf makes the payloads inside download_packages. One
    # download runs at a time in this process.
    payloadClass._mirrorfail_cb = noting
    try:
        yield True
    finally:
        payloadClass._mirrorfail_cb = original


def isLocalPackage(pkg):
    """Whether a dnf package lives outside a remote repository."""
    return pkg._is_local_pkg()


def repoSections(reader, path):
    """The repositories of one file, as dnf's reader reads them."""
    return reader._get_repos(path)


def forgetOfferedKeys(base):
    """Lets dnf offer every repository's keys for import again; it offers
    each once per Base otherwise."""
    base._repo_set_imported_gpg_keys.clear()


def printableFingerprint(fingerprint):
    """A key's fingerprint in groups of four, as dnf shows it."""
    return dnf.crypto._printable_fingerprint(fingerprint)
