"""Files, devices and signals as callers meet them: targets that are not
regular files, replaced files, inputs that could hang, and Ctrl-C."""

import os
import signal
import stat
import struct
import subprocess
import sys
import textwrap
import threading

import pytest

import qvo

ASCII_STL = "solid t\nfacet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n" \
            "  vertex 0 1 0\n endloop\nendfacet\nendsolid t\n"


def value_error(call):
    with pytest.raises(ValueError) as info:
        call()
    return str(info.value)


def binary_stl(path, triangles):
    """A binary STL of `triangles` distinct triangles, written fast."""
    import numpy as np
    records = np.zeros(triangles, dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    base = np.arange(triangles, dtype=np.float32)
    records["v"][:, 0, 0] = base
    records["v"][:, 1, 1] = base + 1
    records["v"][:, 2, 2] = base + 2
    with open(path, "wb") as f:
        f.write(b"\0" * 80 + struct.pack("<I", triangles))
        f.write(records.tobytes())


@pytest.fixture
def stl(tmp_path):
    path = tmp_path / "t.stl"
    path.write_text(ASCII_STL)
    return str(path)


def run_isolated(code, timeout=60):
    """Runs `code` in a fresh interpreter, so that a hang fails instead of
    stopping the suite."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout)


@pytest.mark.parametrize("name, prefix", [("in.stl", "I/O error: "), ("in.qvo", "")])
def test_fifo_input_is_refused_at_once(tmp_path, name, prefix):
    fifo = tmp_path / name
    os.mkfifo(fifo)
    out = run_isolated(f"""
        import qvo
        try:
            qvo.convert({str(fifo)!r}, {str(tmp_path / 'o.qvo')!r})
        except ValueError as e:
            print(e)
    """, timeout=20)
    assert out.stdout.strip() == prefix + "Is a FIFO, not a regular file"
    assert not (tmp_path / "o.qvo").exists()


def test_endless_devices_are_refused_even_through_a_link(tmp_path):
    (tmp_path / "zero.stl").symlink_to("/dev/zero")
    for source in [str(tmp_path / "zero.stl"), "/dev/urandom"]:
        text = value_error(lambda: qvo.convert(source, str(tmp_path / "o.qvo"), format_from="stl"))
        assert text == "I/O error: Is a character device, not a regular file"


def test_fifo_target_is_written_in_place(tmp_path, stl):
    fifo = tmp_path / "out.stl"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()))
    reader.start()
    qvo.convert(stl, str(fifo))
    reader.join(10)
    assert len(received[0]) == 84 + 50
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)


@pytest.mark.skipif(os.geteuid() != 0, reason="making a device node needs root")
def test_device_target_is_never_replaced(tmp_path, stl):
    null = tmp_path / "null"
    os.mknod(null, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    qvo.convert(stl, str(null), format_to="stl")
    assert stat.S_ISCHR(os.lstat(null).st_mode)
    assert sorted(os.listdir(tmp_path)) == ["null", "t.stl"]


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o444])
def test_replaced_target_keeps_its_mode(tmp_path, stl, mode):
    target = tmp_path / "o.qvob"
    target.write_bytes(b"old")
    target.chmod(mode)
    if mode == 0o444 and os.geteuid() != 0:
        assert "Permission denied" in value_error(lambda: qvo.convert(stl, str(target)))
        assert target.read_bytes() == b"old"
        return
    qvo.convert(stl, str(target))
    assert stat.S_IMODE(os.stat(target).st_mode) == mode
    assert target.read_bytes().startswith(b"QVOB")


def test_killed_conversion_leaves_only_the_old_target(tmp_path):
    source = tmp_path / "big.stl"
    binary_stl(source, 1_500_000)
    target = tmp_path / "big.qvo"
    target.write_text("old")
    child = subprocess.Popen([sys.executable, "-c",
                              f"import qvo; qvo.convert({str(source)!r}, {str(target)!r})"])
    try:
        child.wait(0.8)
    except subprocess.TimeoutExpired:
        child.kill()
    child.wait()
    if child.returncode == 0:
        pytest.skip("the conversion finished before it could be killed")
    assert target.read_text() == "old"
    assert sorted(os.listdir(tmp_path)) == ["big.qvo", "big.stl"]


def test_ctrl_c_stops_before_the_output_is_committed(tmp_path):
    source = tmp_path / "big.stl"
    binary_stl(source, 1_500_000)
    target = tmp_path / "big.qvo"
    target.write_text("old")
    out = run_isolated(f"""
        import signal, qvo
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        signal.signal(signal.SIGALRM, signal.default_int_handler)
        try:
            qvo.convert({str(source)!r}, {str(target)!r})
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
    """)
    if out.stdout.strip() == "finished":
        pytest.skip("the conversion finished before the signal came")
    assert out.stdout.strip() == "interrupted", out.stderr
    assert target.read_text() == "old"
    assert sorted(os.listdir(tmp_path)) == ["big.qvo", "big.stl"]
