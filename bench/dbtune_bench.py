#!/usr/bin/python3
"""dbtune end to end against the same work done directly with Firebird's own tools.

    sudo bench/dbtune_bench.py [--runs N] [--rows N] [--build DIR] [--keep]

Builds, in a scratch data folder on the local Firebird server, a configuration database and two
company databases from the fixtures (tests/fixtures/empresa.sql and mantenimiento.sql): CHICA at
the fixture's size and GRANDE, extended with products, document lines, an audit log and more
clients and documents (text blobs, foreign keys, a view, about a dozen indices; the default
--rows, a million document lines, gives about 225 MB). It starts dbagent with a certificate of its
own and its default settings (as deployed: work longer than espera_respuesta_ms, 20 s, is answered
with a task that dbtune then polls, each status answer waiting up to as long for the task's end),
writes the connection and dbtune's configuration file with
dbconfig, and then, alternating which goes first, times:

  dbtune   the program itself on GRANDE, as an administrator runs it;
  direct   the same work with fbsvcmgr, gbak -se and isql-fb (all through the server):
             shut down (multi, no new attachments)          - dbtune's off-line step
             full validation
             on line, metadata-only backup and restore into a scratch file, shut down again
                                                          - the structure check dbtune runs through
                                                            the agent, with the on-line and off-line
                                                            steps around it
             shut down to full, copy the file beside it, the copy to single-user shut-down,
             count the rows of every table of the copy, backup of the copy (services manager),
             fsync, remove the copy                       - what the tools and the agent's backup
                                                            for a replacement do: from the
                                                            backup's snapshot to the swap nobody
                                                            may write to the database, which stays
                                                            in full shut-down
             read the backup to its end with gbak on this side (metadata-only restore into a
             scratch file), restore into a new file, count its rows and compare, full validation
             of the new file, shut it down (multi), fsync, swap it in place
                                                          - what the agent's restore does: it
                                                            checks the copy before the swap
             full validation of the database now in place, on line
                                                          - dbtune's diagnosis of the restored copy,
                                                            which goes on line only once it passes

The ratio compares like with like: both sides do every step above. The direct side is also shown
without the structure check and without the checks before the swap (the bare "shut down, validate,
back up, restore and swap, validate" procedure), to show what those checks cost.

From dbtune's time the designed pauses of its shut-down runner are subtracted: each change of
state (CambiaEstadoDB in engine/FuncionesMantenimientoDB.cpp) waits kEsperaCambioEstadoMs once
before and once after polling the service, plus once per poll that finds the service still
running. A successful run changes state five times (off line, on line for the structure check,
off line again, full shut-down for the backup, on line once the restored copy passed its
diagnosis), so ten pauses of one second. The poll never turns there: ShutdownDatabase and
BringDatabaseOnline return only after their own wait saw the service stop, so the count is fixed
at ten.

dbtune's console output is read as it is written (the program flushes every message), so each of
its steps is timed and set against the same step done directly; dbagent's log gives its per-task
timings, and what a step through the agent costs beyond the agent's own work (HTTPS, the version
check, and the client's pause between two polls of a task) is shown apart. The peak memory (max
RSS) of dbtune is read on the small and on the big database, and dbagent's after each.

Needs root (the scratch folder is handed to the server's user) and the Firebird server on
127.0.0.1:3050. Credentials come from VRN_TEST_FB_USER / VRN_TEST_FB_PASSWORD, else from the
server's password file; they reach fbsvcmgr, gbak and isql-fb only through ISC_USER/ISC_PASSWORD,
dbconfig through VRN_DB_PASSWORD, and dbtune through its configuration file (encrypted there),
never a command line. Each timed run takes the lock the agent and dbtune tests take, so that their
services do not run next to it; other users of the server still can, and then the runs scatter
(the per-run figures show it).
"""

import argparse
import contextlib
import fcntl
import os
import pwd
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

from benchlib import ROOT, SERVICES, Bench, FirebirdTools, make_certificate, peak_memory_kb, read_text, start_agent

BENCH = Bench("dbtune_bench")
SERVICES_LOCK = os.path.join(tempfile.gettempdir(), "vrn-dbagent-tests.lock")
STATE_CHANGES = 5          # off line, on line, off line, full for the backup, on line after the diagnosis
PAUSES_PER_CHANGE = 2      # before and after the poll of the service
PAUSE_S = 1.0              # kEsperaCambioEstadoMs
BIG, SMALL = "GRANDE", "CHICA"

# dbtune's steps, each from the message that opens it to the one that opens the next, with the
# designed pauses it holds and the direct steps doing the same work.
STEPS = [
    ("start-up", None, 0, []),
    ("off line", "Poniendo fuera de línea", 1, ["shut down"]),
    ("validation", "Diagnosticando base de datos %s...", 0, ["validation"]),
    ("structure check", "Validando estructura", 2, ["on line", "metadata backup and restore", "shut down again"]),
    ("backup", "Respaldando", 1, ["shut down to full", "copy the file", "the copy to single-user",
                                  "count rows of the copy", "backup", "remove the copy"]),
    ("restore, checks, swap", "Moviendo la base de datos", 0,
     ["read the backup to its end", "restore", "count rows and validate the new file", "shut down the new file",
      "swap"]),
    ("validation of the restored copy", "recién restaurada", 1, ["validation after the swap", "on line at the end"]),
    ("finish", "El proceso de optimización terminó correctamente.", 0, []),
]
AGENT_TASKS = {"structure check": "structure task", "backup": "backup task", "restore, checks, swap": "restore task"}
BARE = ["shut down", "validation", "shut down to full", "copy the file", "the copy to single-user", "backup",
        "remove the copy", "restore", "swap", "validation after the swap"]


fail = BENCH.fail


def clean_environment(settings):
    """Our programs get their settings folder from here and no password they do not need."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("ISC_USER", "ISC_PASSWORD", "VRN_DB_PASSWORD", "VRN_TEST_FB_PASSWORD")}
    env.update(VRN_COMMON_APPDATA=settings, VRN_LOCAL_APPDATA=os.path.join(settings, "local"))
    return env


class Firebird(FirebirdTools):
    """fbsvcmgr, gbak and isql-fb with the credentials in their environment only."""

    def isql(self, script):
        return self.run(["isql-fb", "-q", "-b"], stdin=script)

    def validate(self, db):
        out = self.service("action_repair", "dbname", db, "rpr_validate_db", "rpr_full", "rpr_check_db")
        if out.strip():
            fail("the validation of %s found:\n%s" % (db, out))

    def row_counts(self, db):
        out = self.isql("""connect 'localhost:%s';
set heading off;
set term ^;
execute block returns (t varchar(63), n bigint) as begin
  for select trim(rdb$relation_name) from rdb$relations
      where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null into :t do begin
    execute statement 'select count(*) from "' || replace(t, '"', '""') || '"' into :n;
    suspend;
  end
end^
set term ;^
""" % db)
        return sorted(tuple(line.split()) for line in out.splitlines() if line.strip())


def fixture_sql(*names):
    text = ""
    for name in names:
        with open(os.path.join(ROOT, "tests", "fixtures", name), encoding="ascii") as f:
            text += f.read() + "\n"
    return text


def create_company(fb, path):
    fb.isql("CREATE DATABASE 'localhost:%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n%sCOMMIT;\n"
            % (path, fixture_sql("empresa.sql", "mantenimiento.sql")))


def extend_company(fb, path, rows):
    """The fixture's company grown to the size of a busy one: products, document lines, an audit
    log, more clients and documents. Keys and the lines' foreign keys come after the load."""
    n = {"p": path, "c": max(rows // 25, 601), "pr": max(min(rows // 10, 20000), 1),
         "d": max(rows // 3, 4001), "l": rows, "b": rows // 5}
    fb.run(["gfix", "-write", "async", "localhost:" + path])
    fb.isql("""connect 'localhost:%(p)s';
alter table DOCUMENTOS add FOLIO varchar(20), add ID_VENDEDOR integer, add NOTAS blob sub_type text;
create table PRODUCTOS (ID_PRODUCTO integer not null primary key, CLAVE varchar(20) not null,
  DESCRIPCION varchar(100) not null, UNIDAD char(3), PRECIO numeric(15,4) not null,
  EXISTENCIA numeric(15,4) default 0 not null, ACTIVO char(1) default 'S' not null);
create table PARTIDAS (ID_PARTIDA integer not null, ID_DOCUMENTO integer not null,
  ID_PRODUCTO integer not null, CANTIDAD numeric(15,4) not null, PRECIO numeric(15,4) not null,
  DESCUENTO numeric(15,4) default 0 not null, DESCRIPCION varchar(120));
create table BITACORA_CAMBIOS (ID_CAMBIO bigint not null primary key, TABLA varchar(31) not null,
  ID_REGISTRO integer not null, FECHA_HORA timestamp not null, USUARIO varchar(31),
  DETALLE varchar(200));
commit;
set term ^;
execute block as declare i integer; begin
  i = 601;
  while (i <= %(c)d) do begin
    insert into CLIENTES (ID_CLIENTE, NOMBRE, RFC, ID_ZONA, ACTIVO) values (:i, 'CLIENTE ' || lpad(:i, 7, '0'),
      'XAXX' || lpad(:i, 9, '0'), mod(:i, 8) + 1, iif(mod(:i, 10) = 0, 'N', 'S'));
    i = i + 1; end
  i = 1;
  while (i <= %(pr)d) do begin
    insert into PRODUCTOS (ID_PRODUCTO, CLAVE, DESCRIPCION, UNIDAD, PRECIO, EXISTENCIA)
      values (:i, 'PRD-' || lpad(:i, 8, '0'), 'Producto ' || :i || ' de la linea ' || mod(:i, 40),
      substring('PZAKGSLTSCJA' from mod(:i, 4) * 3 + 1 for 3), mod(:i * 7919, 1000000) / 100.0, mod(:i, 500));
    i = i + 1; end
end^
execute block as declare i integer = 4001; begin
  while (i <= %(d)d) do begin
    insert into DOCUMENTOS (ID_DOCUMENTO, ID_CLIENTE, FECHA, ESTADO, IMPORTE, FOLIO, ID_VENDEDOR, NOTAS)
      values (:i, mod(:i * 7, %(c)d) + 1, dateadd(mod(:i, 3650) day to date '2015-01-01'),
      substring('ACPX' from mod(:i, 4) + 1 for 1), mod(:i * 104729, 10000000) / 100.0,
      'F-' || lpad(:i, 10, '0'), mod(:i, 37) + 1,
      iif(mod(:i, 10) = 0, 'Entrega parcial acordada con el cliente; el saldo se surte en la siguiente '
                           || 'ruta. Referencia ' || :i || ' con condiciones de pago a treinta dias.', null));
    i = i + 1; end
end^
execute block as declare i integer = 1; begin
  while (i <= %(l)d) do begin
    insert into PARTIDAS (ID_PARTIDA, ID_DOCUMENTO, ID_PRODUCTO, CANTIDAD, PRECIO, DESCUENTO, DESCRIPCION)
      values (:i, mod(:i, %(d)d) + 1, mod(:i * 31, %(pr)d) + 1, mod(:i, 50) + 1, mod(:i * 31, 100000) / 100.0,
      iif(mod(:i, 7) = 0, 5, 0), 'Producto ' || mod(:i * 31, %(pr)d) || ' surtido del almacen ' || mod(:i, 12));
    i = i + 1; end
end^
execute block as declare i integer = 1; begin
  while (i <= %(b)d) do begin
    insert into BITACORA_CAMBIOS values (:i, iif(mod(:i, 3) = 0, 'CLIENTES', 'DOCUMENTOS'), mod(:i, 50000) + 1,
      dateadd(:i second to timestamp '2020-01-01 08:00:00'), 'USUARIO' || mod(:i, 25),
      'Cambio de estado del registro ' || :i || ' por proceso de cierre diario');
    i = i + 1; end
end^
set term ;^
commit;
alter table PARTIDAS add constraint PK_PARTIDAS primary key (ID_PARTIDA);
alter table PARTIDAS add constraint FK_PARTIDAS_DOCUMENTOS foreign key (ID_DOCUMENTO) references DOCUMENTOS;
alter table PARTIDAS add foreign key (ID_PRODUCTO) references PRODUCTOS;
create unique index UQ_PRODUCTOS_CLAVE on PRODUCTOS (CLAVE);
create index IX_PRODUCTOS_DESCRIPCION on PRODUCTOS (DESCRIPCION);
create index IX_CLIENTES_RFC on CLIENTES (RFC);
create index IX_DOCUMENTOS_FOLIO on DOCUMENTOS (FOLIO);
create descending index IX_BITACORA_FECHA on BITACORA_CAMBIOS (FECHA_HORA);
create index IX_BITACORA_TABLA on BITACORA_CAMBIOS (TABLA, ID_REGISTRO);
create view V_VENTAS_CLIENTE (ID_CLIENTE, DOCUMENTOS, IMPORTE) as
  select ID_CLIENTE, count(*), sum(IMPORTE) from DOCUMENTOS group by ID_CLIENTE;
commit;
""" % n)
    fb.run(["gfix", "-write", "sync", "localhost:" + path])


class Agent:
    """dbagent as deployed (the default wait before a request is answered with a task), on a free
    port that configAgente.conf then gives the tools with the certificate to trust."""

    def __init__(self, program, folder, settings, data, env):
        cert, key = make_certificate(folder)
        self.log = os.path.join(folder, "dbagent.log")
        config = os.path.join(folder, "dbagent.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("puerto=0\ncertificado=%s\nllave=%s\ncarpetas_datos=%s\n" % (cert, key, data))
        self.proc, port = start_agent(BENCH, program, config, self.log, env)
        with open(os.path.join(settings, "Varenta", "configAgente.conf"), "w", encoding="utf-8") as f:
            f.write("puerto=%s\ncertificado_ca=%s\n" % (port, cert))

    def text(self, start=0):
        return read_text(self.log, start)

    def size(self):
        return os.path.getsize(self.log)

    def peak_memory_kb(self):
        return peak_memory_kb(self.proc.pid)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)


@contextlib.contextmanager
def services_turn():
    fd = os.open(SERVICES_LOCK, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)


def run_dbtune(program, config, logs, env):
    """One run; returns its time, its max RSS in kB, and the moment each step's message appeared."""
    os.makedirs(logs)
    start = time.monotonic()
    proc = subprocess.Popen([program, config, logs, "", "bench"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, env=env)
    chunks = []
    while True:
        data = os.read(proc.stdout.fileno(), 65536)
        if not data:
            break
        chunks.append((time.monotonic() - start, data))
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    proc.stdout.close()
    output = b"".join(c for _, c in chunks)
    text = output.decode("utf-8", "replace")
    if proc.returncode != 1 or "1 bases de datos se optimizaron correctamente." not in text:
        fail("dbtune did not optimise the database (exit code %d):\n%s" % (proc.returncode, text))

    def seen(marker):
        at = output.find(marker.encode("utf-8"))
        if at < 0:
            fail("no %r in dbtune's output:\n%s" % (marker, text))
        end, offset = at + len(marker.encode("utf-8")), 0
        for t, c in chunks:
            offset += len(c)
            if offset >= end:
                return t
    return elapsed, usage.ru_maxrss, text, seen


def dbtune_steps(elapsed, seen, name):
    marks = [0.0] + [seen(m % name if "%s" in m else m) for _, m, _, _ in STEPS[1:]] + [elapsed]
    return {step[0]: marks[i + 1] - marks[i] for i, step in enumerate(STEPS)}


def agent_timings(text, db):
    """The agent's own figures for one dbtune run, in seconds."""
    r = {}
    m = re.search(r"\(validar estructura de %s\) OK en (\d+) ms" % re.escape(db), text)
    r["structure task"] = int(m.group(1)) / 1000 if m else None
    m = re.search(r"\(respaldo de %s\) OK en (\d+) ms" % re.escape(db), text)
    r["backup task"] = int(m.group(1)) / 1000 if m else None
    m = re.search(r"respaldo de %s: servicio (\d+) ms, cambio (\d+) ms" % re.escape(db), text)
    if m:
        r["  backup service"], r["  backup fsync and rename"] = (int(x) / 1000 for x in m.groups())
    m = re.search(r"copia de %s: (\d+) ms" % re.escape(db), text)
    if m:
        r["  copy of the database"] = int(m.group(1)) / 1000
    m = re.search(r"\(restauración de %s\) OK en (\d+) ms" % re.escape(db), text)
    r["restore task"] = int(m.group(1)) / 1000 if m else None
    m = re.search(r"restauración de %s: lectura de la original (\d+) ms, lectura del respaldo (\d+) ms, "
                  r"servicio (\d+) ms, revisión (\d+) ms, cambio (\d+) ms" % re.escape(db), text)
    if m:
        for k, v in zip(["reading the original", "reading the backup to its end", "restore service",
                         "review with full validation", "fsync and swap"], m.groups()):
            r["  " + k] = int(v) / 1000
    r["status polls"] = len(re.findall(r"GET /status -> 200", text))
    return {k: v for k, v in r.items() if v is not None}


def run_direct(fb, db, data):
    """The same work by hand, its files in the data folder where the server writes; returns the
    time of each step."""
    t = {}
    bk = os.path.join(data, "direct.fbk")
    new, old = db[:-4] + ".direct-nueva.fdb", db[:-4] + ".direct-anterior.fdb"
    meta_bk, meta_db = os.path.join(data, "estructura.fbk"), os.path.join(data, "estructura.fdb")

    def step(name, action):
        start = time.monotonic()
        result = action()
        t[name] = t.get(name, 0) + time.monotonic() - start
        return result

    def fsync(path):
        fd = os.open(path, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)

    copied = db[:-4] + ".direct-copia.fdb"

    def copy():
        # As the agent copies: in the kernel, the file closed by the server in full shut-down.
        with open(db, "rb") as src, open(copied, "wb") as dst:
            os.fchmod(dst.fileno(), 0o600)
            st = os.fstat(src.fileno())
            os.fchown(dst.fileno(), st.st_uid, st.st_gid)
            left = st.st_size
            while left > 0:
                n = os.copy_file_range(src.fileno(), dst.fileno(), left)
                if n <= 0:
                    fail("could not copy %s" % db)
                left -= n

    def swap():
        fsync(new)
        os.link(db, old)
        os.rename(new, db)
        dfd = os.open(os.path.dirname(db), os.O_RDONLY)
        os.fsync(dfd)
        os.close(dfd)

    def structure():
        fb.backup(db, meta_bk, metadata=True)
        fb.restore(meta_bk, meta_db, metadata=True)
        os.remove(meta_bk)
        os.remove(meta_db)

    def read_to_end():
        scratch = os.path.join(data, "lectura.fdb")
        fb.run(["gbak", "-c", "-m", bk, "localhost:" + scratch])
        os.remove(scratch)

    def check_new():
        if fb.row_counts(new) != original:
            fail("the restored copy has other row counts than the original")
        fb.validate(new)

    step("shut down", lambda: fb.shut_down(db))
    step("validation", lambda: fb.validate(db))
    step("on line", lambda: fb.on_line(db))
    step("metadata backup and restore", structure)
    step("shut down again", lambda: fb.shut_down(db))
    step("shut down to full", lambda: fb.shut_down(db, "prp_sm_full"))
    step("copy the file", copy)
    step("the copy to single-user", lambda: fb.on_line(copied, "prp_sm_single"))
    original = step("count rows of the copy", lambda: fb.row_counts(copied))
    step("backup", lambda: (fb.backup(copied, bk), fsync(bk)))
    step("remove the copy", lambda: os.remove(copied))
    step("read the backup to its end", read_to_end)
    step("restore", lambda: fb.restore(bk, new))
    step("count rows and validate the new file", check_new)
    step("shut down the new file", lambda: fb.shut_down(new))
    step("swap", swap)
    step("validation after the swap", lambda: fb.validate(db))
    step("on line at the end", lambda: fb.on_line(db))
    os.remove(old)
    os.remove(bk)
    return t


def median(values):
    return statistics.median(values) if values else float("nan")


def report(size_big, size_small, tune, tune_steps, agent_runs, direct, memory):
    def line(name, values, fmt="%.2f"):
        print("    %-38s %7s   (%s)" % (name, fmt % median(values), ", ".join(fmt % v for v in values)))

    pauses = STATE_CHANGES * PAUSES_PER_CHANGE * PAUSE_S
    t_tune, t_direct = median(tune), median([sum(d.values()) for d in direct])
    t_bare = median([sum(d[k] for k in BARE) for d in direct])
    print("\nmedians over %d runs on %s (%.0f MB), seconds; excess = dbtune - pauses - direct"
          % (len(tune), BIG, size_big / 1e6))
    print("  %-34s %8s %8s %8s %8s" % ("step", "dbtune", "pauses", "direct", "excess"))
    for name, _, n, direct_steps in STEPS:
        d = median([sum(r[k] for k in direct_steps) for r in direct]) if direct_steps else 0.0
        t, p = median([s[name] for s in tune_steps]), n * PAUSES_PER_CHANGE * PAUSE_S
        print("  %-34s %8.2f %8.1f %8.2f %+8.2f" % (name, t, p, d, t - p - d))
    print("  %-34s %8.2f %8.1f %8.2f %+8.2f" % ("total", t_tune, pauses, t_direct, t_tune - pauses - t_direct))
    print("  dbtune runs: %s" % ", ".join("%.2f" % x for x in tune))
    print("  direct runs: %s" % ", ".join("%.2f" % sum(d.values()) for d in direct))

    print("\n  direct steps (medians, then each run):")
    for k in direct[0]:
        line(k, [d[k] for d in direct])
    print("  dbagent's timings within dbtune's runs:")
    for k in agent_runs[0]:
        line(k, [a[k] for a in agent_runs if k in a], "%d" if k == "status polls" else "%.2f")
    print("  dbtune's step beyond the agent's task and the pauses (HTTPS, waiting for the next poll):")
    for name, _, n, _ in STEPS:
        if name in AGENT_TASKS:
            line(name, [s[name] - a[AGENT_TASKS[name]] - n * PAUSES_PER_CHANGE * PAUSE_S
                        for s, a in zip(tune_steps, agent_runs)])

    print("\ndbtune, less its %d designed pauses of %.0f s: %.2f s; direct, same work: %.2f s" %
          (STATE_CHANGES * PAUSES_PER_CHANGE, PAUSE_S, t_tune - pauses, t_direct))
    print("ratio dbtune/direct (like for like):       %.3f (target <= 1.00)" % ((t_tune - pauses) / t_direct))
    print("direct without the structure check and the checks before the swap: %.2f s (dbtune/that: %.3f)"
          % (t_bare, (t_tune - pauses) / t_bare))
    # Against the server's two services alone, and the floor: those services plus the checks that
    # must come before and after them (dbtune's validation and structure check, the row counts the
    # agent takes before the backup and its copy of the database, its review and full validation of the copy, dbtune's
    # diagnosis of the restored copy).
    services = median([a["  backup service"] + a["  restore service"] for a in agent_runs
                       if "  backup service" in a and "  restore service" in a])
    checks = (median([s["validation"] for s in tune_steps]) +
              median([a["structure task"] for a in agent_runs if "structure task" in a]) +
              median([a["backup task"] - a["  backup service"] - a["  backup fsync and rename"] for a in agent_runs
                      if "backup task" in a and "  backup service" in a]) +
              median([a["  review with full validation"] for a in agent_runs if "  review with full validation" in a]) +
              median([s["validation of the restored copy"] for s in tune_steps]) - PAUSES_PER_CHANGE * PAUSE_S)
    print("dbtune against the backup and restore services alone: %.3f (target <= 1.20); the floor, services "
          "and the checks around them (%.2f s + %.2f s): %.3f" %
          ((t_tune - pauses) / services, services, checks, (services + checks) / services))
    memory_small, memory_big, agent_small, agent_big = memory
    print("dbtune peak memory: %.1f MB on %s (%.1f MB), %.1f MB on %s (%.0f MB)" %
          (memory_small / 1024, SMALL, size_small / 1e6, memory_big / 1024, BIG, size_big / 1e6))
    print("dbagent peak memory: %.1f MB after %s, %.1f MB after the runs on %s" %
          (agent_small / 1024, SMALL, agent_big / 1024, BIG))


def prepare(build, prefix):
    """The programs, Firebird's tools with the credentials, and a scratch folder: its data folder
    (with System/ and Respaldos/) handed to the server's user, and the settings folder with the
    environment our programs run in."""
    if os.geteuid() != 0:
        fail("run it as root (the scratch folder is handed to the Firebird server's user)")
    programs = {p: os.path.join(build, "bin", p) for p in ("dbtune", "dbagent", "dbconfig")}
    for p in programs.values():
        if not os.access(p, os.X_OK):
            fail("no %s; build dbtune, dbagent and dbconfig first" % p)
    user, password = BENCH.credentials()
    fb = Firebird(BENCH, user, password)
    folder = tempfile.mkdtemp(prefix=prefix, dir="/var/tmp")
    data, settings = os.path.join(folder, "datos"), os.path.join(folder, "settings")
    fbuser = pwd.getpwnam("firebird")
    # The server's user reaches the data folder through this one; nobody else does.
    os.chown(folder, 0, fbuser.pw_gid)
    os.chmod(folder, 0o750)
    for d in (data, os.path.join(data, "System"), os.path.join(data, "Respaldos")):
        os.makedirs(d)
        os.chown(d, fbuser.pw_uid, fbuser.pw_gid)
        os.chmod(d, 0o770)
    os.makedirs(os.path.join(settings, "Varenta"))
    os.makedirs(os.path.join(settings, "local"))
    return programs, fb, user, password, folder, data, settings, clean_environment(settings)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=1_000_000, help="document lines of the big company")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    programs, fb, user, password, folder, data, settings, env = prepare(args.build, "vrn-dbtune-bench.")
    agent = None
    try:
        big, small = os.path.join(data, BIG + ".fdb"), os.path.join(data, SMALL + ".fdb")
        print("building %s with %d document lines..." % (big, args.rows), flush=True)
        start = time.monotonic()
        fb.isql("CREATE DATABASE 'localhost:%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n%s"
                "INSERT INTO EMPRESAS (NOMBRE_CORTO, RAZON_SOCIAL) VALUES ('%s', 'Grande Comercial');\n"
                "INSERT INTO EMPRESAS (NOMBRE_CORTO, RAZON_SOCIAL) VALUES ('%s', 'Chica Servicios');\nCOMMIT;\n"
                % (os.path.join(data, "System", "Config.fdb"), fixture_sql("config.sql", "mantenimiento.sql"),
                   BIG, SMALL))
        create_company(fb, small)
        create_company(fb, big)
        extend_company(fb, big, args.rows)
        print("  %.0f MB in %.0f s (%s: %.1f MB)" % (os.path.getsize(big) / 1e6, time.monotonic() - start, SMALL,
                                                    os.path.getsize(small) / 1e6), flush=True)

        subprocess.run([programs["dbconfig"], "conexion", "agregar", "Bench", "--local", "--dir", data + "/"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        configs = {}
        for company in (BIG, SMALL):
            configs[company] = os.path.join(folder, "optimizar_%s.cfg" % company)
            subprocess.run([programs["dbconfig"], "archivo", configs[company], "--proceso", "O", "--version", "1.1",
                            "--conexion", "Bench", "--usuario", user, "--tipo-db", "EM", "--grupo", "S",
                            "--empresas", company], env=dict(env, VRN_DB_PASSWORD=password),
                           stdin=subprocess.DEVNULL, check=True)
        agent = Agent(programs["dbagent"], folder, settings, data, env)

        def leftovers(company):
            # What a run leaves behind: the replaced database (shut down) and the backup.
            for f in (os.path.join(data, company + "_ANT_TEMP_VRN.fdb"),
                      os.path.join(data, "Respaldos", company + "_MANTENIMIENTO.fbk")):
                if os.path.exists(f):
                    os.remove(f)

        outputs = []
        with services_turn():
            _, memory_small, text, _ = run_dbtune(programs["dbtune"], configs[SMALL], os.path.join(folder, "logs-0"),
                                                  env)
        outputs.append(text)
        leftovers(SMALL)
        agent_small = agent.peak_memory_kb()

        tune, tune_steps, agent_runs, direct, memory_big = [], [], [], [], 0
        for run in range(args.runs):
            print("run %d/%d" % (run + 1, args.runs), flush=True)
            for side in (("dbtune", "direct") if run % 2 == 0 else ("direct", "dbtune")):
                with services_turn():
                    if side == "direct":
                        direct.append(run_direct(fb, big, data))
                        continue
                    log_start = agent.size()
                    elapsed, rss, text, seen = run_dbtune(programs["dbtune"], configs[BIG],
                                                          os.path.join(folder, "logs-%d" % (run + 1)), env)
                tune.append(elapsed)
                tune_steps.append(dbtune_steps(elapsed, seen, BIG))
                agent_runs.append(agent_timings(agent.text(log_start), big))
                memory_big = max(memory_big, rss)
                outputs.append(text)
                leftovers(BIG)
        agent_big = agent.peak_memory_kb()

        report(os.path.getsize(big), os.path.getsize(small), tune, tune_steps, agent_runs, direct,
               (memory_small, memory_big, agent_small, agent_big))
        for root, _, files in os.walk(folder):
            if os.path.basename(root).startswith("logs-"):
                for name in files:
                    with open(os.path.join(root, name), encoding="cp1252", errors="replace") as f:
                        outputs.append(f.read())
        if any(password in t for t in outputs + [agent.text()]):
            fail("the password appeared in dbtune's output or dbagent's log")
    finally:
        if agent:
            agent.stop()
        if args.keep:
            print("kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
