// The host's table of system variables: name, type, default, whether a
// program may set it, and where its value lives.
#ifndef VEKMAR_CAD_API_SYSTEM_VARIABLES_H
#define VEKMAR_CAD_API_SYSTEM_VARIABLES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cad/drawing/variable_value.h"
#include "host/host.h"

namespace cad {

enum class VariableScope {
  Session,   // one value for the whole session (CMDECHO, EXPERT...)
  Drawing,   // saved with the drawing: lives in Drawing::variables()
  Computed,  // answered from the session's state (ACADVER, DWGNAME, CMDACTIVE...)
};

struct VariableSpec {
  std::string name;
  short type;  // RTSHORT, RTLONG, RTREAL, RTSTR, RTPOINT or RT3DPOINT
  VariableValue defaultValue;
  bool readOnly;
  VariableScope scope;
  // Accepted range of an integer variable (inclusive).
  int32_t min = INT16_MIN;
  int32_t max = INT16_MAX;
};

// Every variable the host knows, in no particular order.
const std::vector<VariableSpec>& variableTable();
// Case-insensitive look-up; null for a name the host does not know.
const VariableSpec* findVariable(std::string_view name);

// Puts a value of the variable into a resbuf (a string on the host heap).
// A stored value of another representation is converted to the variable's
// type (a drawing file may give an integer for a real variable).
void valueToResbuf(const VariableSpec& spec, const VariableValue& value, resbuf* out);

// Whether a value handed to setvar fits the variable (integers in range,
// reals for reals, ...), and the value to store; nullopt when refused.
std::optional<VariableValue> valueFromResbuf(const VariableSpec& spec, const resbuf& in);

// The value converted to the variable's representation (see valueToResbuf).
VariableValue normalisedValue(const VariableSpec& spec, const VariableValue& value);

}  // namespace cad

#endif
