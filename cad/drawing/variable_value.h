// The value of one system (header) variable of a drawing.
#ifndef VEKMAR_CAD_DRAWING_VARIABLE_VALUE_H
#define VEKMAR_CAD_DRAWING_VARIABLE_VALUE_H

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace cad {

using Point3 = std::array<double, 3>;

// int16_t: RTSHORT, int32_t: RTLONG, double: RTREAL, std::string: RTSTR,
// Point3: RT3DPOINT (2D points keep z = 0 and are typed by the variable table).
using VariableValue = std::variant<int16_t, int32_t, double, std::string, Point3>;

}  // namespace cad

#endif
