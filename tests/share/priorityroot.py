#!/usr/bin/python3
# A configuration root of its own for the tests of repository priorities,
# costs and updates by an obsoleting package: three file:// repositories,
# one less preferred (priority 50) and two preferred ones (priority 10) of
# different cost, and an installroot holding the older versions. The shared
# sandbox keeps one repository; its package set is pinned by many tests.
#
#   priorityroot.py TARGET
#
# TARGET afterwards holds etc/yum.conf, etc/yum.repos.d/priority.repo,
# repos/<folder> per repository, root/ (the installroot), home/.rpmmacros
# (HOME for every rpm or dnf run against root/), cache/, persist/ and log/,
# as multiarchroot.py makes them.

import concurrent.futures
import os
import sys

import multiarchroot

# Repository id -> (folder, priority, cost). The ids sort against their
# preference: a choice by id alone takes the wrong one.
REPOSITORIES = {
    "kuv-distro": ("distro", 50, 1000),
    "kuv-vendor": ("vendor", 10, 2000),
    "kuv-vendor-mirror": ("mirror", 10, 100),
}

# (name, version, further spec lines) -> the repositories holding that very
# build. All are noarch.
PACKAGES = [
    # Newer in the less preferred repository only; pz is installed already.
    ("pa", "1.0", "", ["kuv-vendor"]),
    ("pa", "1.2", "", ["kuv-distro"]),
    ("pz", "1.0", "", ["kuv-vendor"]),
    ("pz", "1.2", "", ["kuv-distro"]),
    # Installed, with an update in both, the newer one less preferred.
    ("pu", "1.0", "", []),
    ("pu", "1.1", "", ["kuv-vendor"]),
    ("pu", "1.2", "", ["kuv-distro"]),
    # One version in both.
    ("pw", "1.0", "", ["kuv-vendor", "kuv-distro"]),
    # Only in the less preferred repository.
    ("po", "1.0", "", ["kuv-distro"]),
    # One build in the two preferred repositories of different cost.
    ("pc", "1.0", "", ["kuv-vendor", "kuv-vendor-mirror"]),
    # An installed package with a newer version of its own and a newer
    # package that obsoletes it.
    ("both", "1.0", "", []),
    ("both", "1.1", "", ["kuv-vendor"]),
    ("bothng", "2.0", "Obsoletes: both < 2\n", ["kuv-vendor"]),
]

INSTALLED = ["pz-1.0-1.noarch", "pu-1.0-1.noarch", "both-1.0-1.noarch"]


def make(target):
    """Fills the empty or missing folder `target`; RuntimeError with the
    failing tool's output when a step fails."""
    target = os.path.abspath(target)
    folders = [folder for folder, _, _ in REPOSITORIES.values()]
    env = multiarchroot.prepare(target, folders)
    rpms = os.path.join(target, "rpms")

    def build(package):
        name, version, headers, _ = package
        return multiarchroot.buildOne(rpms, (name, version, "noarch", None), headers)

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        built = list(pool.map(build, PACKAGES))
    byName = {}
    for (_, _, _, repos), path in zip(PACKAGES, built):
        byName[os.path.basename(path)[:-len(".rpm")]] = path
        for repoid in repos:
            folder = REPOSITORIES[repoid][0]
            os.link(path, os.path.join(target, "repos", folder, os.path.basename(path)))
    multiarchroot.finish(target, folders, [byName[nvra] for nvra in INSTALLED], env)
    with open(os.path.join(target, "etc", "yum.repos.d", "priority.repo"), "w") as f:
        for repoid, (folder, priority, cost) in REPOSITORIES.items():
            f.write("[%s]\nname=%s\nbaseurl=file://%s\nenabled=1\ngpgcheck=0\n"
                    "priority=%d\ncost=%d\n\n"
                    % (repoid, repoid, os.path.join(target, "repos", folder), priority, cost))
    return target


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.stderr.write("usage: priorityroot.py TARGET\n")
        sys.exit(2)
    try:
        make(sys.argv[1])
    except (RuntimeError, OSError) as error:
        sys.stderr.write("priorityroot.py: %s\n" % error)
        sys.exit(1)
