// Interval<T>: an integer range [low, high].
#pragma once

template <class T>
class Interval {
public:
    Interval(T lo, T hi) : low(lo), high(hi) {}
    Interval(const Interval&) = default;
    Interval& operator=(const Interval&) = default;
    virtual ~Interval() {}

    T low;
    T high;
};
