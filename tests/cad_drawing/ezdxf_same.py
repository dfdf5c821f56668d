# Compares what ezdxf reads from two files of one drawing, entity by entity
# (matched by handle): every attribute of the first must be read from the
# second with the same value. For a file written in another release than it
# was read: ezdxf_same.py ORIGINAL.dxf WRITTEN.dxf. Prints "SAME" or the
# differences, exit status 1 on any.
import sys, ezdxf
from ezdxf.math import Vec3
a, b = ezdxf.readfile(sys.argv[1]), ezdxf.readfile(sys.argv[2])
bad = 0
# Only the objects of the file itself: ezdxf makes others of its own when it
# reads an old release, with handles of its choosing.
raw = [l.strip() for l in open(sys.argv[1], 'rb').read().decode('cp1252', errors='replace').split('\n')]
start = next((i + 1 for i, l in enumerate(raw) if l in ('CLASSES', 'TABLES', 'BLOCKS', 'ENTITIES')), len(raw))
rawhandles = set(raw[i + 1].upper() for i in range(start, len(raw) - 1, 2) if raw[i] in ('5', '105'))
def equal(x, y):
    if isinstance(x, (Vec3, tuple)) and isinstance(y, (Vec3, tuple)):
        return Vec3(x).isclose(Vec3(y), abs_tol=1e-9)
    if isinstance(x, float) or isinstance(y, float):
        try: return abs(x - y) <= 1e-9 * max(1.0, abs(x))
        except TypeError: return False
    return x == y
for e in a.entitydb.values():
    if not e.dxf.handle or e.dxf.handle.upper() not in rawhandles:
        continue
    f = b.entitydb.get(e.dxf.handle)
    if f is None or f.dxftype() != e.dxftype():
        print('MISSING', e.dxftype(), e.dxf.handle); bad += 1; continue
    xb = f.dxf.all_existing_dxf_attribs()
    for name, value in e.dxf.all_existing_dxf_attribs().items():
        # References an old release cannot state are ezdxf's own.
        if name in ('owner', 'handle') or (a.dxfversion == 'AC1009' and name.endswith('_handle')):
            continue
        if name not in xb or not equal(value, xb[name]):
            print('DIFF', e.dxftype(), e.dxf.handle, name, repr(value), repr(xb.get(name))); bad += 1
print('SAME' if not bad else 'DIFFERENT %d' % bad)
sys.exit(1 if bad else 0)
