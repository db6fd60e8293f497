// Points, sizes and rectangles of the toolkit, in pixels.
#pragma once

// A plain value type whose default is the origin (0,0).
class ePoint {
  public:
    int xp = 0, yp = 0;
    ePoint() = default;
    ePoint(int x, int y) : xp(x), yp(y) {}
    int x() const { return xp; }
    int y() const { return yp; }
    ePoint operator+(const ePoint &o) const { return ePoint(xp + o.xp, yp + o.yp); }
    ePoint operator-(const ePoint &o) const { return ePoint(xp - o.xp, yp - o.yp); }
    // Points are equal only when both coordinates match.
    bool operator==(const ePoint &o) const { return xp == o.xp && yp == o.yp; }
};

class eSize {
  public:
    int w = 0, h = 0;
    eSize() = default;
    eSize(int width, int height) : w(width), h(height) {}
    int width() const { return w; }
    int height() const { return h; }
    bool operator==(const eSize &o) const { return w == o.w && h == o.h; }
};

// Stored as a corner plus a size. right() and bottom() lie one past the last pixel:
// eRect(10,20,30,40) covers columns 10 to 39, and right() is 40.
class eRect {
  public:
    int x1 = 0, y1 = 0, w = 0, h = 0;
    eRect() = default;
    eRect(int x, int y, int width, int height) : x1(x), y1(y), w(width), h(height) {}
    // Takes the corner from p and the size from s without changing either.
    eRect(const ePoint &p, const eSize &s) : x1(p.x()), y1(p.y()), w(s.width()), h(s.height()) {}
    int left() const { return x1; }
    int top() const { return y1; }
    int width() const { return w; }
    int height() const { return h; }
    int right() const { return x1 + w; }
    int bottom() const { return y1 + h; }
    // Any size with a zero or negative side is empty; eRect(5,5,0,10) is empty even though it has
    // height.
    bool isEmpty() const { return w <= 0 || h <= 0; }
    ePoint topLeft() const { return ePoint(x1, y1); }
    eSize size() const { return eSize(w, h); }
    eRect intersect(const eRect &o) const;
};
