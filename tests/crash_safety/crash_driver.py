#!/usr/bin/python3
"""Kills, write failures and concurrent writers against every write path of a
library, checked with the product's own listing and the independent reader.

    crash_driver.py faults PATH   every write system call of one write path in
                                  turn is killed (SIGKILL) or fails (ENOSPC/EIO)
    crash_driver.py random-kill   a long run of block writes killed at random
    crash_driver.py concurrent    four writers and a reader on one library
    crash_driver.py lock-wait     waiting for a lock, giving up, sharing it

The tools come from the environment: VEKMAR, VEKTOOL, VEK_READER (the
independent reader), VEK_DRAWING (the example drawing). After each fault the
product opens the library first (a reader: it must repair an interrupted
write), then the library must hold exactly the state before the command or
the state after it, no journal may be left, and the independent reader must
find every invariant kept (no unreachable tail). Exit status 0 when all held.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

VEKMAR = os.environ["VEKMAR"]
VEKTOOL = os.environ["VEKTOOL"]
READER = os.environ["VEK_READER"]
DRAWING = os.environ["VEK_DRAWING"]
PYTHON = "/usr/bin/python3"

# The system calls by which a command changes files; each is a kill point.
KILL_CALLS = ["write", "pwrite64", "fsync", "fdatasync", "ftruncate", "unlink", "rename", "renameat2", "openat"]
# Failures a full or failing disk gives.
FAIL_CALLS = [("write", "ENOSPC"), ("pwrite64", "ENOSPC"), ("fsync", "EIO"), ("ftruncate", "EIO")]

SETUP = ['(veknewlib "L")', '(vekwblock "L" "LIGHT-POINT")', '(vekwblock "L" "VALVE")',
         '(vekpswd "SECRET")', '(vekwblock "L" "SWITCH")', '(vekpswd)']

# Each write path: the expressions of one command (after its settings).
PATHS = {
    "new-block": ['(vekwblock "L" "LAMP")'],
    "replaced-block": ['(vekwblock "L" "VALVE" "LIGHT-POINT")'],
    "deleted-block": ['(vekdel "L" "VALVE")'],
    "protected-block": ['(vekpswd "SECRET")', '(vekwblock "L" "SOCKET" "SWITCH")'],
    "prototype-coded": ['(vekproto "L" "LIGHT-POINT")', '(vekwblock "L" "TERMINAL")'],
    "new-library": ['(veknewlib "L")'],
}


def vekmar(exprs, cwd, prefix=(), timeout=60, tmpdir=None):
    args = list(prefix) + [VEKMAR]
    for e in exprs:
        args += ["-e", e]
    args.append(DRAWING)
    env = dict(os.environ, VEKMAR_LOCK_TIMEOUT="60")
    if tmpdir:
        env["TMPDIR"] = tmpdir
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=timeout, env=env)


def private_temp(work):
    """A temporary folder of the run's own, to see what a killed process
    leaves there."""
    tmp = work + ".tmp"
    os.mkdir(tmp)
    return tmp


REPAIR_NOTE = "\nLibrary %s was restored to its state before an interrupted write."


def tool(args, cwd):
    r = subprocess.run([VEKTOOL] + args, cwd=cwd, capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, VEKTOOL_PASSWORD="SECRET"))
    # The note of a repair is the only message a listing may carry.
    r.stdout = r.stdout.replace(REPAIR_NOTE % args[1], "")
    r.stderr = r.stderr.replace(REPAIR_NOTE % args[1], "")
    return r


def state(cwd, lib="L.VEK", contents=True):
    """What the library holds as the product reads it: every listing and, with
    contents, every block's decoded contents. Opening it is also what repairs
    it."""
    names = tool(["list", lib], cwd)
    if names.returncode != 0:
        return ("unreadable", names.stdout + names.stderr)
    snapshot = {"BLOCK": names.stdout}
    if not contents:
        return snapshot
    for kind in ("LAYER", "LTYPE", "STYLE"):
        snapshot[kind] = tool(["list", lib, kind], cwd).stdout
    for name in names.stdout.split():
        snapshot["cat " + name] = tool(["cat", lib, name], cwd).stdout
    return snapshot


def reader_ok(cwd, lib="L.VEK"):
    r = subprocess.run([PYTHON, READER, "--facts", os.path.join(cwd, lib)], capture_output=True, text=True,
                       timeout=120)
    return r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]


def no_journal(cwd):
    return not any(n.endswith("-journal") for n in os.listdir(cwd))


def count_calls(exprs, cwd):
    log = os.path.join(cwd, "strace.log")
    vekmar(exprs, cwd, ["strace", "-f", "-qq", "-o", log, "-e", "trace=" + ",".join(KILL_CALLS)])
    counts = {}
    with open(log) as f:
        for line in f:
            parts = line.split(None, 1)
            if len(parts) == 2 and "(" in parts[1]:
                name = parts[1].split("(", 1)[0]
                counts[name] = counts.get(name, 0) + 1
    os.unlink(log)
    return counts


def faults(path_name):
    exprs = PATHS[path_name]
    failures = []
    with tempfile.TemporaryDirectory(prefix="vekcrash") as top:
        base = os.path.join(top, "base")
        os.mkdir(base)
        r = vekmar(SETUP, base)
        assert r.returncode == 0, r.stdout + r.stderr
        before = state(base)
        after_dir = os.path.join(top, "after")
        shutil.copytree(base, after_dir)
        vekmar(exprs, after_dir)
        after = state(after_dir)
        assert before != after, "the command changed nothing: " + str(exprs)
        counts = count_calls(exprs, shutil.copytree(base, os.path.join(top, "count")))

        cases = []
        for call in KILL_CALLS:
            for n in range(1, counts.get(call, 0) + 1):
                cases.append(("kill", call, n, "%s:signal=KILL:when=%d" % (call, n)))
        for call, err in FAIL_CALLS:
            for n in range(1, counts.get(call, 0) + 1):
                cases.append(("fail", call, n, "%s:error=%s:when=%d" % (call, err, n)))
        for i, (what, call, n, inject) in enumerate(cases):
            work = os.path.join(top, "run%d" % i)
            shutil.copytree(base, work)
            tmp = private_temp(work)
            r = vekmar(exprs, work, ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=" + inject],
                       tmpdir=tmp)
            if os.listdir(tmp):
                failures.append("%s %s #%d: left in the temporary folder: %s" % (what, call, n, os.listdir(tmp)))
            shutil.rmtree(tmp)
            got = state(work)
            label = "%s at %s #%d" % (what, call, n)
            if got != before and got != after:
                failures.append("%s: the library holds neither the old nor the new state:\n%s\n%s"
                                % (label, str(got)[:1500], r.stdout[-800:]))
            elif what == "fail" and r.returncode == 0 and "added to L" in r.stdout and got != after:
                failures.append("%s: reported written, but the block is not there" % label)
            if not no_journal(work):
                failures.append("%s: a journal is left after the library was opened" % label)
            ok, text = reader_ok(work)
            if not ok:
                failures.append("%s: the independent reader finds faults:\n%s" % (label, text))
            shutil.rmtree(work)
        print("%s: %d kill and failure points tried (%s)" % (path_name, len(cases),
              ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    return failures


def added_names(text):
    return re.findall(r"STORED (R\d+_\d+)", text)


def random_kill(rounds=20, blocks=60, seed=1917):
    rng = random.Random(seed)
    failures = []
    with tempfile.TemporaryDirectory(prefix="vekkill") as top:
        work = os.path.join(top, "work")
        os.mkdir(work)
        tmp = private_temp(work)
        assert vekmar(['(veknewlib "L")'], work).returncode == 0
        reported = set()
        for k in range(rounds):
            # Names repeat within a round, so that blocks are replaced too.
            loop = ('(progn (setq i 0) (while (< i %d) (setq n (strcat "R%d_" (itoa (rem i 20)))) '
                    '(if (vekwblock "L" (nth (rem i 3) (list "LIGHT-POINT" "VALVE" "LAMP")) n) '
                    '(princ (strcat "\\nSTORED " n))) (setq i (1+ i))) (princ))' % (blocks, k))
            p = subprocess.Popen([VEKMAR, "-e", loop, DRAWING], cwd=work, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, env=dict(os.environ, TMPDIR=tmp))
            time.sleep(rng.uniform(0.005, 0.25))
            p.kill()
            out, _ = p.communicate()
            if os.listdir(tmp):
                failures.append("round %d: left in the temporary folder: %s" % (k, os.listdir(tmp)))
                for name in os.listdir(tmp):
                    os.unlink(os.path.join(tmp, name))
            reported.update(added_names(out))
            # The names are what this test checks; the contents of every
            # block are the fault test's, and cost a process each.
            got = state(work, contents=False)
            if isinstance(got, tuple):
                failures.append("round %d: the library cannot be read: %s" % (k, got[1][:500]))
                break
            present = set(got["BLOCK"].split())
            missing = reported - present
            if missing:
                failures.append("round %d: reported blocks lost: %s" % (k, sorted(missing)))
            ok, text = reader_ok(work)
            if not ok:
                failures.append("round %d: the independent reader finds faults:\n%s" % (k, text))
            if not no_journal(work):
                failures.append("round %d: a journal is left" % k)
        print("random kills: %d rounds, %d blocks reported before the kills" % (rounds, len(reported)))
    return failures


def concurrent(repeats=3, writers=4, blocks=60):
    failures = []
    for rep in range(repeats):
        with tempfile.TemporaryDirectory(prefix="vekconc") as work:
            assert vekmar(SETUP, work).returncode == 0
            before = state(work)
            procs = []
            for w in range(writers):
                loop = ('(progn (setq i 0) (while (< i %d) (vekwblock "L" "LAMP" (strcat "W%d_" (itoa i))) '
                        '(setq i (1+ i))) (princ))' % (blocks, w))
                procs.append(subprocess.Popen([VEKMAR, "-e", loop, DRAWING], cwd=work, stdout=subprocess.PIPE,
                                              stderr=subprocess.STDOUT, text=True,
                                              env=dict(os.environ, VEKMAR_LOCK_TIMEOUT="120")))
            reads = 0
            while any(p.poll() is None for p in procs):
                r = tool(["list", "L.VEK"], work)
                reads += 1
                if r.returncode != 0:
                    failures.append("repeat %d: a reader failed while writers ran: %s" % (rep, r.stderr[:300]))
            outputs = [p.communicate()[0] for p in procs]
            expected = set(before["BLOCK"].split())
            for w in range(writers):
                expected |= {"W%d_%d" % (w, i) for i in range(blocks)}
            got = state(work)
            present = set(got["BLOCK"].split()) if isinstance(got, dict) else set()
            if present != expected:
                failures.append("repeat %d: blocks lost %s, blocks extra %s\n%s" % (
                    rep, sorted(expected - present)[:20], sorted(present - expected)[:20], outputs[0][-500:]))
            for kind in ("LAYER", "LTYPE", "STYLE", "cat LIGHT-POINT", "cat VALVE"):
                if isinstance(got, dict) and got.get(kind) != before.get(kind):
                    failures.append("repeat %d: %s changed" % (rep, kind))
            ok, text = reader_ok(work)
            if not ok:
                failures.append("repeat %d: the independent reader finds faults:\n%s" % (rep, text))
            print("concurrent: repeat %d, %d writers x %d blocks, %d listings while they ran"
                  % (rep, writers, blocks, reads))
    return failures


def lock_wait():
    """A writer waits for a lock held elsewhere, says so once, and gives up
    after VEKMAR_LOCK_TIMEOUT; it goes on once the lock is released; readers
    share a read lock."""
    import fcntl
    import threading
    failures = []
    waiting = "Library L is in use by another process; waiting..."
    with tempfile.TemporaryDirectory(prefix="veklock") as work:
        assert vekmar(SETUP, work).returncode == 0
        before = state(work)
        lib = os.path.join(work, "L.VEK")
        env = dict(os.environ, VEKMAR_LOCK_TIMEOUT="0.3")
        with open(lib, "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            r = subprocess.run([VEKMAR, "-e", '(vekwblock "L" "LAMP")', DRAWING], cwd=work, capture_output=True,
                               text=True, timeout=60, env=env)
            if r.stdout.count(waiting) != 1 or "gave up after 0.3 s" not in r.stdout:
                failures.append("a locked library: no single waiting message and no time-out:\n" + r.stdout)
            fcntl.lockf(held, fcntl.LOCK_UN)
        if state(work) != before:
            failures.append("a writer that gave up changed the library")

        with open(lib, "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            threading.Timer(0.4, lambda: fcntl.lockf(held, fcntl.LOCK_UN)).start()
            r = subprocess.run([VEKMAR, "-e", '(vekwblock "L" "LAMP")', DRAWING], cwd=work, capture_output=True,
                               text=True, timeout=60, env=dict(os.environ, VEKMAR_LOCK_TIMEOUT="20"))
            if r.stdout.count(waiting) != 1 or "LAMP added to L." not in r.stdout:
                failures.append("a writer did not go on once the lock was free:\n" + r.stdout)

        with open(lib, "rb") as held:
            fcntl.lockf(held, fcntl.LOCK_SH)
            r = tool(["list", "L.VEK"], work)
            if r.returncode != 0 or "waiting" in r.stdout + r.stderr or "LAMP" not in r.stdout:
                failures.append("a reader waited for another reader:\n" + r.stdout + r.stderr)
            r = subprocess.run([VEKMAR, "-e", '(vekdel "L" "LAMP")', DRAWING], cwd=work, capture_output=True,
                               text=True, timeout=60, env=env)
            if waiting not in r.stdout:
                failures.append("a writer did not wait for a reader:\n" + r.stdout)
    print("lock waits: %d faults" % len(failures))
    return failures


def main(argv):
    if argv[1] == "faults":
        failures = faults(argv[2])
    elif argv[1] == "random-kill":
        failures = random_kill()
    elif argv[1] == "concurrent":
        failures = concurrent()
    elif argv[1] == "lock-wait":
        failures = lock_wait()
    else:
        print(__doc__)
        return 2
    for f in failures[:20]:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
