#include "cad/drawing/current.h"

namespace cad {

namespace {
std::unique_ptr<Drawing>& holder() {
  static std::unique_ptr<Drawing> current;
  return current;
}
}  // namespace

Drawing& currentDrawing() {
  auto& h = holder();
  if (!h) h = std::make_unique<Drawing>();
  return *h;
}

void setCurrentDrawing(std::unique_ptr<Drawing> drawing) {
  releaseSelectionSets();
  holder() = drawing ? std::move(drawing) : std::make_unique<Drawing>();
}

std::unique_ptr<Drawing> takeCurrentDrawing() {
  releaseSelectionSets();
  auto& h = holder();
  auto old = h ? std::move(h) : std::make_unique<Drawing>();
  h = std::make_unique<Drawing>();
  return old;
}

std::string lastAnonymousBlockName() { return currentDrawing().lastAnonymousBlockName(); }

}  // namespace cad
