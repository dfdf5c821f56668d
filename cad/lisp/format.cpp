// Distances and angles as text (rtos, angtos), in the C locale whatever the
// process locale is: snprintf's %f is not used for anything else here.
#include <cmath>
#include <cstdio>
#include <string>

#include "cad/lisp/internal.h"

namespace cad::lisp {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string fixed(double v, int precision) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", precision, v);
  std::string s = buf;
  // snprintf follows the process locale's decimal point.
  for (char& c : s)
    if (c == ',') c = '.';
  // A value that rounds to zero is written without a sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

std::string fraction(int64_t numerator, int64_t denominator) {
  int64_t a = numerator, b = denominator;
  while (b) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  return std::to_string(numerator / a) + "/" + std::to_string(denominator / a);
}

// Whole units and a fraction of 1/2^precision: "15 1/2", "15", "1/2".
std::string wholeAndFraction(int64_t total, int64_t denominator) {
  int64_t whole = total / denominator, part = total % denominator;
  if (part == 0) return std::to_string(whole);
  std::string f = fraction(part, denominator);
  return whole ? std::to_string(whole) + " " + f : f;
}

}  // namespace

std::string formatDistance(double value, int mode, int precision, int dimzin) {
  if (!std::isfinite(value)) return Interpreter::formatReal(value);
  if (mode == 1) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", precision, value);
    std::string s = buf;
    for (char& c : s)
      if (c == ',') c = '.';
    return s;
  }
  if (mode == 2) {
    std::string s = fixed(value, precision);
    if ((dimzin & 8) && s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    if (dimzin & 4) {
      size_t at = s[0] == '-' ? 1 : 0;
      if (s.compare(at, 2, "0.") == 0) s.erase(at, 1);
    }
    return s;
  }
  std::string sign = value < 0 ? "-" : "";
  double a = std::fabs(value);
  int64_t denominator = int64_t{1} << precision;
  if (a * denominator > 9e15) return fixed(value, 0);  // too large for whole fractions
  if (mode == 3) {
    double feet = std::floor(a / 12);
    double inches = a - feet * 12;
    std::string in = fixed(inches, precision);
    double scale = std::pow(10.0, precision);
    if (std::round(inches * scale) >= 12 * scale) {  // 11.999 may round up to a foot
      feet += 1;
      in = fixed(0, precision);
    }
    return sign + fixed(feet, 0) + "'-" + in + "\"";
  }
  int64_t total = std::llround(a * denominator);
  if (total == 0) sign.clear();
  if (mode == 5) return sign + wholeAndFraction(total, denominator);
  int64_t perFoot = 12 * denominator;
  int64_t feet = total / perFoot, rest = total % perFoot;
  return sign + std::to_string(feet) + "'-" + wholeAndFraction(rest, denominator) + "\"";
}

std::string formatAngle(double radians, int mode, int precision) {
  if (!std::isfinite(radians)) return Interpreter::formatReal(radians);
  double r = std::fmod(radians, 2 * kPi);
  if (r < 0) r += 2 * kPi;
  switch (mode) {
    case 2: return fixed(r * 200 / kPi, precision) + "g";
    case 3: return fixed(r, precision) + "r";
    case 1: {
      double degrees = r * 180 / kPi;
      if (precision == 0) return fixed(degrees, 0) + "d";
      if (precision <= 2) {
        int64_t minutes = std::llround(degrees * 60);
        return std::to_string(minutes / 60) + "d" + std::to_string(minutes % 60) + "'";
      }
      int decimals = precision > 4 ? precision - 4 : 0;
      double scale = std::pow(10.0, decimals);
      int64_t units = std::llround(degrees * 3600 * scale);  // seconds * scale
      int64_t perMinute = static_cast<int64_t>(60 * scale);
      int64_t d = units / (60 * perMinute), m = (units / perMinute) % 60;
      double s = static_cast<double>(units % perMinute) / scale;
      return std::to_string(d) + "d" + std::to_string(m) + "'" + fixed(s, decimals) + "\"";
    }
    default: return fixed(r * 180 / kPi, precision);
  }
}

}  // namespace cad::lisp
