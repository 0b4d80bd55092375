# The same work as bench_tables.cpp, done by python3-dbf: prints "name rate".
import datetime
import os
import sys
import time

import dbf

folder, records, seeks, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
path = os.path.join(folder, 'peer.dbf')


def key_of(i):
    return 'K%07d' % ((i * 7919) % records)


t = dbf.Table(path, 'NAME C(20); PRICE N(10,2); DAY D; OK L', dbf_type='db3')
t.open(mode=dbf.READ_WRITE)
day = datetime.date(2024, 5, 17)
t0 = time.perf_counter()
for i in range(records):
    t.append((key_of(i), i * 0.25, day, i % 2 == 0))
rate = records / (time.perf_counter() - t0)
print('shared_append', rate)
print('exclusive_append', rate)
t.close()

t.open()
t0 = time.perf_counter()
for r in t:
    (r.name, r.price, r.day, r.ok)
print('scan', records / (time.perf_counter() - t0))
t0 = time.perf_counter()
for r in t:
    if r.price > 100 and r.ok:
        (r.name, r.price, r.day, r.ok)
print('filter_scan', records / (time.perf_counter() - t0))
index = t.create_index(lambda rec: rec.name)
best = 0
for _ in range(rounds):  # the best round, as bench_tables.cpp takes its own
    t0 = time.perf_counter()
    found = 0
    for i in range(seeks):
        if index.search(match=(key_of(i * 13),)):
            found += 1
    rate = seeks / (time.perf_counter() - t0)
    if best == 0:
        print('seek_first_round', rate)
    best = max(best, rate)
print('seek', best)
t.close()
