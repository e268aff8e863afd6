"""What the benchmarks share: the server's credentials, Firebird's tools with those credentials in
their environment only, a certificate for a scratch dbagent, and starting that agent."""

import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD_FILE = "/etc/firebird/3.0/SYSDBA.password"
SERVICES = "localhost/3050:service_mgr"


class Bench:
    """One benchmark's name, for its messages."""

    def __init__(self, name):
        self.name = name

    def fail(self, message):
        sys.exit("%s: %s" % (self.name, message))

    def credentials(self):
        """From VRN_TEST_FB_USER / VRN_TEST_FB_PASSWORD, else from the server's password file."""
        user = os.environ.get("VRN_TEST_FB_USER", "")
        password = os.environ.get("VRN_TEST_FB_PASSWORD", "")
        if user and password:
            return user, password
        values = {}
        with open(PASSWORD_FILE, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*(ISC_USER|ISC_PASSWORD)=(.*)$", line.rstrip("\r\n"))
                if m:
                    v = m.group(2)
                    if len(v) >= 2 and v[0] == v[-1] and v[0] in "\"'":
                        v = v[1:-1]
                    values[m.group(1)] = v
        if not values.get("ISC_PASSWORD"):
            self.fail("no Firebird password in the environment or in " + PASSWORD_FILE)
        return values.get("ISC_USER") or "SYSDBA", values["ISC_PASSWORD"]


class FirebirdTools:
    """gbak, fbsvcmgr, gfix and isql-fb with the credentials in their environment only."""

    def __init__(self, bench, user, password):
        self.bench = bench
        self.env = dict(os.environ, ISC_USER=user, ISC_PASSWORD=password)

    def run(self, args, stdin=None):
        r = subprocess.run(args, input=stdin, env=self.env, capture_output=True, text=True)
        if r.returncode != 0:
            self.bench.fail("%s failed:\n%s%s" % (args[0], r.stdout, r.stderr))
        return r.stdout

    def backup(self, db, bk, metadata=False):
        self.run(["gbak", "-b"] + (["-m"] if metadata else []) + ["-se", SERVICES, db, bk])

    def restore(self, bk, db, metadata=False):
        self.run(["gbak", "-c"] + (["-m"] if metadata else []) + ["-se", SERVICES, bk, db])

    def service(self, *args):
        return self.run(["fbsvcmgr", SERVICES] + list(args))

    def shut_down(self, db, mode="prp_sm_multi"):
        """Refusing new attachments and failing at once while any remains, as the tools do."""
        self.service("action_properties", "dbname", db, "prp_shutdown_mode", mode, "prp_attachments_shutdown", "0")

    def on_line(self, db, mode="prp_sm_normal"):
        self.service("action_properties", "dbname", db, "prp_online_mode", mode)


def make_certificate(folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


def read_text(path, start=0):
    with open(path, encoding="utf-8", errors="replace") as f:
        f.seek(start)
        return f.read()


def start_agent(bench, program, config, log, env=None):
    """Starts dbagent with `config` (which asks for any free port) and gives its process and port."""
    proc = subprocess.Popen([program, "--config", config], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(log, "w"), env=env)
    for _ in range(1000):
        m = re.search(r"escuchando en https://127\.0\.0\.1:(\d+)\n", read_text(log))
        if m:
            return proc, int(m.group(1))
        if proc.poll() is not None:
            bench.fail("dbagent did not start:\n" + read_text(log))
        time.sleep(0.01)
    bench.fail("dbagent did not start within 10 s")


def peak_memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def timed(action):
    """Seconds the action took."""
    start = time.monotonic()
    action()
    return time.monotonic() - start


def server_folder(prefix, subfolders=()):
    """A scratch folder under /var/tmp (and its subfolders) that the server's user can write."""
    folder = tempfile.mkdtemp(prefix=prefix, dir="/var/tmp")
    fbuser = pwd.getpwnam("firebird")
    for f in [folder] + [os.path.join(folder, s) for s in subfolders]:
        os.makedirs(f, exist_ok=True)
        os.chown(f, fbuser.pw_uid, fbuser.pw_gid)
        os.chmod(f, 0o770)
    return folder


def remove_folder(folder, keep):
    if keep:
        print("kept", folder)
    else:
        shutil.rmtree(folder, ignore_errors=True)
