"""The build's fetch of a pinned source archive (cmake/fetch_sdist.py)
against a package index served here: the simple page's link found and the
file written only with its pinned hash, an index that asks for the user and
password its URL holds, and every failure one line that shows no password."""

import base64
import hashlib
import http.server
import os
import subprocess
import sys
import threading

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "fetch_sdist.py")
ARCHIVE = b"the archive's bytes"
FILENAME = "pkg-1.0.tar.gz"
# As an index lists it: a relative link, its hash after a #, & as an entity.
PAGE = ('<html><body><a href="../../files/pkg-0.9.tar.gz#sha256=00">pkg-0.9.tar.gz</a>'
        '<A HREF="../../files/pkg-1.0.tar.gz?a=1&amp;b=2#sha256='
        + hashlib.sha256(ARCHIVE).hexdigest() + '">pkg-1.0.tar.gz</A></body></html>').encode()


class Index(http.server.BaseHTTPRequestHandler):
    authorization = None  # the header every request must carry, when set
    cut_short = False  # the archive's body ends before its length

    def do_GET(self):
        if self.authorization and self.headers.get("Authorization") != self.authorization:
            return self.send_error(401)
        if self.path == "/simple/pkg/":
            return self.answer(PAGE)
        if self.path.startswith("/files/pkg-1.0.tar.gz?"):
            return self.answer(ARCHIVE, length=len(ARCHIVE) + 10 if self.cut_short else None)
        self.send_error(404)

    def answer(self, body, length=None):
        self.send_response(200)
        self.send_header("Content-Length", str(length or len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def index():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Index)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield f"127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()
    Index.authorization = None
    Index.cut_short = False


def fetch(tmp_path, index_url, version="1.0", sha256=hashlib.sha256(ARCHIVE).hexdigest(),
          env=None):
    env = dict(env or os.environ, PIP_INDEX_URL=index_url)
    dest = tmp_path / f"pkg-{version}.tar.gz"
    run = subprocess.run([sys.executable, SCRIPT, "pkg", version, sha256, str(dest)],
                         env=env, capture_output=True, text=True, timeout=60)
    return run.returncode, run.stderr


@pytest.mark.parametrize("path", ["/simple", "/simple/"])
def test_the_archive_linked_from_the_simple_page_is_written(tmp_path, index, path):
    assert fetch(tmp_path, f"http://{index}{path}") == (0, "")
    assert (tmp_path / FILENAME).read_bytes() == ARCHIVE
    assert os.listdir(tmp_path) == [FILENAME]


def test_an_index_url_with_a_user_and_password_sends_them(tmp_path, index):
    Index.authorization = "Basic " + base64.b64encode(b"me:p@ss:word").decode()
    assert fetch(tmp_path, f"http://me:p%40ss:word@{index}/simple") == (0, "")
    assert (tmp_path / FILENAME).read_bytes() == ARCHIVE


def test_failures_are_one_line_without_the_password(tmp_path, index):
    Index.authorization = "Basic " + base64.b64encode(b"me:right").decode()
    right = f"http://me:right@{index}"
    page = f"http://{index}/simple/pkg/"
    failed = f"fetching {FILENAME} from {page} failed: "
    cases = [
        ("wrong password", f"http://me:secret@{index}/simple", {},
         failed + "HTTP Error 401: Unauthorized"),
        ("no such index", right + "/other", {},
         f"fetching {FILENAME} from http://{index}/other/pkg/ failed: HTTP Error 404: Not Found"),
        ("archive not listed", right + "/simple", {"version": "2.0"},
         f"{page} lists no pkg-2.0.tar.gz"),
        ("other bytes", right + "/simple", {"sha256": "0" * 64},
         f"http://{index}/files/pkg-1.0.tar.gz?a=1&b=2 is not the pinned {FILENAME}"
         f" (sha256 {'0' * 64} expected)"),
        ("body cut short", right + "/simple", {},
         failed + "IncompleteRead(19 bytes read, 10 more expected)"),
        ("port no number", "http://me:right@127.0.0.1:x/simple", {},
         f"fetching {FILENAME} from http://127.0.0.1:x/simple/pkg/ failed: "
         "nonnumeric port: 'x'"),
    ]
    for what, url, args, message in cases:
        Index.cut_short = what == "body cut short"
        assert fetch(tmp_path, url, **args) == (1, message + "\n"), what
        assert os.listdir(tmp_path) == [], what


def test_the_index_and_certificate_come_from_pip_configuration(tmp_path, index):
    config = tmp_path / "conf" / "pip.conf"
    config.parent.mkdir()
    settings = f"[global]\nindex-url = http://127.0.0.1:1/none\n[download]\nindex-url = http://{index}/simple\n"
    env = {k: v for k, v in os.environ.items() if k not in ("PIP_INDEX_URL", "PIP_CERT")}
    env["PIP_CONFIG_FILE"] = str(config)
    out = tmp_path / "out"
    out.mkdir()

    def run(name):
        done = subprocess.run([sys.executable, SCRIPT, "pkg", "1.0",
                               hashlib.sha256(ARCHIVE).hexdigest(), str(out / name)],
                              env=env, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr

    # The download section wins over global.
    config.write_text(settings)
    assert run(FILENAME) == (0, "")
    assert (out / FILENAME).read_bytes() == ARCHIVE
    # The certificate bundle named there is the one loaded.
    config.write_text(settings + f"cert = {tmp_path / 'no-such-bundle.pem'}\n")
    code, message = run("with-cert.tar.gz")
    assert code == 1 and message.count("\n") == 1 and "No such file" in message
    # The null device as the configuration file turns the files off.
    env["PIP_CONFIG_FILE"] = os.devnull
    env["PIP_INDEX_URL"] = f"http://{index}/other"
    code, message = run("again.tar.gz")
    assert code == 1 and "HTTP Error 404" in message
    assert os.listdir(out) == [FILENAME]
