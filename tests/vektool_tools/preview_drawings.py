#!/usr/bin/python3
"""Drawings for the preview tests, and the check of previews against
ezdxf's own view of the same blocks.

    preview_drawings.py make DIR          writes shapes.dxf into DIR, prints its block names
    preview_drawings.py compare DXF SVG_DIR NAME...
                                          for each block NAME: SVG_DIR/NAME.svg parses as XML,
                                          lists nothing it could not draw, and its data-extents
                                          match ezdxf's bounding box of the block within 1 %

Needs ezdxf (Debian's python3-ezdxf).
"""
import math
import sys
import xml.etree.ElementTree as ET

import ezdxf
from ezdxf import bbox


def make(folder):
    doc = ezdxf.new("R2000", setup=["linetypes"])
    doc.layers.add("RED", color=1, linetype="DASHED")
    doc.layers.add("GREEN", color=3)
    doc.layers.add("HIDDEN", color=5).off()
    doc.layers.add("ICE", color=4).freeze()
    blocks = {}

    def block(name):
        blocks[name] = doc.blocks.new(name)
        return blocks[name]

    block("LINES").add_line((0, 0), (40, 10), dxfattribs={"layer": "RED"})
    blocks["LINES"].add_line((5, -5), (10, 30), dxfattribs={"color": 2})
    b = block("POINTS")
    for p in [(0, 0), (12, 3), (-4, 8)]:
        b.add_point(p)
    b = block("CIRCLES")
    b.add_circle((0, 0), 10)
    b.add_circle((25, 5), 4, dxfattribs={"extrusion": (0, 0, -1)})
    b = block("ARCS")
    b.add_arc((0, 0), 10, 30, 200)
    b.add_arc((20, 0), 5, 300, 60)
    b = block("ELLIPSES")
    b.add_ellipse((0, 0), major_axis=(20, 10), ratio=0.4)
    b.add_ellipse((40, 0), major_axis=(0, 12), ratio=0.5, start_param=0.3, end_param=2.5)
    b = block("LWPOLY")
    b.add_lwpolyline([(0, 0, 0, 0, 0.5), (20, 0, 0, 0, 0), (20, 15, 0, 0, -1), (0, 15)], format="xyseb",
                     close=True)
    b.add_lwpolyline([(30, 0), (50, 0), (50, 10)], dxfattribs={"const_width": 2.0})
    b = block("POLY2D")
    p = b.add_polyline2d([(0, 0), (10, 0), (10, 10)], close=True)
    p.vertices[1].dxf.bulge = 1.0
    p2 = b.add_polyline2d([(20, 0), (30, 5), (40, 0)])
    for v in p2.vertices:
        v.dxf.start_width = 1.0
        v.dxf.end_width = 2.0
    b.add_polyline3d([(0, 20, 0), (10, 25, 5), (20, 20, 10)])
    b = block("SPLINES")
    b.add_open_spline([(0, 0), (10, 20), (20, -10), (30, 10), (40, 0)])
    b.add_spline(fit_points=[(0, 30), (10, 40), (20, 35), (30, 45)])
    b = block("FILLS")
    b.add_solid([(0, 0), (10, 0), (0, 10), (10, 10)])
    b.add_trace([(15, 0), (25, 0), (15, 5), (25, 5)])
    b.add_3dface([(30, 0, 0), (40, 0, 0), (40, 10, 5), (30, 10, 5)])
    b = block("HATCHES")
    h = b.add_hatch(color=2)
    h.paths.add_polyline_path([(0, 0), (20, 0), (20, 10), (0, 10)], is_closed=True)
    h2 = b.add_hatch(color=3)
    h2.set_pattern_fill("ANSI31", scale=0.5)
    ep = h2.paths.add_edge_path()
    ep.add_line((30, 0), (50, 0))
    ep.add_arc((40, 0), 10, 0, 180, ccw=True)
    b = block("TEXTS")
    b.add_text("PLAIN", dxfattribs={"height": 2.5, "insert": (0, 0)})
    b.add_text("TURNED", dxfattribs={"height": 2.0, "rotation": 30, "insert": (0, 10)})
    t = b.add_text("CENTRE", dxfattribs={"height": 3.0})
    t.set_placement((20, -8), align=ezdxf.enums.TextEntityAlignment.MIDDLE_CENTER)
    b.add_mtext("LINE ONE\\PLINE TWO", dxfattribs={"char_height": 2.0, "insert": (0, 30)})
    b.add_mtext("WRAPPED AT ITS WIDTH", dxfattribs={"char_height": 1.5, "width": 12, "insert": (40, 28),
                                                    "attachment_point": 7})
    b.add_attdef("TAG", (0, -20), dxfattribs={"height": 2.0})
    block("BYBLK").add_line((0, 0), (10, 0), dxfattribs={"color": 0, "linetype": "BYBLOCK"})
    b = block("NESTED")
    b.add_blockref("CIRCLES", (0, 0), dxfattribs={"xscale": 0.5, "yscale": 2.0, "rotation": 45, "layer": "GREEN"})
    b.add_blockref("BYBLK", (0, 60), dxfattribs={"color": 5, "linetype": "DASHED", "xscale": 4})
    arr = b.add_blockref("LINES", (60, 0), dxfattribs={"layer": "GREEN", "color": 0})
    arr.dxf.column_count = 3
    arr.dxf.row_count = 2
    arr.dxf.column_spacing = 50
    arr.dxf.row_spacing = 40
    ref = b.add_blockref("TEXTS", (0, -80))
    ref.add_attrib("TAG", "VALUE", (0, -100), dxfattribs={"height": 2.0})
    b.add_line((0, 0), (500, 500), dxfattribs={"layer": "HIDDEN"})
    b.add_line((0, 0), (-500, -500), dxfattribs={"layer": "ICE"})
    b = block("DIMS")
    b.add_line((0, 0), (30, 0))
    dim = b.add_linear_dim(base=(0, 10), p1=(0, 0), p2=(30, 0), dimstyle="EZDXF")
    dim.render()
    b = block("ENDLESS")  # nothing a picture can hold
    b.add_line((0, 0), (10, 10))
    b.add_xline((0, 0), (1, 1))
    b.add_ray((0, 0), (1, 0))
    doc.saveas(folder + "/shapes.dxf")
    print(" ".join(blocks))


def compare(dxf, svg_dir, names):
    doc = ezdxf.readfile(dxf)
    bad = 0
    for name in names:
        try:
            root = ET.parse("%s/%s.svg" % (svg_dir, name)).getroot()
        except ET.ParseError as e:
            print("bad %s: not XML: %s" % (name, e))
            bad += 1
            continue
        got = [float(v) for v in root.get("data-extents").split()]
        undrawn = root.get("data-undrawn")
        # Off and frozen layers are left out of a preview.
        hidden = {l.dxf.name.upper() for l in doc.layers if l.is_off() or l.is_frozen()}
        box = bbox.extents(e for e in doc.blocks[name] if e.dxf.get("layer", "0").upper() not in hidden)
        want = [box.extmin.x, box.extmin.y, box.extmax.x, box.extmax.y]
        size = max(want[2] - want[0], want[3] - want[1], 1e-9)
        off = max(abs(a - b) for a, b in zip(got, want)) / size
        if off > 0.01 or undrawn:
            print("bad %s: extents %s, ezdxf %s (%.2f %%), undrawn %r" % (name, got, want, off * 100, undrawn))
            bad += 1
        else:
            print("ok %s: %.3f %%" % (name, off * 100))
    return 1 if bad else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "make":
        make(argv[2])
        return 0
    if len(argv) >= 4 and argv[1] == "compare":
        return compare(argv[2], argv[3], argv[4:])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
