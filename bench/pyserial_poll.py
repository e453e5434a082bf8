#!/usr/bin/env python3
"""The polling cycle as a user would write it with pySerial, for the benchmark to compare:
identification, then CYCLES cycles of the six requests, each reply awaited whole;
INTERVAL_MS before each request (0).
Usage: pyserial_poll.py PORT BAUD CYCLES [INTERVAL_MS]"""
import sys
import time

import serial

port, baud, cycles = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
interval = int(sys.argv[4]) / 1000 if len(sys.argv) > 4 else 0
requests = [(b"1", 6), (b"3", 5), (b"d", 8), (b"s", 9), (b"t", 7), (b"a", 8)]  # multiturn
with serial.Serial(port, baud, timeout=0.2) as line:
    line.reset_input_buffer()
    line.write(b"v")
    if len(line.read(42)) < 42:
        sys.exit("no encoder at " + port)
    for _ in range(cycles):
        for request, length in requests:
            if interval:
                time.sleep(interval)
            line.reset_input_buffer()
            line.write(request)
            if len(line.read(length)) < length:
                sys.exit("no reply to " + request.decode())
