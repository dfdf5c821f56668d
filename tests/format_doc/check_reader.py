#!/usr/bin/python3
"""Checks that read_library.py, written from docs/format.md alone, reads a
library as the plug-in's own tools do.

    check_reader.py VEKMAR VEKTOOL SYMBOLS.DXF

Writes a library with the console: every block of the example drawing (nested
blocks and tables), one written twice (a replaced record), one deleted (kept
in the tree), one under a password, one large enough for two coded chunks
and one with a base point in fixed point. Then compares the reader's
listing with `vektool list`, each block's record offset and payload length with
`vektool dump` and each block header it decodes with `vektool cat`, and has
the reader walk every record of the file.
Exit status 1 on any difference.
"""
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
reader = os.path.join(here, "read_library.py")
sys.path.insert(0, here)
import read_library  # noqa: E402

WRITE = r"""
(vekset 1 3 3 4 225)
(veknewlib "FMT")
(setq rec (tblnext "BLOCK" T))
(while rec
  (setq name (cdr (assoc 2 rec)))
  (if (/= (substr name 1 1) "*")
    (if (= name "SOCKET")
      (progn (vekpswd "secret") (vekwblock "FMT" name) (vekpswd nil))
      (vekwblock "FMT" name)))
  (setq rec (tblnext "BLOCK")))
(vekwblock "FMT" "VALVE")
(vekdel "FMT" "LAMP")
(setq ss (ssadd) i 0)
(while (< i 6000)
  (entmake (list (cons 0 "LINE") (cons 8 "0")
                 (list 10 (* i 0.37) (* (rem i 53) 1.125) 0.0)
                 (list 11 (* i 0.41) (* (rem i 31) 2.5) 0.0)))
  (ssadd (entlast) ss)
  (setq i (1+ i)))
(vekwblock "FMT" "MANY" '(0.0 0.0 0.0) ss)
(vekwblock "FMT" "BASED" '(12.25 -7.5 100000.5) (ssadd (entlast)))
(princ)
"""


def run(args, cwd, env=None):
    r = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=dict(os.environ, **(env or {})))
    return r.returncode, r.stdout.decode("latin-1")


def main(vekmar, vektool, drawing):
    vekmar, vektool, drawing = (os.path.abspath(p) for p in (vekmar, vektool, drawing))
    failures = []
    with tempfile.TemporaryDirectory(prefix="format_doc.") as tmp:
        with open(os.path.join(tmp, "write.lsp"), "w") as f:
            f.write(WRITE)
        status, out = run([vekmar, "-e", '(load "write.lsp")', drawing], tmp)
        lib = os.path.join(tmp, "FMT.VEK")
        if status != 0 or not os.path.exists(lib):
            print(out)
            print("FAIL: the console did not write the library")
            return 1

        status, listing = run([sys.executable, reader, "--blocks", lib], tmp)
        if status != 0:
            print("FAIL: reader --blocks: " + listing.strip())
            return 1
        mine = [line.split("\t") for line in listing.splitlines()]

        _, names = run([vektool, "list", lib], tmp)
        if [m[0] for m in mine] != names.splitlines():
            failures.append("names: reader %s, vektool list %s" % ([m[0] for m in mine], names.split()))

        _, dump = run([vektool, "dump", lib], tmp)
        blocks = {int(m.group(1)): (m.group(2), int(m.group(3)))
                  for m in re.finditer(r'^(\d+) block\(9\) "([^"]*)" .* payload=(\d+)', dump, re.M)}
        for name, at, length in mine:
            if blocks.get(int(at)) != (name, int(length)):
                failures.append("%s at %s, length %s: vektool dump has %s" % (name, at, length, blocks.get(int(at))))

        # The block header of every block whose first chunk is stored.
        with open(lib, "rb") as f:
            read = read_library.Library(f.read())
        decoded = 0
        for rec in read_library.listed(read):
            header, _ = read_library.block_header(read, rec)
            if header is None:
                continue
            decoded += 1
            flags, base, xref = header
            line = 'BLOCK "%s" flags %d base (%s) xref "%s"' % (
                rec["name"], flags, " ".join(read_library.number(v) for v in base), xref)
            _, cat = run([vektool, "cat", lib, rec["name"]], tmp, {"VEKTOOL_PASSWORD": "secret"})
            if cat.splitlines()[:1] != [line]:
                failures.append("header: reader %r, vektool cat %r" % (line, cat.splitlines()[:1]))
        if decoded < 5:
            failures.append("only %d block headers decoded" % decoded)

        status, full = run([sys.executable, reader, lib], tmp)
        if status != 0:
            failures.append("reader: " + full.strip().splitlines()[-1])
        # The library must show what it was written to show, or the checks
        # above prove less than they seem to.
        for wanted in ("LAMP [deleted]", "VALVE [replaced]", "password hash", "48000 coded in",
                       "every block under its hash", "every byte accounted for"):
            if wanted not in full:
                failures.append("the reader's output lacks %r" % wanted)

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("reader and vektool agree on %d blocks" % len(mine))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
