// A release 12 drawing written as release 2000: each group is placed in the
// part of its entity where a reader looks for it, so that nothing a reader
// found in the old file is missing from the new one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cad/drawing/drawing.h"
#include "test_util.h"

namespace fs = std::filesystem;

using testutil::runPython;
using testutil::scratch;

TEST(Release12As2000, ReadersFindEveryAttributeAgain) {
  // The mixed drawing of the round trip tests, with a dimension of each
  // kind (release 12 files give a dimension every definition point and the
  // angle, whatever its kind) and the meshes and polylines.
  const std::string src = std::string(VEK_SOURCE_DIR) + "/tests/cad_drawing/";
  fs::path in = scratch("dims12.dxf"), out = scratch("dims12_as_2000.dxf");
  std::string log;
  ASSERT_EQ(runPython("import runpy, sys, ezdxf\nsys.argv=['m', 'R12', r'" + in.string() +
                          "']\n"
                          "runpy.run_path(r'" +
                          src +
                          "ezdxf_make.py', run_name='__main__')\n"
                          "d = ezdxf.readfile(r'" +
                          in.string() +
                          "'); msp = d.modelspace()\n"
                          "msp.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(4, 2), angle=30).render()\n"
                          "msp.add_aligned_dim(p1=(0, 0), p2=(4, 2), distance=1).render()\n"
                          "msp.add_diameter_dim((5, 5), radius=2, angle=45).render()\n"
                          "msp.add_radius_dim((5, 5), radius=2, angle=120).render()\n"
                          "msp.add_angular_dim_3p(base=(8, 8), center=(6, 6), p1=(9, 6), p2=(6, 9)).render()\n"
                          // Types of their own parts for each kind of vertex.
                          "msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])\n"
                          "msp.add_polyface().append_face([(0, 0, 0), (1, 0, 0), (1, 1, 0)])\n"
                          "pm = msp.add_polymesh((2, 2))\n"
                          "for i in range(4): pm.set_mesh_vertex((i // 2, i % 2), (i // 2, i % 2, i))\n"
                          "msp.add_polyline2d([(0, 0, 0.5, 0.2, 0.3), (1, 1, 0, 0, 0)], format='xyseb',\n"
                          "    dxfattribs={'default_start_width': 0.1, 'default_end_width': 0.2})\n"
                          "d.saveas(r'" +
                          in.string() + "')\n",
                      &log),
            0)
      << log;
  cad::Drawing::readDxf(in.string())->writeDxf(out.string(), 2000);
  const int rc = runPython("import runpy, sys\nsys.argv=['s', r'" + in.string() + "', r'" + out.string() +
                               "']\nrunpy.run_path(r'" + src + "ezdxf_same.py', run_name='__main__')\n",
                           &log);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("SAME"), std::string::npos) << log;
}
