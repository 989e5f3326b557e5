"""Writes the page's service worker from its template: the files it keeps
and a cache name that is a hash of them, so that each build has its own.
    python3 service_worker.py TEMPLATE OUT FOLDER FILE..."""
import hashlib
import json
import os
import sys


def main(template, target, folder, *names):
    digest = hashlib.sha256()
    for name in sorted(names):
        with open(os.path.join(folder, name), "rb") as file:
            content = file.read()
        digest.update(name.encode() + b"\0" + str(len(content)).encode() + b"\0" + content)
    with open(template) as file:
        text = file.read()
    text = text.replace("@BUILD@", digest.hexdigest()[:16])
    text = text.replace("@FILES@", ", ".join(json.dumps(name) for name in names))
    partial = target + ".partial"
    with open(partial, "w") as file:
        file.write(text)
    os.replace(partial, target)


if __name__ == "__main__":
    main(*sys.argv[1:])
