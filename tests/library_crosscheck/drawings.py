#!/usr/bin/python3
"""Drawings for the library cross-check, and what a library written from
them must hold, worked out from the drawing alone.

    drawings.py make DIR             writes the test drawings into DIR
    drawings.py needs DXF BLOCK      the records BLOCK depends on, "TYPE NAME" a line
    drawings.py tables DXF           layer, linetype and style entries as stored
    drawings.py compare DXF CATFILE REALLEN QUANT
                                     checks a decoded listing of blocks against
                                     the drawing's definitions; QUANT -1 = none

Needs ezdxf (Debian's python3-ezdxf).
"""
import math
import random
import re
import sys

import ezdxf

CONTINUOUS = ("CONTINUOUS", "BYBLOCK", "BYLAYER")
TEXT_TYPES = ("TEXT", "ATTDEF", "ATTRIB", "MTEXT")


def name_hash(name):
    h = 0xACAD
    for b in name.encode("latin-1"):
        v = b | 0xFF00 if b >= 0x80 else b
        h ^= v
        h = ((h << 1) | (h >> 15)) & 0xFFFF
    return h


def same_hash_pair():
    """Two short block names with the same name hash."""
    seen = {}
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for a in letters:
        for b in letters:
            for c in letters:
                n = "H" + a + b + c
                h = name_hash(n)
                if h in seen:
                    return seen[h], n
                seen[h] = n
    raise RuntimeError("no pair")


def make_nested(path):
    """Three levels of nesting, layers on linetypes, a text style,
    attribute definitions, extended data and a large block."""
    doc = ezdxf.new("R2000", setup=["linetypes"])
    doc.layers.add("WALL", color=3, linetype="DASHED")
    doc.layers.add("DOOR", color=4, linetype="CENTER")
    doc.layers.add("NOTE", color=1)
    doc.layers.add("FROZEN", color=6).freeze()
    doc.layers.add("OFFLAYER", color=2).off()
    doc.styles.add_shx("ltypeshp.shx")
    doc.styles.add("NOTES", font="simplex.shx").dxf.width = 0.75
    doc.appids.add("ACME")

    inner = doc.blocks.new("INNER")
    inner.add_circle((0, 0), 1.25, dxfattribs={"layer": "DOOR"})
    inner.add_line((0, 0), (0.1, 0.3), dxfattribs={"linetype": "DASHDOT"})
    mid = doc.blocks.new("MIDDLE")
    mid.add_blockref("INNER", (2, 0))
    mid.add_text("M", dxfattribs={"style": "NOTES", "height": 0.5, "layer": "NOTE"})
    mid.add_line((0, 0), (3, 0), dxfattribs={"layer": "FROZEN"})
    mid.add_shape("TRACK1", (1, 1), 0.5, dxfattribs={"layer": "OFFLAYER"})
    outer = doc.blocks.new("OUTER", base_point=(1, 2))
    outer.add_blockref("MIDDLE", (0, 0))
    outer.add_blockref("INNER", (5, 5), dxfattribs={"xscale": 2.0, "rotation": 30})
    outer.add_lwpolyline([(0, 0), (10, 0), (10, 5)], dxfattribs={"layer": "WALL"})
    outer.add_attdef("TAG", (0, -2), dxfattribs={"height": 1.0, "style": "NOTES", "prompt": "Tag"})
    xd = outer.add_line((0.1, 0.2), (7.3, 1.7))
    xd.set_xdata("ACME", [(1000, "part"), (1040, 2.5)])

    # No dependencies at all: only layer 0 and the standard style.
    solo = doc.blocks.new("SOLO")
    solo.add_line((0, 0), (1, 1))
    solo.add_text("S", dxfattribs={"height": 0.3})
    # Two blocks that need exactly the same records share one dependency record.
    for n in ("TWIN1", "TWIN2"):
        b = doc.blocks.new(n)
        b.add_circle((0, 0), 2, dxfattribs={"layer": "NOTE"})
        b.add_blockref("INNER", (0, 0))
    # Two names of one hash hang on each other's sameHashLink.
    for n in same_hash_pair():
        b = doc.blocks.new(n)
        b.add_point((1, 2), dxfattribs={"layer": "NOTE"})
    # Big enough for several compressed chunks.
    rng = random.Random(7)
    big = doc.blocks.new("BIG")
    for i in range(5000):
        big.add_line((rng.randint(0, 999) / 8, i * 0.5), (rng.random() * 100, rng.randint(-50, 50)),
                     dxfattribs={"layer": "WALL" if i % 3 else "NOTE"})
    for i in range(200):
        big.add_polyline2d([(i, 0), (i + 1, 1), (i + 2, 0.5)])
    doc.saveas(path)


def make_small(path):
    """A few blocks for the settings matrix."""
    doc = ezdxf.new("R2000", setup=["linetypes"])
    doc.layers.add("PIPE", color=5, linetype="DOT")
    doc.styles.add("LABEL", font="romans.shx")
    leaf = doc.blocks.new("LEAF")
    leaf.add_circle((0.3, 0.7), 1.1, dxfattribs={"layer": "PIPE"})
    leaf.add_arc((1.5, -2.25), 3.3, 10, 200)
    node = doc.blocks.new("NODE")
    node.add_blockref("LEAF", (4.1, 0.2))
    node.add_text("N1", dxfattribs={"insert": (0.123, 9.87), "style": "LABEL", "height": 0.35})
    node.add_line((-1.0 / 3.0, 2.0 / 3.0), (math.pi, math.e))
    doc.saveas(path)


HIGH_BYTE_NAMES = ["A", "CAF\u00c9", "\u00c9TAGE", "Z", "M\u00dcLLER", "\u00c0\u00c9\u00ce"]


def make_high_bytes(path):
    """Block names with bytes above 0x7F, which hash as negative characters."""
    doc = ezdxf.new("R2000")
    for n in HIGH_BYTE_NAMES:
        doc.blocks.new(n).add_line((0, 0), (1, 1))
    doc.saveas(path)


def block_entities(doc, name):
    """The entity lists the host hands over for a block, in order."""
    out = []
    for e in doc.blocks.get(name):
        out.append(e)
        if e.dxftype() == "POLYLINE":
            out.extend(e.vertices)
            out.append(e.seqend)
        elif e.dxftype() == "INSERT" and e.attribs:
            out.extend(e.attribs)
            out.append(e.seqend)
    return out


def needs(doc, head):
    """The records a block depends on, by the dependency rules: nested blocks,
    layers other than 0, linetypes other than the continuous ones (also those
    of the layers taken), text styles other than STANDARD of text entities,
    applications of extended data."""
    found = []
    todo = [head.upper()]
    done = set()

    def ensure(t, n):
        if (t, n.upper()) not in found and not (t == 9 and n.upper() == head.upper()):
            found.append((t, n.upper()))
            if t == 9:
                todo.append(n.upper())
            if t == 5:
                layer = doc.layers.get(n)
                lt = layer.dxf.linetype if layer is not None else "Continuous"
                if lt.upper() not in CONTINUOUS:
                    ensure(4, lt)

    while todo:
        b = todo.pop(0)
        if b in done:
            continue
        done.add(b)
        for e in block_entities(doc, b):
            t = e.dxftype()
            layer = e.dxf.get("layer", "0")
            if layer.upper() != "0":
                ensure(5, layer)
            lt = e.dxf.get("linetype", None)
            if lt is not None and lt.upper() not in CONTINUOUS:
                ensure(4, lt)
            if t in TEXT_TYPES:
                st = e.dxf.get("style", "Standard")
                if st.upper() != "STANDARD":
                    ensure(6, st)
            if t in ("INSERT", "DIMENSION"):
                ensure(9, e.dxf.name)
            if t == "SHAPE":
                # A shape names no file: every shape file of the drawing goes along.
                for st in doc.styles:
                    if st.dxf.flags & 1:
                        ensure(6, "*" + st.dxf.font)
            if e.xdata:
                for app in e.xdata.data:
                    ensure(20, app)
    return found


NUMBER = r"-?(?:\d+\.?\d*(?:[eE][-+]?\d+)?|inf|nan)"


def parse_cat(textout):
    """Blocks of a decoded listing, in order: (name, [(type, {code: values})])."""
    blocks = []
    current = None
    for line in textout.splitlines():
        m = re.match(r'BLOCK "([^"]*)"', line)
        if m:
            current = []
            blocks.append((m.group(1), current))
            continue
        if line.startswith("((0 . ") and current is not None:
            groups = {}
            etype = re.match(r'\(\(0 \. "([^"]*)"\)', line).group(1)
            for code, values in re.findall(r"\((-?\d+) ((?:" + NUMBER + r" ?)+)\)", line):
                groups.setdefault(int(code), [float(v) for v in values.split()])
            for code, value in re.findall(r"\((-?\d+) \. (" + NUMBER + r")\)", line):
                groups.setdefault(int(code), [float(value)])
            current.append((etype, groups))
        elif not line.startswith("((") and not line.startswith("BLOCK"):
            current = None
    return blocks


def compare(dxf, catfile, reallen, quant):
    doc = ezdxf.readfile(dxf)
    with open(catfile, encoding="latin-1") as f:
        decoded = parse_cat(f.read())
    problems = []
    for name, entities in decoded:
        if doc.blocks.get(name) is None:
            problems.append("%s: not a block of the drawing" % name)
            continue
        want = block_entities(doc, name)
        got_types = [t for t, _ in entities]
        want_types = [e.dxftype() for e in want] + ["ENDBLK"]
        if got_types != want_types:
            problems.append("%s: entities %s, drawing has %s" % (name, got_types, want_types))
            continue
        for i, (e, (_, groups)) in enumerate(zip(want, entities)):
            for code, attr in ((10, "start" if e.dxftype() == "LINE" else "insert"), (10, "center"),
                               (11, "end"), (40, "radius")):
                if not e.dxf.hasattr(attr) or code not in groups:
                    continue
                v = e.dxf.get(attr)
                want_v = list(v) if hasattr(v, "__iter__") else [v]
                got_v = groups[code]
                for w, g in zip(want_v, got_v):
                    if quant >= 0 and code in (10, 11):
                        tol = 0.5 / (1 << quant) + 1e-9
                    elif reallen == 8:
                        tol = 1e-12 * max(1.0, abs(w))
                    else:
                        tol = 1e-6 * max(1.0, abs(w))
                    if abs(w - g) > tol:
                        problems.append("%s entity %d (%s) group %d: %r, drawing %r"
                                        % (name, i, e.dxftype(), code, got_v, want_v))
                        break
    for p in problems:
        print(p)
    return 1 if problems else 0


def tables(doc):
    """The table entries as a library stores them."""
    out = []
    for la in doc.layers:
        if la.dxf.name != "0":
            out.append("layer %s %d %d %s" % (la.dxf.name.upper(), la.dxf.color & 0xFFFF, la.dxf.flags & 0xFF,
                                              la.dxf.linetype))
    for lt in doc.linetypes:
        pattern = lt.pattern_tags.tags if lt.pattern_tags else []
        out.append("linetype %s %d" % (lt.dxf.name.upper(), sum(1 for t in pattern if t.code == 49)))
    for st in doc.styles:
        if st.dxf.flags & 1:
            out.append("style *%s %s" % (st.dxf.font.upper(), st.dxf.font.upper()))
        else:
            out.append("style %s %s" % (st.dxf.name.upper(), st.dxf.font or "-"))
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make_nested(argv[2] + "/nested.dxf")
        make_small(argv[2] + "/small.dxf")
        make_high_bytes(argv[2] + "/high.dxf")
        print(" ".join(same_hash_pair()))
        return 0
    if len(argv) == 4 and argv[1] == "needs":
        doc = ezdxf.readfile(argv[2])
        for t, n in needs(doc, argv[3]):
            print(t, n)
        return 0
    if len(argv) == 3 and argv[1] == "tables":
        for line in tables(ezdxf.readfile(argv[2])):
            print(line)
        return 0
    if len(argv) == 6 and argv[1] == "compare":
        return compare(argv[2], argv[3], int(argv[4]), int(argv[5]))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
