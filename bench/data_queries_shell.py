#!/usr/bin/env python3
"""The queries of bench_data_queries done by the sqlite3 command-line shell on the same store.

Run the benchmark with ULVENKA_BENCH_KEEP=1, then: bench/data_queries_shell.py <store path>.
Each query set is the SQL the store runs for one benchmark iteration (account conditions kept off
their index where the data layer does so, with a unary +). Times are wall-clock per iteration,
repeated in one shell process, less the shell's start-up; the generation runs on a copy.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zoneinfo

ZONE = zoneinfo.ZoneInfo("Europe/Stockholm")
REFERENCE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)


def t(*fields):
    return int((datetime.datetime(*fields, tzinfo=ZONE) - REFERENCE).total_seconds())


def queries():
    month_from, month_to = t(2024, 6, 1), t(2024, 6, 30, 23, 59, 59)
    year_from, year_to = t(2024, 1, 1), t(2024, 12, 31, 23, 59, 59)
    now = t(2026, 12, 12, 12)
    accounts = [1, 2, 3, 4, 5]
    either = " OR ".join(f"t0.fromAccount IS {a} OR t0.toAccount IS {a}" for a in accounts)
    join = "FROM Expense t0 LEFT JOIN ExpenseCategory t1 ON t1.Z_PK = t0.category"
    sums = f"SELECT t1.categoryType, TOTAL(t0.amount), COUNT(*) {join}"
    q = {}
    q["income for a month"] = "".join(
        f"{sums} WHERE t0.date >= {month_from} AND t0.date <= {month_to} AND +t0.fromAccount = {a} "
        f"AND t1.categoryType = 1 GROUP BY t1.categoryType;\n" for a in accounts)
    q["expenses for a month"] = "".join(
        f"{sums} WHERE t0.date >= {month_from} AND t0.date <= {month_to} AND +t0.fromAccount = {a} "
        f"AND (t1.categoryType = 0 OR t1.categoryType IS NULL) GROUP BY t1.categoryType;\n" for a in accounts)
    q["balance for a month"] = "".join(
        f"{sums} WHERE t0.date >= {month_from} AND t0.date <= {month_to} AND +t0.fromAccount = {a} GROUP BY t1.categoryType;\n"
        f"{sums} WHERE t0.date >= {month_from} AND t0.date <= {month_to} AND +t0.toAccount = {a} "
        f"AND t1.categoryType = 2 GROUP BY t1.categoryType;\n" for a in accounts)
    q["balance with rollover"] = "".join(
        f"{sums} WHERE t0.date <= {month_to} AND t0.fromAccount = {a} GROUP BY t1.categoryType;\n"
        f"{sums} WHERE t0.date <= {month_to} AND t0.toAccount = {a} AND t1.categoryType = 2 GROUP BY t1.categoryType;\n"
        for a in accounts)
    q["category totals for a year"] = (
        f"SELECT t0.category, TOTAL(t0.amount) FROM Expense t0 WHERE t0.date >= {year_from} AND t0.date <= {year_to} "
        f"AND t0.category IS NOT NULL AND +({either}) GROUP BY t0.category;\n")
    months = []
    for year in range(2016, 2026):
        for month in range(1, 13):
            start = t(year, month, 1)
            end = (t(year + 1, 1, 1) if month == 12 else t(year, month + 1, 1)) - 1
            months.append(f"{sums} WHERE t0.date >= {start} AND t0.date <= {end} AND +({either}) GROUP BY t1.categoryType;\n")
    q["period list with rollover"] = (
        "SELECT t0.Z_PK FROM Expense t0 ORDER BY t0.date ASC LIMIT 1;\n"
        "SELECT t0.Z_PK FROM Expense t0 ORDER BY t0.date DESC LIMIT 1;\n" + "".join(months))
    q["search for a word"] = (
        f"SELECT t0.* {join} LEFT JOIN ExpenseCategory t2 ON t2.Z_PK = t1.parentCategory "
        f"WHERE (t0.title LIKE '%kaffe%' AND t0.date <= {now}) OR (t1.title LIKE '%kaffe%' AND t0.date <= {now}) "
        f"OR (t2.title LIKE '%kaffe%' AND t0.date <= {now}) OR (t0.title LIKE '%kaffe%' AND t0.recurringEvent IS NULL) "
        f"ORDER BY t0.date DESC LIMIT 100;\n")
    q["autocomplete of two letters"] = f"SELECT t0.*, t1.* {join} WHERE t0.title LIKE 'ka%' AND t1.categoryType IS NOT 2 LIMIT 100;\n"
    q["ten years of a daily rule"] = (
        "BEGIN;\n"
        f"INSERT INTO RecurringEvent(title, amount, startDate, frequency, periodType, position, category, fromAccount) "
        f"VALUES ('Lunch', 85, {t(2016, 1, 1)}, 1, 16, 1, 10, 1);\n"
        "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 3652) "
        "INSERT INTO Expense(title, amount, date, category, fromAccount, recurringEvent) "
        "SELECT 'Lunch', 85, unixepoch(date('2016-01-01', '+' || n || ' days'), 'utc') - 978307200, 10, 1, last_insert_rowid() FROM d;\n"
        f"UPDATE RecurringEvent SET lastExecution = {t(2025, 12, 31, 23, 59, 59)} WHERE Z_PK = (SELECT MAX(Z_PK) FROM RecurringEvent);\n"
        "COMMIT;\n")
    return q


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    store = sys.argv[1]
    env = dict(os.environ, TZ="Europe/Stockholm")

    def run(path, script):
        start = time.perf_counter()
        subprocess.run(["sqlite3", path], input=script, capture_output=True, text=True, env=env, check=True)
        return time.perf_counter() - start

    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "copy.sqlite")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(store + suffix):
                shutil.copy(store + suffix, copy + suffix)
        startup = min(run(store, "SELECT 1;\n") for _ in range(5))
        for name, script in queries().items():
            repeats = 5 if name in ("balance with rollover", "period list with rollover", "ten years of a daily rule") else 20
            path = copy if name == "ten years of a daily rule" else store
            best = min(run(path, script * repeats) for _ in range(3))
            print(f"{name:30s} {(best - startup) / repeats * 1000:8.2f} ms")


if __name__ == "__main__":
    main()
