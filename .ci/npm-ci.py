#!/usr/bin/env python3
"""What `npm ci` installs from a lockfile, without npm and the hundreds of Debian
packages that it brings: each package's tarball from the registry (npm's own where
npm_config_registry names none), checked against the integrity that the lockfile pins,
unpacked where npm puts it, under ROOT, with its commands in ROOT/node_modules/.bin.

Usage: .ci/npm-ci.py LOCKFILE ROOT
"""
import base64, hashlib, io, json, os, sys, tarfile, urllib.request

lock, root = sys.argv[1:]
registry = os.environ.get("npm_config_registry", "https://registry.npmjs.org").rstrip("/")
for path, package in json.load(open(lock, encoding="utf-8"))["packages"].items():
    if not path:
        continue
    name = path.rsplit("node_modules/", 1)[1]
    url = package.get("resolved") or \
        f"{registry}/{name}/-/{name.rsplit('/', 1)[-1]}-{package['version']}.tgz"
    with urllib.request.urlopen(url, timeout=60) as response:
        data = response.read()
    kind, digest = package["integrity"].split("-", 1)
    if base64.b64encode(hashlib.new(kind, data).digest()).decode() != digest:
        sys.exit(f"github-actions: {url} is not the {name} that {lock} pins")
    # A package's files are under one top folder (package/) of its tarball.
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        members = [m for m in tar.getmembers() if "/" in m.name]
        for member in members:
            member.name = member.name.split("/", 1)[1]
        tar.extractall(os.path.join(root, path), members=members, filter="data")
    for command, file in package.get("bin", {}).items():
        os.makedirs(os.path.join(root, "node_modules/.bin"), exist_ok=True)
        os.symlink(os.path.join("..", name, file), os.path.join(root, "node_modules/.bin", command))
    print(f"{name} {package['version']}: {url}, as the lockfile pins")
