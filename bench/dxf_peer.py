#!/usr/bin/python3
"""Times ezdxf reading and writing the same DXF file as bench_dxf.

    /usr/bin/python3 bench/dxf_peer.py bench_dxf_100k.dxf [repeats]
"""
import os
import sys
import tempfile
import time

import ezdxf

path = sys.argv[1] if len(sys.argv) > 1 else "bench_dxf_100k.dxf"
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
reads, writes = [], []
for _ in range(repeats):
    t0 = time.perf_counter()
    doc = ezdxf.readfile(path)
    t1 = time.perf_counter()
    with tempfile.TemporaryDirectory() as tmp:
        doc.saveas(os.path.join(tmp, "out.dxf"))
    t2 = time.perf_counter()
    reads.append(t1 - t0)
    writes.append(t2 - t1)
n = len(doc.modelspace())
print(f"ezdxf {ezdxf.__version__}: {path}: {n} model-space entities")
print(f"ezdxf read  {min(reads) * 1000:10.0f} ms (best of {repeats})")
print(f"ezdxf write {min(writes) * 1000:10.0f} ms (best of {repeats})")
