#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus into corpus/<target>/: for every data
file kind a handful of small files made from its format, normal, empty, cut
short and with odd bytes. The files are committed; run this again only to
change them."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def store_text():
    return {
        "kmemblk": b"A1ASH600000\r\nA2ASZ000001\r\nA1ASZ000001\r\n",
        "kmemdata1": b"1.500\r\n\r\n-2.000\r\n123456792.000\r\n",
        "kmemdata2": b"A5ASH600000=1.500\r\nA-2ASZ000001=-2.000\r\n",
        "empty": b"",
        "cut": b"A5ASH600000=1.500\r\nA6ASH6000",
        "odd": b"a\rb\nc\n\rd\r\r\n\xb0\xa1 A5ASH600000 \x01\x00after\r\n",
    }


def store_ops_input(tags, ops, file):
    # Each operation: operation, number index, stock index, value index.
    return bytes([(len(ops) - 1) * 2 + tags]) + b"".join(bytes(op) for op in ops) + file


def store_ops():
    kmem2 = store_text()["kmemdata2"]
    kmemblk = store_text()["kmemblk"]
    return {
        "kmemdata2": store_ops_input(0, [(1, 0, 0, 0), (2, 0, 0, 0), (3, 1, 3, 0), (4, 1, 0, 0)], kmem2),
        "kmemblk": store_ops_input(1, [(1, 0, 0, 0), (2, 0, 0, 0), (3, 1, 0, 0), (6, 0, 0, 0x21)],
                                   kmemblk),
        "empty": store_ops_input(0, [(1, 2, 1, 1)], b""),
        "cut": store_ops_input(1, [(0, 0, 0, 0), (4, 0, 0, 0)], b"A1ASH600000\r\nA1ASH6"),
        "odd": store_ops_input(0, [(2, 0, 0, 0), (1, 0, 0, 8), (5, 0, 0, 0)],
                               b" a5ash600000=1,5\r\nA5ASH600000=A5ASH600000=2\n\xb0A5ASH600000\r"),
    }


def pool_text(text):
    return bytes([len(text)]) + text.ljust(10, b"\0")


def pool_record(code, time, price, entry, last, v1, v2, length=None):
    bar = struct.pack("<iIIIfIII", time, 1, 2, 3, price, 5, 6, 7)
    record = pool_text(code) + bar + pool_text(entry) + pool_text(last)
    record += struct.pack("<dd", v1, v2)
    assert len(record) == 81
    if length is not None:
        record = bytes([length]) + record[1:]
    return record


def pool_file():
    one = pool_record(b"600000", 1577948400, 10.5, b"2020/1/2", b"2020/1/3", 1.5, -2)
    cleared = bytes([0]) + one[1:27] + b"\0" * 4 + one[31:43] + b"\0" + one[44:54] + b"\0"
    cleared += one[55:65] + b"\0" * 16
    assert len(cleared) == 81
    odd = pool_record(b" 60 1 \x01", -1, float("nan"), b"\xb0\xa1", b"", float("inf"), 1e300,
                      length=0xFF)
    return {
        "one": one,
        "three": one + cleared + pool_record(b"000001", 1577862000, 3, b"2020/1/1", b"2020/1/1", 0, 7),
        "empty": b"",
        "cut": one + one[:40],
        "odd": odd + pool_record(b"SH600000", 2147483647, 0, b"x" * 10, b"y" * 10, -0.0, 0,
                                 length=11),
    }


def stamp(day):  # the day stamp of a day number
    return (day - 25569) * 86400 - 370


def history(records):
    return b"".join(struct.pack("<if", stamp(d), v) for d, v in records)


def history_input(mode, offset, value, file):
    return bytes([mode, offset & 0xFF]) + struct.pack("<f", value) + file


def history_file():
    two = history([(43831, 12.5), (43832, 13)])  # 2020-01-01 and 2020-01-02
    return {
        "same_day": history_input(1, 0, 14.5, two),
        "next_day": history_input(1, 1, 14.5, two),
        "earlier_day": history_input(1, -1, 14.5, two),
        "read": history_input(0, 0, 0, two),
        "latest": history_input(2, 3, -7.25, two + history([(43835, 1)])),
        "empty": history_input(1, 0, 1, b""),
        "cut": history_input(1, 1, 2, two + b"\x8e\xdf\x0b"),
        "odd": history_input(1, 0, float("nan"), struct.pack("<iI", -1, 0x7FC00001)
                             + struct.pack("<iI", 2147483647, 0)),
        # A read on the day of stamp 0, 1970-01-01, which no stamp can name.
        "read_before_first_day": history_input(0, 0, 0, struct.pack("<iI", 0, 0x0B0B0B0B)),
    }


HEADER = b"\xa5\x00\x51\xff"


def block(*entries):
    return HEADER + b"".join(e + b"\0" * 4 for e in entries)


def block_input(kind, ops, own, file):
    # Each call byte: operation index (0, 1, 2, 3, 4, 5, 6, 7, -1) + 9 * stock index.
    return bytes([kind]) + bytes(ops) + own + file


def block_file():
    add, count, has, rewrite = 1, 2, 6, 4
    return {
        "normal": block_input(0, [add, count, has, rewrite], b"600002",
                              block(b"SH600000", b"SZ000001")),
        "empty": block_input(0, [add + 9, 0, count, 3], b"600002", b""),
        "header": block_input(0, [count, has, 0, add], b"600002", HEADER),
        "cut": block_input(0, [rewrite, count, add, 0], b"600002", HEADER + b"SH600000\0\0SZ00"),
        "odd": block_input(0, [rewrite, count, has + 9, add + 54], b"4 0H\x01S",
                           HEADER + b"S0400001\0\0\0\0SH600 000\0\0\0\0SxxZ123456H\xff"),
        "well_formed": block_input(1, [add + 18, 0, count, has + 9], b"600002", b"\0\1\2\7"),
    }


write("store_text_fuzz", store_text())
write("store_ops_fuzz", store_ops())
write("pool_file_fuzz", pool_file())
write("history_file_fuzz", history_file())
write("block_file_fuzz", block_file())
