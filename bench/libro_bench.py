#!/usr/bin/python3
"""Workbooks of the text file: the time and peak memory of writing and reading one back.

    bench/libro_bench.py [--runs N] [--rows N] [--build DIR] [--keep]

For each format, bench's libro_bench_step exports a title row and --rows data rows (default
100,000; record keys, a text, an integer, an amount, a date, a time, a memo and a balance in each)
through the text file's workbook mode, and then reads the file back record by record as the
component gives it ("|"-delimited lines split into fields). An .xls sheet holds at most 65,536
rows, so the .xls side writes 65,535 data rows when --rows asks for more.

Each step is a whole process: its wall time and its peak resident memory (the kernel's count for
the child) are taken from outside. The medians of --runs runs are printed, with the file's size.
Needs neither root nor the database server.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

from benchlib import ROOT, Bench, remove_folder

BENCH = Bench("libro_bench")
MAX_XLS_ROWS = 65536 - 1  # the title row takes one


def measured(args):
    """Wall seconds and peak resident kilobytes of one run of the driver (wait4 reports the peak
    of that child alone), and what it printed."""
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        BENCH.fail("%s failed:\n%s" % (" ".join(args), err.decode("utf-8", "replace")))
    return seconds, usage.ru_maxrss, out.decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    driver = os.path.join(args.build, "bench", "libro_bench_step")
    if not os.access(driver, os.X_OK):
        BENCH.fail("no %s; build the libro_bench_step target first" % driver)

    folder = tempfile.mkdtemp(prefix="vrn-libro-bench.")
    try:
        print("%-6s %8s  %-28s %-28s %10s" % ("format", "rows", "write: s / peak MB", "read: s / peak MB", "file MB"))
        for ext in ("xlsx", "xls"):
            rows = min(args.rows, MAX_XLS_ROWS) if ext == "xls" else args.rows
            path = os.path.join(folder, "libro." + ext)
            writes, reads = [], []
            for _ in range(args.runs):
                if os.path.exists(path):
                    os.unlink(path)
                seconds, peak, _ = measured([driver, "escribe", path, str(rows)])
                writes.append((seconds, peak))
                seconds, peak, out = measured([driver, "lee", path])
                reads.append((seconds, peak))
                records, fields = (int(x) for x in out.split())
                if records != rows or fields != rows * 7:
                    BENCH.fail("%s read back %d records and %d fields, expected %d and %d"
                               % (path, records, fields, rows, rows * 7))

            def cell(samples):
                return "%7.2f s / %7.1f MB" % (statistics.median(s for s, _ in samples),
                                               statistics.median(p for _, p in samples) / 1024)

            print("%-6s %8d  %-28s %-28s %10.1f" % (ext, rows, cell(writes), cell(reads),
                                                   os.path.getsize(path) / 1e6))
    finally:
        remove_folder(folder, args.keep)


if __name__ == "__main__":
    main()
