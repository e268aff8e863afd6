#!/usr/bin/python3
"""A writer at the database's path while dbtune optimises it: no committed write may be lost.

    sudo bench/dbtune_writer_race.py [--runs N] [--rows N] [--writers N] [--build DIR] [--keep]

Builds a company database from the fixtures (tests/fixtures/empresa.sql and mantenimiento.sql),
grown as bench/dbtune_bench.py grows it (the default --rows gives about 50 MB), starts dbagent,
and runs dbtune over it --runs times. In every run, from the moment the agent starts writing the
backup until dbtune has ended and the agent has finished its tasks, --writers clients loop on
short connections as SYSDBA at the database's own path: attach, insert one row with a key of its
own, commit, detach (isql-fb, one process per attempt). Each insert that isql-fb reports as
committed is recorded. At the end of the run every recorded row must be in the database at the
path, which must be on line: a row missing there was written into a file that dbtune's swap took
away from the path.

Prints, per run, dbtune's exit code and closing line, how many inserts were committed and how
many refused, and how many committed rows are missing; then a summary by outcome. Exits non-zero
when any committed row is missing or the database was left off line.

Needs root and the Firebird server on 127.0.0.1:3050; credentials as bench/dbtune_bench.py takes
them, handed to the programs only through their environment or the encrypted configuration file.
"""

import argparse
import collections
import glob
import os
import shutil
import subprocess
import threading
import time

from benchlib import Bench
from dbtune_bench import Agent, create_company, extend_company, fixture_sql, prepare

BENCH = Bench("dbtune_writer_race")
COMPANY = "CARRERA"
fail = BENCH.fail


class Writers:
    """Clients that insert rows with keys of their own, each on a connection of its own."""

    def __init__(self, fb, db, count, first_key):
        self.fb, self.db = fb, db
        self.committed, self.refused = [], 0
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.loop, args=(first_key + i * 1_000_000,)) for i in range(count)]

    def loop(self, key):
        while not self.stop.is_set():
            key += 1
            r = subprocess.run(["isql-fb", "-q", "-b"], env=self.fb.env, capture_output=True, text=True,
                               input="connect 'localhost:%s';\nINSERT INTO CLIENTES (ID_CLIENTE, NOMBRE, RFC, "
                                     "ID_ZONA) VALUES (%d, 'CARRERA', 'XAXX010101000', 1);\nCOMMIT;\n" % (self.db, key))
            with self.lock:
                if r.returncode == 0:
                    self.committed.append(key)
                else:
                    self.refused += 1

    def start(self):
        for t in self.threads:
            t.start()

    def finish(self):
        self.stop.set()
        for t in self.threads:
            t.join()


def mode(fb, db):
    out = fb.service("action_db_stats", "dbname", db, "sts_hdr_pages")
    for word, name in (("full shutdown", "full"), ("single-user", "single"), ("multi-user", "multi")):
        if word in out:
            return name
    return "on line"


def agent_idle(agent, start):
    """Every task the agent started since `start` has ended."""
    text = agent.text(start)
    return text.count("dbagent: tarea ") >= text.count("POST /")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--rows", type=int, default=200_000, help="document lines of the company")
    parser.add_argument("--writers", type=int, default=2)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                        "build"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    programs, fb, user, password, folder, data, settings, env = prepare(args.build, "vrn-dbtune-race.")
    agent = None
    outcomes = collections.Counter()
    lost_runs = 0
    try:
        db = os.path.join(data, COMPANY + ".fdb")
        fb.isql("CREATE DATABASE 'localhost:%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n%s"
                "INSERT INTO EMPRESAS (NOMBRE_CORTO, RAZON_SOCIAL) VALUES ('%s', 'Carrera');\nCOMMIT;\n"
                % (os.path.join(data, "System", "Config.fdb"), fixture_sql("config.sql", "mantenimiento.sql"),
                   COMPANY))
        create_company(fb, db)
        extend_company(fb, db, args.rows)
        print("%s: %.0f MB" % (db, os.path.getsize(db) / 1e6), flush=True)
        subprocess.run([programs["dbconfig"], "conexion", "agregar", "Carrera", "--local", "--dir", data + "/"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        config = os.path.join(folder, "optimizar.cfg")
        subprocess.run([programs["dbconfig"], "archivo", config, "--proceso", "O", "--version", "1.1",
                        "--conexion", "Carrera", "--usuario", user, "--tipo-db", "EM", "--grupo", "S",
                        "--empresas", COMPANY], env=dict(env, VRN_DB_PASSWORD=password),
                       stdin=subprocess.DEVNULL, check=True)
        agent = Agent(programs["dbagent"], folder, settings, data, env)

        for run in range(args.runs):
            log_start = agent.size()
            logs = os.path.join(folder, "logs-%d" % run)
            os.makedirs(logs)
            proc = subprocess.Popen([programs["dbtune"], config, logs], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
            writers = Writers(fb, db, args.writers, 10_000_000 + run * 10_000_000)
            # The writers start once the agent writes the backup, as an administrator's script that
            # keeps trying would get in at the first moment it can.
            reader = threading.Thread(target=lambda: setattr(proc, "text", proc.stdout.read().decode("utf-8",
                                                                                                     "replace")))
            reader.start()
            while proc.poll() is None and not glob.glob(os.path.join(data, "Respaldos", ".*vrnagente-respaldo-*")):
                time.sleep(0.005)
            writers.start()
            proc.wait()
            reader.join()
            for _ in range(6000):
                if agent_idle(agent, log_start):
                    break
                time.sleep(0.05)
            time.sleep(0.5)
            writers.finish()

            state = mode(fb, db)
            if state != "on line":
                fb.on_line(db)
            present = set(int(x) for x in fb.isql("connect 'localhost:%s';\nset heading off;\nSELECT ID_CLIENTE FROM "
                                                   "CLIENTES WHERE ID_CLIENTE >= %d;\n" % (db, 10_000_000 + run *
                                                                                           10_000_000)).split())
            missing = [k for k in writers.committed if k not in present]
            lines = proc.text.splitlines()
            why = [ln.strip() for i, ln in enumerate(lines) if "***" in ln for ln in lines[i:i + 2]][:2]
            optimised = any("1 bases de datos se optimizaron correctamente." in ln for ln in lines)
            outcome = "exit %d, %s" % (proc.returncode, "optimised" if optimised else " / ".join(why) or
                                       "not optimised")
            outcomes[outcome + ("" if state == "on line" else ", left " + state)] += 1
            lost_runs += bool(missing) or state != "on line"
            print("run %2d: %s; database %s; %d inserts committed, %d refused; %d committed rows missing%s" %
                  (run + 1, outcome, state, len(writers.committed), writers.refused, len(missing),
                   (" " + str(missing[:5])) if missing else ""), flush=True)
            for name in (COMPANY + "_ANT_TEMP_VRN.fdb",):
                path = os.path.join(data, name)
                if os.path.exists(path):
                    os.remove(path)

        print("\n%d runs:" % args.runs)
        for outcome, n in sorted(outcomes.items()):
            print("  %3d  %s" % (n, outcome))
        print("runs with a committed write lost or the database left off line: %d" % lost_runs)
        if lost_runs:
            fail("committed writes were lost or the database was left off line")
    finally:
        if agent:
            agent.stop()
        if args.keep:
            print("kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
