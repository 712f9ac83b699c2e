#!/usr/bin/env python3
"""Writes the seed inputs in corpus/<target>/ (run once; the files are committed).

Each input is a stream that the target decodes front to back: an operation byte, then the
operation's arguments. A value argument starts with a tag byte: tag % 4 == 1 picks a boundary
value (its index in the next byte), 2 a small multiple of 1/8, 3 a value in [-2, 2), 0 raw bits.
The seeds walk every operation once with boundary values, once with ordinary ones, and add a
few fixed pseudo-random streams.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Operations per target, as the targets number them.
TARGETS = {
    "kernel": 9,
    "geodesic": 5,
    "ecs_records": 8,
    "scene_pure": 4,
    "world": 10,
    "archetypes": 9,
    "scene_graph": 10,
}


def special(k):
    return bytes([1, k])


def small(v):
    return bytes([2, v & 0xFF])


def tour(n_ops, value_bytes):
    out = bytearray()
    for op in range(n_ops):
        out.append(op)
        out += value_bytes(op) * 8
    return bytes(out)


def main():
    rng = random.Random(20261215)
    for target, n_ops in TARGETS.items():
        d = os.path.join(HERE, "corpus", target)
        os.makedirs(d, exist_ok=True)
        seeds = {
            "boundary": tour(n_ops, lambda op: special((op * 7) % 38) + special((op * 3 + 1) % 38)),
            "ordinary": tour(n_ops, lambda op: small(8 + op) + small(-4 - op)),
            "zeros": bytes(64),
            "nan_inf": tour(n_ops, lambda op: special(22) + special(20)),
        }
        for i in range(3):
            seeds[f"random{i}"] = bytes(rng.randrange(256) for _ in range(rng.randrange(32, 240)))
        for name, data in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
