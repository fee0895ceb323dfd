"""Fetches one source archive from a package index, building nothing.

    fetch_sdist.py NAME VERSION SHA256 DEST

The archive's link is looked up on the index's simple page for NAME (the
index pip would ask: PIP_INDEX_URL, else index-url in pip's configuration
files, else PyPI), then the file is
downloaded and written to DEST only when its SHA-256 is the one given. The
user and password an index URL may hold are sent to that host only, as pip
does, and never shown in a message.
Asking pip for a source archive would prepare its metadata, which sets up
the package's whole build system and runs a compiler.
"""

import base64
import configparser
import hashlib
import html.parser
import http.client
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


def _pip_config_files():
    # pip's own order, later files overriding earlier ones; PIP_CONFIG_FILE
    # set to the null device turns them all off.
    extra = os.environ.get("PIP_CONFIG_FILE")
    if extra == os.devnull:
        return []
    home = os.path.expanduser("~")
    user_config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(home, ".config")
    files = [os.path.join(d, "pip", "pip.conf")
             for d in (os.environ.get("XDG_CONFIG_DIRS") or "/etc/xdg").split(":") if d]
    files += ["/etc/pip.conf", os.path.join(home, ".pip", "pip.conf"),
              os.path.join(user_config, "pip", "pip.conf")]
    if os.environ.get("VIRTUAL_ENV"):
        files.append(os.path.join(os.environ["VIRTUAL_ENV"], "pip.conf"))
    if extra:
        files.append(extra)
    return files


def pip_setting(key):
    """A setting of pip's download command: its environment variable, else
    its value in pip's configuration files, else None."""
    value = os.environ.get("PIP_" + key.upper().replace("-", "_"))
    if value:
        return value
    config = configparser.RawConfigParser()
    try:
        config.read(_pip_config_files(), encoding="utf-8")
    except (configparser.Error, UnicodeError) as e:
        raise SystemExit(f"pip's configuration is unreadable: {str(e).splitlines()[0]}")
    for section in ("download", "global"):
        if config.has_option(section, key):
            return config.get(section, key).strip() or None
    return None


def _tls_context():
    # The certificate bundle pip is told to trust (behind a proxy that
    # re-signs, the system's default store may lack its authority).
    return ssl.create_default_context(cafile=pip_setting("cert"))


class _Index:
    """The index's URL without its credentials, and the authorization they
    give for requests to its host."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.host = parts.netloc.rpartition("@")[2]
        self.url = urllib.parse.urlunsplit(parts._replace(netloc=self.host))
        self.authorization = None
        if parts.username is not None:
            user = urllib.parse.unquote(parts.username)
            password = urllib.parse.unquote(parts.password or "")
            token = base64.b64encode(f"{user}:{password}".encode()).decode()
            self.authorization = "Basic " + token

    def read(self, url, timeout):
        request = urllib.request.Request(url)
        if self.authorization and urllib.parse.urlsplit(url).netloc == self.host:
            # Not carried along a redirect to another host.
            request.add_unredirected_header("Authorization", self.authorization)
        with urllib.request.urlopen(request, timeout=timeout, context=_tls_context()) as response:
            return response.read()


def archive_url(index, page, filename):
    links = _Links()
    links.feed(index.read(page, 60).decode("utf-8", "replace"))
    for href in links.hrefs:
        url = urllib.parse.urldefrag(urllib.parse.urljoin(page, href)).url
        if urllib.parse.unquote(urllib.parse.urlsplit(url).path).rsplit("/", 1)[-1] == filename:
            return url
    raise SystemExit(f"{page} lists no {filename}")


def main(name, version, sha256, dest):
    index = _Index(pip_setting("index-url") or DEFAULT_INDEX)
    page = urllib.parse.urljoin(index.url.rstrip("/") + "/", name + "/")
    filename = f"{name}-{version}.tar.gz"
    try:
        url = archive_url(index, page, filename)
        data = index.read(url, 300)
    # A URL the client cannot take (a port that is no number) and a body cut
    # short are no OSError.
    except (OSError, ValueError, http.client.HTTPException) as e:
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
