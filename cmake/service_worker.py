"""Writes the page's service worker from its template: the files it keeps,
each with the hash of its content (Subresource Integrity's form), and a cache
name that is a hash of them all, so that each build has its own.
    python3 service_worker.py TEMPLATE OUT FOLDER FILE..."""
import base64
import hashlib
import json
import os
import sys


def main(template, target, folder, *names):
    digest = hashlib.sha256()
    kept = []
    for name in sorted(names):
        with open(os.path.join(folder, name), "rb") as file:
            content = file.read()
        digest.update(name.encode() + b"\0" + str(len(content)).encode() + b"\0" + content)
        integrity = "sha256-" + base64.b64encode(hashlib.sha256(content).digest()).decode()
        kept.append(json.dumps([name, integrity]))
    with open(template) as file:
        text = file.read()
    text = text.replace("@BUILD@", digest.hexdigest()[:16])
    text = text.replace("@FILES@", ",\n  ".join(kept))
    partial = target + ".partial"
    with open(partial, "w") as file:
        file.write(text)
    os.replace(partial, target)


if __name__ == "__main__":
    main(*sys.argv[1:])
