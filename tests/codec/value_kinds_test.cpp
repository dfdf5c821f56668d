// Every group the codec decodes is later released by the host: both must
// agree on what the value of each group code holds, or a decoded string
// leaks (the host thinks the code owns nothing) or an entity name is freed
// as a string.
#include <gtest/gtest.h>

#include "cad/api/resbuf_util.h"
#include "codec/codec.h"

namespace {

cad::ValueKind hostKindFor(int codecKind) {
  switch (codecKind) {
    case kKindReal:
    case kKindAngle: return cad::ValueKind::Real;
    case kKind2DPoint:
    case kKind3DPoint: return cad::ValueKind::Point;
    case kKindShort:
    case kKindShortInteger:
    case kKindShortFlag: return cad::ValueKind::Short;
    case kKindLong: return cad::ValueKind::Long;
    case kKindString: return cad::ValueKind::String;
    case kKindEntityName: return cad::ValueKind::Name;
    case kKindBinary: return cad::ValueKind::Binary;
    default: return cad::ValueKind::None;
  }
}

bool ownsMemory(cad::ValueKind k) { return k == cad::ValueKind::String || k == cad::ValueKind::Binary; }

// Kinds that hold their value inside the node may differ (a point code the
// host reads as a real loses nothing to memory); what the value points to
// must be released as what it is.
TEST(ValueKinds, HostReleasesWhatTheCodecDecodes) {
  for (int code = -32768; code < 5000; ++code) {
    const int kind = valueKind(code);
    if (kind == kKindNone || kind == kKindLongUnsupported) continue;
    const cad::ValueKind decoded = hostKindFor(kind);
    const cad::ValueKind released = cad::resbufKind(code);
    if (ownsMemory(decoded) || ownsMemory(released) || decoded == cad::ValueKind::Name ||
        released == cad::ValueKind::Name) {
      EXPECT_EQ(static_cast<int>(released), static_cast<int>(decoded)) << "group code " << code;
    }
  }
}

}  // namespace

namespace {

// A damaged stream may name any code through the 255 escape; the numbers
// the coder uses for its own kinds are no group codes (a byte-string decoded
// under code 5091 was a value the host never released).
TEST(ValueKinds, OnlyHostTypesAboveFiveThousand) {
  for (int code : {RTREAL, RTPOINT, RTSHORT, RTANG, RTSTR, RTENAME, RT3DPOINT, RTLONG, RTDXF0})
    EXPECT_EQ(valueKind(code), code);
  for (int code : {5000, 5022, 5052, 5054, 5056, 5091, 32767}) EXPECT_EQ(valueKind(code), kKindNone) << code;
}

}  // namespace
