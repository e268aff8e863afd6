#!/usr/bin/python3
"""One conversion step through the script interpreter against the same statements run by isql-fb.

    sudo bench/conversion_bench.py [--runs N] [--statements N] [--build DIR] [--keep]

Builds, in a scratch data folder on the local Firebird server, the conversion catalogue
(System/Metadatos.fdb, from tests/fixtures/metadatos.sql) holding one company conversion of a
single step: a script of --statements plain statements (default 10,000: three INSERTs for every
UPDATE of a row inserted before, each statement its own "@FIN"-ended block). Then, alternating
which goes first, each run times on a fresh target database (a table with a primary key, and
VERSIONES_DB at the version before):

  interpreter  bench's conversion_bench_step: the converter engine connects to the catalogue and
               the target as dbconvert does, reads the script, runs it statement by statement in
               the step's transaction, records the step and commits;
  isql         isql-fb -i on the same statements, ";"-terminated, in one transaction committed at
               the end.

Both are whole processes timed from outside, so both pay for starting, attaching and reading
their script. The ratio of the medians is printed; the target is at most 1.05.

Needs root (the scratch folder is handed to the server's user) and the Firebird server on
127.0.0.1:3050. Credentials come from VRN_TEST_FB_USER / VRN_TEST_FB_PASSWORD, else from the
server's password file; they reach isql-fb and the driver only through ISC_USER/ISC_PASSWORD.
"""

import argparse
import os
import statistics

from benchlib import ROOT, Bench, FirebirdTools, remove_folder, server_folder, timed

BENCH = Bench("conversion_bench")
VERSION = 1151


def statements(count):
    out = []
    inserted = 0
    for i in range(count):
        if i % 4 == 3:
            out.append("UPDATE BENCH SET IMPORTE = IMPORTE + 1, NOMBRE = 'Cambiado %d' WHERE ID = %d"
                       % (i, inserted // 2 + 1))
        else:
            inserted += 1
            out.append("INSERT INTO BENCH (ID, NOMBRE, IMPORTE, ALTA) VALUES (%d, 'Renglon %d', %d.25, "
                       "DATE '2026-01-01' + %d)" % (inserted, inserted, inserted, inserted % 365))
    return out


def build_target(fb, path):
    fb.run(["isql-fb", "-q"], stdin="""
create database 'localhost:%s' page_size 8192 default character set ISO8859_1;
create table BENCH (ID integer not null primary key, NOMBRE varchar(60), IMPORTE numeric(15,2), ALTA date);
create table VERSIONES_DB (VERSION_DB integer not null primary key, FECHA_HORA_CREACION timestamp,
  PASO_ACTUAL smallint default 0 not null);
insert into VERSIONES_DB values (%d, current_timestamp, 0);
commit;
""" % (path, VERSION - 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--statements", type=int, default=10_000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    if os.geteuid() != 0:
        BENCH.fail("run as root")
    driver = os.path.join(args.build, "bench", "conversion_bench_step")
    if not os.access(driver, os.X_OK):
        BENCH.fail("no %s; build first" % driver)

    user, password = BENCH.credentials()
    fb = FirebirdTools(BENCH, user, password)
    folder = server_folder("vrn-conversion-bench.", ["System"])
    try:
        catalogue = os.path.join(folder, "System", "Metadatos.fdb")
        fb.run(["isql-fb", "-q"], stdin="create database 'localhost:%s' page_size 8192 default character set "
                                         "ISO8859_1;\ncommit;\n" % catalogue)
        fb.run(["isql-fb", "-q", "-i", os.path.join(ROOT, "tests", "fixtures", "metadatos.sql"),
                "localhost:" + catalogue])
        body = statements(args.statements)
        script = os.path.join(folder, "script.txt")
        with open(script, "w", encoding="latin-1", newline="") as f:
            f.write("".join(s + "\r\n@FIN\r\n" for s in body))
        fb.run([driver, "carga", "localhost:" + catalogue, str(VERSION), script])
        isql_input = os.path.join(folder, "statements.sql")
        with open(isql_input, "w", encoding="latin-1") as f:
            f.write("".join(s + ";\n" for s in body) + "commit;\n")

        def interpreter(target):
            return lambda: fb.run([driver, "convierte", "localhost:%s/" % folder, "localhost:" + target])

        def isql(target):
            return lambda: fb.run(["isql-fb", "-q", "-bail", "-i", isql_input, "localhost:" + target])

        times = {"interpreter": [], "isql": []}
        for run in range(args.runs):
            print("run %d/%d" % (run + 1, args.runs), flush=True)
            order = ["interpreter", "isql"] if run % 2 == 0 else ["isql", "interpreter"]
            for side in order:
                target = os.path.join(folder, "%s_%d.fdb" % (side, run))
                build_target(fb, target)
                action = interpreter(target) if side == "interpreter" else isql(target)
                times[side].append(timed(action))
                rows = fb.run(["isql-fb", "-q", "localhost:" + target],
                              stdin="set heading off;\nselect count(*), sum(IMPORTE) from BENCH;\n").split()
                if not times.get("rows"):
                    times["rows"] = rows
                elif rows != times["rows"]:
                    BENCH.fail("the two sides left different data: %s and %s" % (rows, times["rows"]))
                fb.run(["isql-fb", "-q", "localhost:" + target], stdin="drop database;\n")

        med = {k: statistics.median(times[k]) for k in ("interpreter", "isql")}
        print("\nmedians over %d runs of %d statements (seconds)" % (args.runs, args.statements))
        for k, v in med.items():
            print("  %-12s %7.3f   (%s)" % (k, v, ", ".join("%.3f" % x for x in times[k])))
        print("\nratio interpreter/isql: %.3f (target <= 1.05)" % (med["interpreter"] / med["isql"]))
    finally:
        remove_folder(folder, args.keep)


if __name__ == "__main__":
    main()
