"""Fetches one source archive from a package index, building nothing.

    fetch_sdist.py NAME VERSION SHA256 DEST

The archive's link is looked up on the index's simple page for NAME (the
index pip would ask: PIP_INDEX_URL when set, else PyPI), then the file is
downloaded and written to DEST only when its SHA-256 is the one given.
Asking pip for a source archive would prepare its metadata, which sets up
the package's whole build system and runs a compiler.
"""

import hashlib
import html.parser
import os
import ssl
import sys
import tempfile
import urllib.parse
import urllib.request

DEFAULT_INDEX = "https://pypi.org/simple/"


class _Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.hrefs.extend(value for key, value in attrs if key == "href" and value)


def _tls_context():
    # The certificate bundle pip is told to trust (behind a proxy that
    # re-signs, the system's default store may lack its authority).
    cafile = os.environ.get("PIP_CERT") or None
    return ssl.create_default_context(cafile=cafile)


def _read(url, timeout):
    with urllib.request.urlopen(url, timeout=timeout, context=_tls_context()) as response:
        return response.read()


def archive_url(page, filename):
    links = _Links()
    links.feed(_read(page, 60).decode("utf-8", "replace"))
    for href in links.hrefs:
        url = urllib.parse.urldefrag(urllib.parse.urljoin(page, href)).url
        if urllib.parse.unquote(urllib.parse.urlsplit(url).path).rsplit("/", 1)[-1] == filename:
            return url
    raise SystemExit(f"{page} lists no {filename}")


def main(name, version, sha256, dest):
    index = os.environ.get("PIP_INDEX_URL") or DEFAULT_INDEX
    page = urllib.parse.urljoin(index.rstrip("/") + "/", name + "/")
    filename = f"{name}-{version}.tar.gz"
    try:
        url = archive_url(page, filename)
        data = _read(url, 300)
    except OSError as e:
        raise SystemExit(f"fetching {filename} from {page} failed: {e}")
    if hashlib.sha256(data).hexdigest() != sha256:
        raise SystemExit(f"{url} is not the pinned {filename} (sha256 {sha256} expected)")
    # Written beside DEST under a name of its own, so that builds fetching at
    # the same time never see half a file.
    with tempfile.NamedTemporaryFile(dir=os.path.dirname(dest) or ".", delete=False) as out:
        out.write(data)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(out.name, 0o666 & ~umask)
    os.replace(out.name, dest)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
