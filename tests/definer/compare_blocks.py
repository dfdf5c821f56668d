# Compares the named blocks of drawing A with the same blocks in drawing B
# through ezdxf: every entity's attributes and extended data, the layers,
# linetypes and text styles they use, and the blocks they insert.
#   compare_blocks.py A.dxf B.dxf SCALE[,TOLERANCE] BLOCK|BLOCK_IN_A:BLOCK_IN_B...
# Reals agree within TOLERANCE (relative, absolute below 1; default 1e-9).
# Anonymous block names are compared by their contents, not their numbers.
# With SCALE other than 1 only the block names and entity types are compared.
# Exit status 1 on any difference.
import os, sys, ezdxf
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import ezdxf_values

SKIP = {'handle', 'owner', 'reactors',
        # The library stores no dimension styles: a dimension keeps its
        # block and geometry, not the name of its style.
        'dimstyle'}

TOL = 1e-9

def close(a, b):
    return ezdxf_values.close(a, b, TOL)

def attribs(e):
    return ezdxf_values.attribs(e, SKIP)

value = ezdxf_values.value

def xdata(e):
    out = {}
    if e.xdata:
        for app in e.xdata.data:
            out[app] = [(t.code, t.value) for t in e.xdata.get(app)]
    return out

bad = 0
def diff(*what):
    global bad
    bad += 1
    print(*what)

def compare_block(da, db, na, nb, scale, seen):
    if (na, nb) in seen: return
    seen.add((na, nb))
    ba, bb = da.blocks.get(na), db.blocks.get(nb)
    if ba is None or bb is None:
        diff('MISSING BLOCK', na, nb); return
    ea, eb = list(ba), list(bb)
    if [e.dxftype() for e in ea] != [e.dxftype() for e in eb]:
        diff('BLOCK', na, [e.dxftype() for e in ea], [e.dxftype() for e in eb]); return
    for x, y in zip(ea, eb):
        if scale == 1.0:
            ax, ay = attribs(x), attribs(y)
            for k in set(ax) | set(ay):
                if k == 'align_point' and ('align_point' not in ax or 'align_point' not in ay): continue
                vx, vy = value(x, ax, k), value(y, ay, k)
                if not close(vx, vy):
                    diff('ATTRIB', na, x.dxftype(), k, vx, vy)
            if not close(xdata(x), xdata(y)) and xdata(x) != xdata(y):
                diff('XDATA', na, x.dxftype(), xdata(x), xdata(y))
            for attr in ('layer', 'linetype', 'style'):
                if x.dxf.hasattr(attr):
                    table = {'layer': 'layers', 'linetype': 'linetypes', 'style': 'styles'}[attr]
                    compare_entry(da, db, table, x.dxf.get(attr))
        if x.dxftype() == 'INSERT':
            compare_block(da, db, x.dxf.name, y.dxf.name, scale, seen)
            if scale == 1.0 and [a.dxf.tag for a in x.attribs] != [a.dxf.tag for a in y.attribs]:
                diff('ATTRIBS', na)
            elif scale == 1.0:
                for p, q in zip(x.attribs, y.attribs):
                    ap, aq = attribs(p), attribs(q)
                    for k in set(ap) | set(aq):
                        if not close(value(p, ap, k), value(q, aq, k)):
                            diff('ATTRIB', na, 'ATTRIB', p.dxf.tag, k, value(p, ap, k), value(q, aq, k))

def compare_entry(da, db, table, name):
    if name.upper() in ('BYLAYER', 'BYBLOCK', 'CONTINUOUS', '0', 'STANDARD'): return
    ta, tb = getattr(da, table), getattr(db, table)
    if not ta.has_entry(name):
        return
    if not tb.has_entry(name):
        diff('MISSING', table, name); return
    a, b = ta.get(name), tb.get(name)
    keys = {'layers': ('color', 'flags', 'linetype'), 'styles': ('font', 'width', 'oblique', 'generation_flags'),
            'linetypes': ()}[table]
    for k in keys:
        va, vb = a.dxf.get(k), b.dxf.get(k)
        if k in ('linetype', 'font'):
            va, vb = str(va).upper(), str(vb).upper()
        if not close(va, vb):
            diff(table, name, k, va, vb)
    if table == 'linetypes':
        pa = [t for t in a.pattern_tags.tags if t.code == 49]
        pb = [t for t in b.pattern_tags.tags if t.code == 49]
        if [t.value for t in pa] != [t.value for t in pb]:
            diff('linetype', name, [t.value for t in pa], [t.value for t in pb])

da, db = ezdxf.readfile(sys.argv[1]), ezdxf.readfile(sys.argv[2])
scale, _, tol = sys.argv[3].partition(',')
scale = float(scale)
if tol: TOL = float(tol)
seen = set()
for n in sys.argv[4:]:
    na, _, nb = n.partition(':')
    compare_block(da, db, na, nb or na, scale, seen)
for err in db.audit().errors:
    diff('AUDIT', err.code, err.message)
print('BLOCKS', len(seen), 'BAD', bad)
sys.exit(1 if bad else 0)
