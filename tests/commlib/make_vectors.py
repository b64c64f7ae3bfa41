#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Computes the command-key and keyed-digest vectors of crypto_test.cpp with
Python's hashlib and a from-scratch TEA, independently of the library code."""
import hashlib
import struct

MAC = bytes([0x02, 0xA7, 0x3C, 0x00, 0x00, 0x01])
PASSWORD = b"secret".ljust(8, b"\0")
COMMAND = bytes([0x19, 0x75, 0x14, 0x03, 0x34, 0x12])  # reboot with nonce 0x1234


def sha1(data):
    return hashlib.sha1(data).digest()


def command_key(mac, password):
    d = sha1(mac + password)
    key = bytearray(d)
    for _ in range(2, 9):
        d = sha1(password + d)
        key = bytearray(a ^ b for a, b in zip(key, d))
    return bytes(key)


def keyed_digest(key, message):
    inner = sha1(bytes(b ^ 0x36 for b in key) + message)
    return sha1(bytes(b ^ 0x5C for b in key) + inner)


def tea_encrypt(block, key):
    y, z = struct.unpack(">II", block)
    k = struct.unpack(">IIII", key)
    s, delta, mask = 0, 0x9E3779B9, 0xFFFFFFFF
    for _ in range(32):
        s = (s + delta) & mask
        y = (y + ((((z << 4) & mask) + k[0]) ^ ((z + s) & mask) ^ ((z >> 5) + k[1]))) & mask
        z = (z + ((((y << 4) & mask) + k[2]) ^ ((y + s) & mask) ^ ((y >> 5) + k[3]))) & mask
    return struct.pack(">II", y, z)


key = command_key(MAC, PASSWORD)
print("commandKey", key.hex())
print("digest    ", keyed_digest(key, COMMAND).hex())
print("tea zero  ", tea_encrypt(bytes(8), bytes(16)).hex())
print("tea block ", tea_encrypt(bytes.fromhex("0123456789abcdef"), bytes(range(16))).hex())
