# Compares two DXF files object by object (raw groups by handle, and ezdxf's
# view of every entity and table entry) and audits the second:
# dxf_compare.py ORIGINAL.dxf WRITTEN.dxf. Exit status 1 on any difference.
import sys, math, ezdxf
HANDLE_CODES = set([5, 105, 480, 481]) | set(range(320, 370)) | set(range(390, 400)) | {1005}
def tags(path):
    head = open(path, 'rb').read(400)
    legacy = any(v in head for v in (b'AC1009', b'AC1015', b'AC1018'))
    raw = open(path, 'rb').read().decode('cp1252' if legacy else 'utf8', errors='replace')
    lines = raw.split('\n')
    lines = [l.rstrip('\r') for l in lines]
    out = []
    for i in range(0, len(lines) - 1, 2):
        out.append((int(lines[i]), lines[i + 1]))
    return out
def objects(path):
    t = tags(path); objs = {}; section = None; cur = None; n = 0
    for code, value in t:
        if code == 0:
            cur = None
            if value in ('SECTION', 'ENDSEC', 'EOF', 'TABLE', 'ENDTAB'):
                section = None if value != 'SECTION' else 'pending'
                continue
            if section in ('TABLES', 'BLOCKS', 'ENTITIES', 'OBJECTS'):
                cur = [(code, value)]; n += 1
                objs.setdefault(section, []).append(cur)
            continue
        if section == 'pending' and code == 2:
            section = value; continue
        if cur is not None: cur.append((code, value))
    res = {}
    for sec, lst in objs.items():
        for o in lst:
            h = [v for c, v in o if c in (5, 105)]
            key = (sec, o[0][1], h[0].upper() if h else None)
            res[key] = o
    return res
def same(c, a, b):
    if c in HANDLE_CODES:
        try: return int(a, 16) == int(b, 16)
        except ValueError: return a.strip() == b.strip()
    try:
        fa, fb = float(a), float(b)
        if fa == fb or math.isclose(fa, fb, rel_tol=1e-12, abs_tol=1e-12): return True
        return False
    except ValueError:
        return a == b
A, B = sys.argv[1], sys.argv[2]
oa, ob = objects(A), objects(B)
bad = 0
for k, ta in oa.items():
    if k[2] is None: continue
    tb = ob.get(k)
    if tb is None:
        print('MISSING', k); bad += 1; continue
    # An owner the original did not name is what the host adds.
    if not any(c == 330 for c, v in ta[:3]) and len(tb) > 2 and tb[2][0] == 330:
        tb = tb[:2] + tb[3:]
    if len(ta) != len(tb) or not all(ca == cb and same(ca, va, vb) for (ca, va), (cb, vb) in zip(ta, tb)):
        print('DIFF', k); print('  A', ta); print('  B', tb); bad += 1
da = ezdxf.readfile(A); db = ezdxf.readfile(B)
rawhandles = set(int(k[2], 16) for k in oa if k[2])
for e in da.entitydb.values():
    if e.dxf.handle is None or int(e.dxf.handle, 16) not in rawhandles: continue
    f = db.entitydb.get(e.dxf.handle)
    if f is None or f.dxftype() != e.dxftype():
        print('EZDXF MISSING', e.dxftype(), e.dxf.handle); bad += 1; continue
    xa, xb = e.dxf.all_existing_dxf_attribs(), f.dxf.all_existing_dxf_attribs()
    if da.dxfversion == 'AC1009':
        xa.pop('owner', None); xb.pop('owner', None)
    if xa != xb:
        print('EZDXF DIFF', e.dxftype(), e.dxf.handle, e.dxf.all_existing_dxf_attribs(), f.dxf.all_existing_dxf_attribs()); bad += 1
a = db.audit()
for err in a.errors: print('AUDIT', err.code, err.message); bad += 1
print('OBJECTS', len(oa), 'BAD', bad)
sys.exit(1 if bad else 0)
