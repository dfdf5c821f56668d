# Sends drawings through a library and back with the console, then compares
# them with their originals (compare_corpus.py).
#   run_corpus.py VEKMAR OUTDIR STEP SOURCE...
# SOURCE is a DXF file or a folder searched for them; of the sorted list every
# STEPth drawing is taken. Each runs in a console of its own with the drawing
# open (roundtrip.lsp); the library stores reals as 8-byte reals (REALLEN 8).
# Exit status 1 when a difference class is not a known one.
import concurrent.futures, os, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import compare_corpus  # noqa: E402


def drawings(sources):
    out = []
    for s in sources:
        if os.path.isdir(s):
            for root, _, files in os.walk(s):
                out += [os.path.join(root, f) for f in files if f.lower().endswith('.dxf')]
        else:
            out.append(s)
    return sorted(out)


def lisp_text(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def roundtrip(vekmar, outdir, index, original):
    lib = os.path.join(outdir, 'L%d' % index)
    written = os.path.join(outdir, 'D%d.dxf' % index)
    call = '(corpus-roundtrip %s %s %s %s)' % (lisp_text(str(index)), lisp_text(original), lisp_text(lib),
                                               lisp_text(written))
    args = [vekmar, original, '-e', '(setvar "CMDECHO" 1)', '-e', '(vekset 0 -1 3 8 225)',
            '-e', '(load %s)' % lisp_text(os.path.join(here, 'roundtrip.lsp')), '-e', call]
    try:
        r = subprocess.run(args, cwd=outdir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        text = r.stdout.decode('utf8', errors='replace')
    except subprocess.TimeoutExpired:
        text = 'TIMEOUT'
    return written, text


def main():
    vekmar, outdir, step = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    files = drawings([os.path.abspath(s) for s in sys.argv[4:]])[::step]
    os.makedirs(outdir, exist_ok=True)
    workers = max(1, min(4, len(os.sched_getaffinity(0))))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda p: roundtrip(vekmar, outdir, *p), enumerate(files)))
    listing = os.path.join(outdir, 'drawings.txt')
    log = os.path.join(outdir, 'console.log')
    with open(listing, 'w', encoding='utf8') as l, open(log, 'w', encoding='utf8') as g:
        for i, (original, (written, text)) in enumerate(zip(files, results)):
            l.write('%d\t%s\t%s\n' % (i, original, written))
            g.write(text)
    sys.argv = [sys.argv[0], listing, log]
    compare_corpus.main()


if __name__ == '__main__':
    main()
