// Rectangle arithmetic of the toolkit.
#include "toolkit/geometry.h"

#include <algorithm>

namespace qm {

Rect Rect::intersect(const Rect& o) const {
    const Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                 std::min(bottom, o.bottom)};
    return r.isEmpty() ? Rect{} : r;
}

}  // namespace qm
