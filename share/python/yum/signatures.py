# The signature check of a transaction's packages, after their download and
# before rpm runs, as dnf's command line makes it.
#
# It decides which packages must verify: every package the transaction
# brings in whose repository has gpgcheck on (the repository's value, else
# [main]'s, else dnf's default, off), file:// repositories included. It
# decides what may be imported: only the keys that the package's repository
# names in gpgkey=, each offered to the caller's question first, into the rpm
# database of the installroot; the package is checked again after the
# import. A repository's keys are offered once per check, at its first
# package that needs one, as dnf offers them once per command; a key in the
# database already is not offered. And it decides what fails: a package that
# still does not verify (unsigned, a bad signature, a key that is not its
# own, a declined import, a key file that cannot be read) fails the whole
# transaction before rpm changes anything, with dnf's reason for each such
# package.
#
# dnf's own calls do the work (Base.package_signature_check and
# Base.package_import_key); key locations never leave here with their
# kivrel credentials. YumBase.checkSignatures calls it.

import collections

import dnf.exceptions
import dnf.transaction

from yum import Errors
from yum import dnfprivate
from yum import translate
from yum.translate import translated

try:
    from gpg.errors import GpgError as _GpgError
except ImportError:  # dnf falls back to the old gpgme bindings then
    _GpgError = ()

# What the caller's question learns of a key before it is imported: the
# package that needs it ("n-v-r.a"), its repository's id and name, the key's
# user id, short id ("0x" and eight hex digits) and fingerprint as dnf shows
# them, and where it comes from (a URL, or the path of a file:// one).
KeyQuestion = collections.namedtuple(
    "KeyQuestion", "package repoid reponame userid keyid fingerprint source")

# dnf's verdicts (Base.package_signature_check).
_VERIFIED = 0
_KEY_MIGHT_HELP = 1


def _source(keyurl):
    # dnf shows a local key by its path.
    return translate.hideCredentials(keyurl.replace("file://", ""))


def _question(pkg, repo, info):
    return KeyQuestion(package=str(pkg), repoid=repo.id, reponame=repo.name or repo.id,
                       userid=info["userid"], keyid="0x" + info["hexkeyid"],
                       fingerprint=dnfprivate.printableFingerprint(info["fingerprint"]),
                       source=_source(info["keyurl"]))


def _importKey(base, pkg, ask):
    """dnf's import of the keys of the package's repository, asking `ask`
    for each; the reason why the package still does not verify, or None."""
    repo = base.repos[pkg.reponame]

    def asked(info):
        return bool(ask(_question(pkg, repo, info)))

    try:
        base.package_import_key(pkg, fullaskcb=asked)
    except (dnf.exceptions.Error, ValueError) as error:
        return translate.textOf(error)
    except (OSError, _GpgError) as error:
        # The key file could not be fetched or read; librepo's text names
        # the URL, and so does this one in case it does not.
        return "Cannot read the GPG keys of repository %s (%s): %s" % (
            repo.id, translate.hideCredentials(", ".join(repo.gpgkey)), translate.textOf(error))
    return None


def _failureText(failures):
    parts = []
    for pkg, reason in failures:
        parts.append("GPG check FAILED for %s (repository %s):" % (pkg, pkg.reponame))
        lines = [line.strip() for line in reason.strip().splitlines() if line.strip()]
        parts.extend(("   " if i else " - ") + line for i, line in enumerate(lines))
    return "\n".join(parts)


def check(owner, ask):
    """Checks the signatures of the packages the resolved transaction
    brings in. `ask(KeyQuestion)` says whether a key may be imported; a
    YumBaseError names each package that does not verify, with dnf's
    reason."""
    base = owner._base
    with translated(Errors.YumBaseError):
        pkgs = [tsi.pkg for tsi in base.transaction or []
                if tsi.action in dnf.transaction.FORWARD_ACTIONS]
        checked = [pkg for pkg in pkgs if base.repos[pkg.reponame].gpgcheck]
    if not checked:
        return
    owner.logInfo(2, "Checking the signature of 1 package" if len(checked) == 1
                  else "Checking the signatures of %d packages" % len(checked))
    # dnf offers each repository's keys once per Base, meant for one command;
    # this Base serves apply after apply, and a key declined before is
    # offered again.
    dnfprivate.forgetOfferedKeys(base)
    failures = []
    for pkg in checked:
        with translated(Errors.YumBaseError):
            verdict, reason = base.package_signature_check(pkg)
        if verdict == _VERIFIED:
            continue
        if verdict == _KEY_MIGHT_HELP:
            reason = _importKey(base, pkg, ask)
            if reason is None:
                continue
        failures.append((pkg, translate.hideCredentials(reason)))
    if failures:
        # As after a failed run, the rpm database the check opened is let go
        # until the next apply.
        with translated(Errors.YumBaseError):
            dnfprivate.closeTransactionSet(base)
        raise Errors.YumBaseError(_failureText(failures))
