#!/usr/bin/env python3
"""Makes the demo's data: a universe of 300 stock codes and four weeks of
daily closes for them, a random walk with some strong and weak days. The
output is shipped in the repository; run this only to make it anew."""
import datetime
import random

rng = random.Random(20240304)
codes = sorted(rng.sample(list(range(600000, 602000)) + list(range(603000, 604000)), 130)) + \
        sorted(rng.sample(range(1, 3000), 110)) + \
        sorted(rng.sample(range(300001, 301000), 60))
codes = [f"{c:06d}" for c in codes]

days = []
d = datetime.date(2024, 3, 4)
while len(days) < 20:
    if d.weekday() < 5:
        days.append(d)
    d += datetime.timedelta(days=1)

with open("universe.txt", "w") as f:
    f.write("# 300 stocks: Shanghai 6xxxxx, Shenzhen 000xxx/002xxx and 300xxx\n")
    for i in range(0, len(codes), 10):
        f.write(" ".join(codes[i:i + 10]) + "\n")

with open("bars.csv", "w") as f:
    f.write("code,date,close\n")
    for c in codes:
        limit = 0.2 if c.startswith("300") else 0.1
        price = round(rng.uniform(3, 60), 2)
        drift = rng.gauss(0, 0.004)
        for day in days:
            r = rng.random()
            if r < 0.04:
                change = rng.uniform(0.05, limit)        # a strong day
            elif r < 0.07:
                change = -rng.uniform(0.05, limit)       # a weak day
            else:
                change = rng.gauss(drift, 0.018)
            change = max(-limit, min(limit, change))
            price = max(1.0, round(price * (1 + change), 2))
            f.write(f"{c},{day.isoformat()},{price:.2f}\n")
