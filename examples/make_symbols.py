#!/usr/bin/python3
"""Writes examples/symbols.dxf: a small sheet of trade symbols.

Electrical and plumbing symbols as blocks (some nested, some with
attributes) on layers with their own colours and linetypes, a text style,
and a few placed symbols with extended data. Run with Debian's python3-ezdxf:
    /usr/bin/python3 examples/make_symbols.py [OUT.dxf]
"""
import os
import sys

import ezdxf

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "symbols.dxf")
doc = ezdxf.new("R2000", setup=["linetypes"])
doc.header["$INSUNITS"] = 4  # millimetres
msp = doc.modelspace()

doc.layers.add("E-POWER", color=1, linetype="Continuous")
doc.layers.add("E-LIGHT", color=2, linetype="DASHED")
doc.layers.add("P-WATER", color=5, linetype="CENTER")
doc.layers.add("A-TEXT", color=7)
doc.layers.add("A-FRAME", color=8, linetype="PHANTOM")
doc.styles.add("SYMTEXT", font="romans.shx").dxf.width = 0.8
doc.appids.add("VEKMAR")

# Terminal dot, used inside the other symbols.
dot = doc.blocks.new("TERMINAL", base_point=(0, 0))
dot.add_circle((0, 0), 0.6, dxfattribs={"layer": "0"})
dot.add_line((-0.6, 0), (0.6, 0))

# Socket outlet: half circle, two terminals, circuit attribute.
sock = doc.blocks.new("SOCKET", base_point=(0, 0))
sock.add_arc((0, 0), 5, 0, 180, dxfattribs={"layer": "0"})
sock.add_line((-5, 0), (5, 0))
sock.add_blockref("TERMINAL", (-2.5, 2))
sock.add_blockref("TERMINAL", (2.5, 2))
sock.add_attdef("CIRCUIT", (0, -4), dxfattribs={"height": 2.0, "style": "SYMTEXT", "prompt": "Circuit number"})

# Switch: circle and lever (a polyline).
sw = doc.blocks.new("SWITCH", base_point=(0, 0))
sw.add_circle((0, 0), 2.5)
sw.add_lwpolyline([(1.8, 1.8), (6, 6), (7.5, 4.5)])
sw.add_blockref("TERMINAL", (0, 0))
sw.add_attdef("GANG", (3, -4), dxfattribs={"height": 2.0, "style": "SYMTEXT", "prompt": "Gangs"})

# Ceiling lamp: circle with a cross.
lamp = doc.blocks.new("LAMP", base_point=(0, 0))
lamp.add_circle((0, 0), 5)
lamp.add_line((-3.54, -3.54), (3.54, 3.54))
lamp.add_line((-3.54, 3.54), (3.54, -3.54))
lamp.add_attdef("WATTS", (6, 0), dxfattribs={"height": 2.0, "style": "SYMTEXT", "prompt": "Watts"})

# Gate valve: two triangles (a closed old-style polyline) and a stem.
valve = doc.blocks.new("VALVE", base_point=(0, 0))
valve.add_polyline2d([(-6, -3), (6, 3), (6, -3), (-6, 3)], close=True)
valve.add_line((0, 0), (0, 6))
valve.add_line((-2, 6), (2, 6))

# A switch with its lamp: a nested symbol group.
group = doc.blocks.new("LIGHT-POINT", base_point=(0, 0))
group.add_blockref("SWITCH", (0, 0))
group.add_blockref("LAMP", (30, 0))
group.add_line((2.5, 0), (25, 0), dxfattribs={"layer": "E-LIGHT"})

# The sheet: frame, title, placed symbols.
msp.add_lwpolyline([(0, 0), (297, 0), (297, 210), (0, 210)], close=True, dxfattribs={"layer": "A-FRAME"})
msp.add_text("TRADE SYMBOLS", dxfattribs={"layer": "A-TEXT", "style": "SYMTEXT", "height": 7}).set_placement((10, 195))
rows = [("SOCKET", "E-POWER", {"CIRCUIT": "C1"}), ("SWITCH", "E-LIGHT", {"GANG": "2"}),
        ("LAMP", "E-LIGHT", {"WATTS": "60"}), ("VALVE", "P-WATER", {})]
for i, (name, layer, values) in enumerate(rows):
    y = 160 - i * 35
    ref = msp.add_blockref(name, (40, y), dxfattribs={"layer": layer})
    if values:
        ref.add_auto_attribs(values)
    ref.set_xdata("VEKMAR", [(1000, "symbol"), (1000, name), (1070, i + 1), (1040, 1.0)])
    msp.add_text(name, dxfattribs={"layer": "A-TEXT", "style": "SYMTEXT", "height": 3.5}).set_placement((70, y - 1.75))
msp.add_blockref("LIGHT-POINT", (150, 160), dxfattribs={"layer": "E-LIGHT", "xscale": 1.5, "yscale": 1.5})
msp.add_blockref("LIGHT-POINT", (150, 110), dxfattribs={"layer": "E-LIGHT", "rotation": 15})
# A water pipe run with two valves.
msp.add_polyline2d([(140, 40), (200, 40), (200, 80), (270, 80)], dxfattribs={"layer": "P-WATER"})
msp.add_blockref("VALVE", (170, 40), dxfattribs={"layer": "P-WATER"})
msp.add_blockref("VALVE", (235, 80), dxfattribs={"layer": "P-WATER"})
msp.add_arc((200, 60), 20, 270, 90, dxfattribs={"layer": "A-FRAME"})
msp.add_circle((270, 80), 3, dxfattribs={"layer": "P-WATER"})
doc.saveas(out)
