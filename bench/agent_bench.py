#!/usr/bin/python3
"""Backup and restore through dbagent against the same work run directly by gbak.

    sudo bench/agent_bench.py [--runs N] [--rows N] [--build DIR] [--keep]

Builds a scratch database of about 300 MB on the local Firebird server (three tables, about two
million rows, twelve indices), then times one backup and one restore per run through dbagent and
through `gbak -se` (the services manager, as the agent uses it), alternating the two, and prints
the medians and their ratios. Each agent backup and restore is a replacement, as the tools ask
for it: the database shut down first, the backup with "renombrar", the restore in its place. The
agent's restore is split into the restore proper and the checks it adds before the swap (the
header of the database it replaces, reading the backup to its end, review with a full validation,
the swap itself), which are reported apart; its backup holds the shut-downs around the snapshot
and the row counts the restore compares with. The agent's peak memory is read after a small
database and again after the big one.

Needs root (the scratch folder is handed to the server's user) and the Firebird server on
127.0.0.1:3050. Credentials come from VRN_TEST_FB_USER / VRN_TEST_FB_PASSWORD, else from the
server's password file; they reach gbak and isql only through their environment and dbagent only
inside request bodies, never a command line.
"""

import argparse
import json
import os
import re
import signal
import ssl
import statistics
import urllib.request

from benchlib import (ROOT, Bench, FirebirdTools, make_certificate, peak_memory_kb, read_text, remove_folder,
                      server_folder, start_agent, timed)

BENCH = Bench("agent_bench")


class Firebird(FirebirdTools):
    """gbak, gfix and isql with the credentials in their environment only."""

    def isql(self, script):
        self.run(["isql-fb", "-q"], stdin=script)


def build_database(fb, path, rows):
    clients = rows // 10
    documents = rows * 4 // 10
    lines = rows - clients - documents
    fb.isql("create database 'localhost:%s' page_size 8192;\ncommit;\n" % path)
    fb.run(["gfix", "-write", "async", "localhost:" + path])
    ddl = """
connect 'localhost:%(p)s';
create table CLIENTES (ID integer not null primary key, NOMBRE varchar(60), RFC char(13),
  CIUDAD varchar(40), ALTA date, SALDO numeric(15,2));
create table DOCUMENTOS (ID integer not null primary key, CLIENTE integer, FOLIO varchar(20),
  FECHA date, TOTAL numeric(15,2), ESTADO char(1), NOTA varchar(80));
create table PARTIDAS (ID integer not null primary key, DOCUMENTO integer, PRODUCTO varchar(20),
  CANTIDAD numeric(15,4), PRECIO numeric(15,4), DESCRIPCION varchar(100));
commit;
set term ^;
execute block as declare i integer = 1; begin
  while (i <= %(c)d) do begin
    insert into CLIENTES values (:i, 'Cliente número ' || :i, 'XAXX' || lpad(:i, 9, '0'),
      'Ciudad ' || mod(:i, 97), dateadd(mod(:i, 3650) day to date '2015-01-01'), mod(:i * 7919, 1000000) / 100.0);
    i = i + 1; end end^
execute block as declare i integer = 1; begin
  while (i <= %(d)d) do begin
    insert into DOCUMENTOS values (:i, mod(:i, %(c)d) + 1, 'F-' || lpad(:i, 10, '0'),
      dateadd(mod(:i, 3650) day to date '2015-01-01'), mod(:i * 104729, 10000000) / 100.0,
      substring('ACPX' from mod(:i, 4) + 1 for 1), 'Documento de prueba con una nota de cierta longitud ' || :i);
    i = i + 1; end end^
execute block as declare i integer = 1; begin
  while (i <= %(l)d) do begin
    insert into PARTIDAS values (:i, mod(:i, %(d)d) + 1, 'P-' || lpad(mod(:i, 50000), 8, '0'),
      mod(:i, 50) + 1, mod(:i * 31, 100000) / 100.0,
      'Descripción del producto ' || mod(:i, 50000) || ' con texto suficiente para ocupar espacio real');
    i = i + 1; end end^
set term ;^
commit;
create index IX_CLI_NOMBRE on CLIENTES (NOMBRE);
create index IX_CLI_RFC on CLIENTES (RFC);
create index IX_CLI_CIUDAD on CLIENTES (CIUDAD);
create index IX_DOC_CLIENTE on DOCUMENTOS (CLIENTE);
create index IX_DOC_FOLIO on DOCUMENTOS (FOLIO);
create index IX_DOC_FECHA on DOCUMENTOS (FECHA);
create index IX_DOC_ESTADO on DOCUMENTOS (ESTADO);
create index IX_PAR_DOCUMENTO on PARTIDAS (DOCUMENTO);
create index IX_PAR_PRODUCTO on PARTIDAS (PRODUCTO);
commit;
""" % {"p": path, "c": clients, "d": documents, "l": lines}
    fb.isql(ddl)
    fb.run(["gfix", "-write", "sync", "localhost:" + path])


class Agent:
    def __init__(self, program, folder, data, cert, key):
        self.log = os.path.join(folder, "dbagent.log")
        config = os.path.join(folder, "dbagent.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write("puerto=0\ncertificado=%s\nllave=%s\ncarpetas_datos=%s\n"
                    "espera_respuesta_ms=3600000\n" % (cert, key, data))
        self.proc, self.port = start_agent(BENCH, program, config, self.log)
        self.context = ssl.create_default_context(cafile=cert)

    def text(self):
        return read_text(self.log)

    def post(self, path, body):
        req = urllib.request.Request("https://127.0.0.1:%d%s" % (self.port, path), data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
        with urllib.request.urlopen(req, context=self.context, timeout=3600) as r:
            answer = json.loads(r.read())
        if "task_id" in answer:
            # The agent answers synchronously with this configuration; a task means it failed.
            with urllib.request.urlopen("https://127.0.0.1:%d/status?task_id=%s" % (self.port, answer["task_id"]),
                                        context=self.context) as r:
                BENCH.fail("%s failed: %s" % (path, json.loads(r.read()).get("msg_error")))

    def peak_memory_kb(self):
        return peak_memory_kb(self.proc.pid)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    if os.geteuid() != 0:
        BENCH.fail("run as root")
    program = os.path.join(args.build, "bin", "dbagent")
    if not os.access(program, os.X_OK):
        BENCH.fail("no %s; build first" % program)

    user, password = BENCH.credentials()
    fb = Firebird(BENCH, user, password)
    folder = server_folder("vrn-agent-bench.")
    agent = None
    try:
        db = os.path.join(folder, "bench.fdb")
        small = os.path.join(folder, "small.fdb")
        print("building %s with %d rows..." % (db, args.rows), flush=True)
        t = timed(lambda: build_database(fb, db, args.rows))
        print("  %.0f MB in %.0f s" % (os.path.getsize(db) / 1e6, t))
        build_database(fb, small, 1000)

        cert, key = make_certificate(folder)
        agent = Agent(program, folder, folder, cert, key)
        body = {"puerto": "3050", "install_path": "", "renombrar": "True", "nombre_respaldo_fdb": "",
                "usuario": user, "contrasena": password}

        # Peak memory after work on a small database, to compare with the big one's.
        fb.shut_down(small)
        agent.post("/respaldar-bd", dict(body, ruta_bd=small, ruta_respaldo=small + ".fbk"))
        agent.post("/restaurar-bd", dict(body, ruta_bd=small, ruta_respaldo=small + ".fbk"))
        memory_small = agent.peak_memory_kb()

        direct_bk, agent_bk = os.path.join(folder, "direct.fbk"), os.path.join(folder, "agent.fbk")
        direct_db = os.path.join(folder, "direct_restored.fdb")
        times = {"direct backup": [], "agent backup": [], "direct restore": [], "agent restore": []}
        # Each step starts with nothing left to write: the direct restore leaves some 370 MB in the
        # page cache that the system writes out later, and the step after it would pay for that.
        def step(action):
            os.sync()
            return timed(action)

        for run in range(args.runs):
            print("run %d/%d" % (run + 1, args.runs), flush=True)
            for f in (direct_bk,):
                if os.path.exists(f):
                    os.remove(f)
            times["direct backup"].append(step(lambda: fb.backup(db, direct_bk)))
            fb.shut_down(db)
            times["agent backup"].append(step(lambda: agent.post("/respaldar-bd", dict(body, ruta_bd=db,
                                                                                      ruta_respaldo=agent_bk))))
            times["direct restore"].append(step(lambda: fb.restore(direct_bk, direct_db)))
            os.remove(direct_db)
            times["agent restore"].append(step(lambda: agent.post("/restaurar-bd", dict(body, ruta_bd=db,
                                                                                       ruta_respaldo=agent_bk))))
            fb.on_line(db)
        memory_big = agent.peak_memory_kb()
        cpu = agent.cpu_seconds()

        phases = {"the replaced database's header": [], "reading the backup to its end": [], "restore service": [],
                  "review and full validation": [], "swap": []}
        for m in re.finditer(r"restauración de %s: lectura de la original (\d+) ms, lectura del respaldo (\d+) ms, "
                             r"servicio (\d+) ms, revisión (\d+) ms, cambio (\d+) ms" % re.escape(db), agent.text()):
            for name, value in zip(phases, m.groups()):
                phases[name].append(int(value) / 1000)

        med = {k: statistics.median(v) for k, v in times.items()}
        print("\nmedians over %d runs (seconds)" % args.runs)
        for k, v in med.items():
            print("  %-16s %7.2f   (%s)" % (k, v, ", ".join("%.2f" % x for x in times[k])))
        print("  agent restore phases (medians):")
        for k, v in phases.items():
            if v:
                print("    %-30s %7.2f" % (k, statistics.median(v)))
        checks = sum(statistics.median(v) for k, v in phases.items() if v and k != "restore service")
        print("\nbackup ratio agent/direct:               %.3f (target <= 1.05; the agent's also holds the "
              "shut-downs around the snapshot and the row counts its restore compares with)" %
              (med["agent backup"] / med["direct backup"]))
        if phases["restore service"]:
            service = statistics.median(phases["restore service"])
            print("restore ratio, restore proper/direct:    %.3f (target <= 1.05)" % (service / med["direct restore"]))
            print("restore ratio, whole agent/direct:       %.3f" % (med["agent restore"] / med["direct restore"]))
            print("cost of the checks before the swap:      %.2f s" % checks)
        print("dbagent peak memory: %.1f MB after a 1000-row database, %.1f MB after the %.0f MB one" %
              (memory_small / 1024, memory_big / 1024, os.path.getsize(db) / 1e6))
        print("dbagent CPU time over all runs: %.2f s (the server does the work)" % cpu)
    finally:
        if agent:
            agent.stop()
        remove_folder(folder, args.keep)


if __name__ == "__main__":
    main()
