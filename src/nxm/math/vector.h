/*
 * Fixed-size vectors of one to four components held in a plain array, with component accessors,
 * equality, scaling and bracketed text output. A matrix reuses the vector text form row by row,
 * and a quaternion is a four-component vector. The text form comes from the formatComponent
 * overloads for int32_t, float and double, which toString relies on for each component.
 */
#pragma once
// Small fixed-size vectors: plain values, components stored x, y, z, w.

#include <cstdint>
#include <string>

namespace nxm {

std::string formatComponent(int32_t v);
std::string formatComponent(float v);
std::string formatComponent(double v);

template <typename T, int N>
struct Vector
{
    static_assert(N >= 1 && N <= 4);
    // No default initializer, so a Vector declared without braces holds indeterminate values, as
    // mulScalar's r does until its loop fills it.
    T v[N];

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }

    T& x() { return v[0]; }
    T& y() requires(N >= 2) { return v[1]; }
    T& z() requires(N >= 3) { return v[2]; }
    T& w() requires(N >= 4) { return v[3]; }
    T x() const { return v[0]; }
    T y() const requires(N >= 2) { return v[1]; }
    T z() const requires(N >= 3) { return v[2]; }
    T w() const requires(N >= 4) { return v[3]; }

    bool equals(const Vector& o) const
    {
        for (int i = 0; i < N; ++i)
            if (!(v[i] == o.v[i]))
                return false;
        return true;
    }
    bool operator==(const Vector& o) const { return equals(o); }

    Vector mulScalar(T s) const
    {
        Vector r;
        for (int i = 0; i < N; ++i)
            r.v[i] = v[i] * s;
        return r;
    }

    // Drops w: a quaternion (1, 2, 3, 4) gives (1, 2, 3).
    Vector<T, 3> xyz() const requires(N == 4) { return {{v[0], v[1], v[2]}}; }

    // "[1, 2, 3]": the components in storage order.
    std::string toString() const
    {
        std::string s = "[";
        for (int i = 0; i < N; ++i) {
            if (i)
                s += ", ";
            s += formatComponent(v[i]);
        }
        return s + "]";
    }
};

using vec2i = Vector<int32_t, 2>;
using vec2f = Vector<float, 2>;
using vec3f = Vector<float, 3>;
using vec4f = Vector<float, 4>;

// Row-major R x C matrix; only its text form is used ("[[1, 2], [3, 4]]").
template <typename T, int R, int C>
struct Matrix
{
    Vector<T, C> rows[R];

    std::string toString() const
    {
        std::string s = "[";
        for (int r = 0; r < R; ++r) {
            if (r)
                s += ", ";
            s += rows[r].toString();
        }
        return s + "]";
    }
};

// A rotation quaternion, stored x, y, z, w like a four-component vector.
template <typename T>
using Quaternion = Vector<T, 4>;

// Double braces: the outer pair builds the Vector and the inner pair its array v.
inline vec2i makeVec2i(int32_t x, int32_t y) { return {{x, y}}; }
inline vec2f makeVec2f(float x, float y) { return {{x, y}}; }
inline vec3f makeVec3f(float x, float y, float z) { return {{x, y, z}}; }
inline vec4f makeVec4f(float x, float y, float z, float w) { return {{x, y, z, w}}; }

} // namespace nxm
