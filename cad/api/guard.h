// No exception may leave a host call: the plug-in that called it cannot
// handle one. A call that fails this way answers its error code.
#ifndef VEKMAR_CAD_API_GUARD_H
#define VEKMAR_CAD_API_GUARD_H

#include <utility>

namespace cad {

template <class F>
int guarded(int onError, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (...) {
    return onError;
  }
}

}  // namespace cad

#endif
