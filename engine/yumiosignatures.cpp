// The question of the signature check: during an apply, after the
// confirmation and the downloads, the script asks whether a repository's
// signing key may go into the rpm database of the installroot before a
// package signed with it is installed. It is asked in the apply worker, under
// the lock applyReal holds, and shown in the GUI thread through the dialog
// relay, as the apply's other questions are.
#include "engine/yumio.h"

#include "engine/passwordmask.h"
#include "engine/yumiodialogs.h"

namespace {

// The key as dnf's command line shows it before its own question, with the
// package that needs it and the repository whose gpgkey= names it. The key's
// location may be a kivrel URL: the script hides its credentials, and so
// does this text once more.
QString keyQuestion(const QString& package, const QString& repoid, const QString& reponame,
                    const QString& userid, const QString& keyid, const QString& fingerprint,
                    const QString& source)
{
    return PasswordMask::mask(
        YumIO::tr("Package %1 of repository \"%2\" (%3) is signed with a GPG key that is not "
                  "installed.\n\nImporting GPG key %4:\n Userid     : \"%5\"\n Fingerprint: %6\n "
                  "From       : %7\n\nImport the key and go on?")
            .arg(package, reponame, repoid, keyid, userid, fingerprint, source));
}

}

PyObject* YumIO::askGpgKeyImport(PyObject* self, PyObject* args)
{
    const char* package = nullptr;
    const char* repoid = nullptr;
    const char* reponame = nullptr;
    const char* userid = nullptr;
    const char* keyid = nullptr;
    const char* fingerprint = nullptr;
    const char* source = nullptr;
    if (!PyArg_ParseTuple(args, "sssssss", &package, &repoid, &reponame, &userid, &keyid,
                          &fingerprint, &source))
        return nullptr;
    const QString key = QString::fromUtf8(keyid);
    const QString repository = QString::fromUtf8(repoid);
    const QString question =
        keyQuestion(QString::fromUtf8(package), repository, QString::fromUtf8(reponame),
                    QString::fromUtf8(userid), key, QString::fromUtf8(fingerprint),
                    QString::fromUtf8(source));

    // Without a relay nobody can say yes, and the key stays out.
    std::unique_ptr<YumIODialogs> own;
    YumIODialogs* relay = dialogsOfThisThread(own);
    // No is the default and the Escape key's answer.
    const bool yes = relay
        && relay->warning(tr("Import GPG Key"), question, tr("Yes"), tr("No"), QString(), 1, 1) == 0;
    log(Log::Info, 2,
        yes ? tr("Importing GPG key %1 of repository %2").arg(key, repository)
            : tr("Not importing GPG key %1 of repository %2").arg(key, repository));
    return PyLong_FromLong(yes ? 1 : 0);
}
