#!/usr/bin/env python3
"""Sends a whole file the way most plotting scripts do: pyserial, XON/XOFF on,
one write of the whole file, then flush and close.

usage: pyserial_send.py PORT BAUD FILE
"""
import sys

import serial


def main():
    port, baud, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "rb") as f:
        data = f.read()
    link = serial.Serial(port, baud, xonxoff=True)
    link.write(data)
    link.flush()
    link.close()


if __name__ == "__main__":
    main()
