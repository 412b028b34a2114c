"""A PostgreSQL server of the test's own, with the build's extension.

The server runs Debian's PostgreSQL 15 binaries from a private tree in a
temporary folder: postgres, initdb and pg_ctl are copied into
<tmp>/root/lib/postgresql/15/bin, and the server, which finds its share and
library folders relative to its own binary, finds there the system's files
(linked) next to the build's ivl.control, ivl--1.0.sql and ivl_pg.so. So
CREATE EXTENSION ivl loads the build's extension without anything being
installed into the system.

The data folder is initialised by initdb (as the postgres user when run as
root, through runuser); the server listens only on a Unix socket in the
temporary folder (listen_addresses = ''), on a port number that is free, and
is stopped, and the folder removed, whatever happens: on leaving the with
block, at exit, and on SIGTERM, SIGINT and SIGHUP.
"""
import atexit
import os
import shutil
import signal
import socket
import subprocess
import tempfile

PG_BIN = "/usr/lib/postgresql/15/bin"
PG_SHARE = "/usr/share/postgresql/15"
PG_LIB = "/usr/lib/postgresql/15/lib"
PSQL = os.path.join(PG_BIN, "psql")

_running = []


def _stop_all(*_):
    for server in list(_running):
        server.stop()


def _on_signal(signum, frame):
    _stop_all()
    raise SystemExit(128 + signum)


atexit.register(_stop_all)
for _sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(_sig, _on_signal)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _link_all(source, target, skip=()):
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        if name not in skip:
            os.symlink(os.path.join(source, name), os.path.join(target, name))


class Server:
    """with Server(build_dir, source_dir) as server: server.dsn, server.psql_args"""

    def __init__(self, build_dir, source_dir, settings=None):
        self.build_dir = os.path.abspath(build_dir)
        self.source_dir = os.path.abspath(source_dir)
        self.settings = dict(settings or {})
        self.dir = None
        self.started = False

    # ---- running commands as the server's owner ----
    def _as_owner(self, args, **kw):
        if os.geteuid() == 0:
            args = ["runuser", "-u", "postgres", "--"] + args
        return subprocess.run(args, capture_output=True, text=True, **kw)

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="ivl_pg_")
        _running.append(self)
        os.chmod(self.dir, 0o755)
        root = os.path.join(self.dir, "root")
        bin_dir = os.path.join(root, "lib/postgresql/15/bin")
        os.makedirs(bin_dir)
        for tool in ("postgres", "initdb", "pg_ctl"):
            shutil.copy2(os.path.join(PG_BIN, tool), bin_dir)
        share = os.path.join(root, "share/postgresql/15")
        _link_all(PG_SHARE, share, skip=("extension",))
        _link_all(os.path.join(PG_SHARE, "extension"), os.path.join(share, "extension"))
        for name in ("ivl.control", "ivl--1.0.sql"):
            os.symlink(os.path.join(self.source_dir, "pg", name), os.path.join(share, "extension", name))
        lib = os.path.join(root, "lib/postgresql/15/lib")
        _link_all(PG_LIB, lib)
        os.symlink(os.path.join(self.build_dir, "lib", "ivl_pg.so"), os.path.join(lib, "ivl_pg.so"))

        self.socket_dir = os.path.join(self.dir, "socket")
        self.data = os.path.join(self.dir, "data")
        os.makedirs(self.socket_dir)
        if os.geteuid() == 0:
            shutil.chown(self.socket_dir, "postgres", "postgres")
            os.makedirs(self.data)
            shutil.chown(self.data, "postgres", "postgres")
        self.port = free_port()
        self.bin_dir = bin_dir
        r = self._as_owner([os.path.join(bin_dir, "initdb"), "-D", self.data, "-U", "postgres", "-A", "trust",
                            "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"])
        if r.returncode != 0:
            raise RuntimeError("initdb failed: " + r.stdout + r.stderr)
        conf = {"listen_addresses": "''", "unix_socket_directories": "'%s'" % self.socket_dir,
                "port": str(self.port), "fsync": "off", "synchronous_commit": "off",
                "full_page_writes": "off", "max_worker_processes": "16", "max_parallel_workers": "8",
                "shared_buffers": "'128MB'", "log_min_messages": "warning"}
        conf.update(self.settings)
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            for k, v in conf.items():
                f.write("%s = %s\n" % (k, v))
        self.log = os.path.join(self.dir, "server.log")
        if os.geteuid() == 0:
            open(self.log, "w").close()
            shutil.chown(self.log, "postgres", "postgres")
        r = self._as_owner([os.path.join(bin_dir, "pg_ctl"), "-D", self.data, "-l", self.log, "-w", "-t", "60",
                            "start"])
        if r.returncode != 0:
            raise RuntimeError("pg_ctl start failed: %s%s\n%s" % (r.stdout, r.stderr, self.server_log()))
        self.started = True
        self.dsn = "host=%s port=%d user=postgres dbname=postgres" % (self.socket_dir, self.port)

    def psql_args(self, database="postgres"):
        return [PSQL, "-X", "-h", self.socket_dir, "-p", str(self.port), "-U", "postgres", "-d", database]

    def server_log(self):
        try:
            with open(self.log) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def stop(self):
        if self in _running:
            _running.remove(self)
        if self.started:
            self.started = False
            self._as_owner([os.path.join(self.bin_dir, "pg_ctl"), "-D", self.data, "-m", "immediate", "-w",
                            "stop"])
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
