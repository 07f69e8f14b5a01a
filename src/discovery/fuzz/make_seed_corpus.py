#!/usr/bin/env python3
"""Writes the seed corpus of the probe buffer fuzzer (src/discovery/fuzz/corpus).

Each seed is a 512-byte device descriptor reply, optionally followed by the
bytes per sector (4), the length (8) and an adapter descriptor (32)."""
import os
import struct
import sys

HEADER = struct.Struct("<IIBBBBIIIIII")  # STORAGE_DEVICE_DESCRIPTOR up to RawPropertiesLength
ADAPTER = struct.Struct("<IIIIIBBBBBxHHBB")  # STORAGE_ADAPTER_DESCRIPTOR, 32 bytes


def descriptor(strings, size=None, removable=0, fill=0, offsets=None):
    buf = bytearray([fill] * 512)
    at = 40
    placed = []
    for s in strings:
        if s is None:
            placed.append(0)
            continue
        placed.append(at)
        buf[at:at + len(s)] = s
        at += len(s)
        if at < 512:
            buf[at] = 0
            at += 1
    if offsets is not None:
        placed = offsets
    buf[0:40] = HEADER.pack(40, at if size is None else size, 0, 0, removable, 0, *placed, 11, 0) + b"\0" * 4
    return bytes(buf[:512])


def tail(bytes_per_sector, length, bus=11, max_transfer=131072):
    adapter = ADAPTER.pack(32, 32, max_transfer, 33, 1, 0, 0, 1, 1, bus, 0, 0, 0, 0)
    return struct.pack("<Iq", bytes_per_sector, length) + adapter


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "typical": descriptor([b"ATA", b"ST3500418AS", b"CC38", b"5VM1ABCD"]) + tail(512, 500107862016),
        "serial-40-stage2": descriptor([None, b"WDC WD5000AAKS", b"01.03B01",
                                        b"2020202057202D44435756413231343336353837"]),
        "serial-40-stage1": descriptor([b"X", b"Y", b"Z", b"2414" * 10]) + tail(4096, 4000787030016, bus=3),
        "serial-40-underscores": descriptor([b"X", b"Y", b"Z", b"_4 4" * 10]),
        "serial-40-lower": descriptor([b"X", b"Y", b"Z", b"a4b4" * 10]),
        "serial-40-text": descriptor([b"X", b"Y", b"Z", b"abcdefghijklmnopqrstuvwxyz0123456789abcd"]),
        "serial-odd": descriptor([b"V", b"P", b"R", b"ABC"]),
        "size-below-header": descriptor([b"ATA", b"P", b"R", b"S"], size=8),
        "size-zero": descriptor([b"ATA", b"P", b"R", b"S"], size=0),
        "offsets-past-buffer": descriptor([], size=0xFFFFFFFF, offsets=[512, 0xFFFFFFFF, 600, 511], fill=0xFF),
        "unterminated": descriptor([], size=0xFFFFFFFF, offsets=[40, 100, 300, 500], fill=0x41),
        "all-ff": b"\xff" * 512 + b"\xff" * 44,
        "empty": b"",
        "zero-sector-size": descriptor([b"A", b"B", b"C", b"D"]) + tail(0, 123456789, max_transfer=0xFFFFFFFF),
        "negative-length": descriptor([b"A", b"B", b"C", b"D"]) + tail(512, -4096),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
