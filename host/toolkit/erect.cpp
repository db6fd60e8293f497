/*
 * Intersects two rectangles; rectangles that merely touch, or do not overlap, give an empty
 * eRect().
 */
#include "erect.h"

#include <algorithm>

eRect eRect::intersect(const eRect &o) const {
    int l = std::max(left(), o.left()), t = std::max(top(), o.top());
    int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t) return eRect();
    return eRect(l, t, r - l, b - t);
}
