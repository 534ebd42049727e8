#pragma once

// Number helpers shared by the system layer, the transforms and the scripts.

// True when |a - b| is at most the double epsilon (2^-52).
bool AlmostEqual(double a, double b);

// True when |value| is at most the float epsilon (2^-23).
bool IsZero(float value);

// The angle in radians brought into [-pi, pi) by whole turns, exactly as
// repeatedly adding 2 pi while it is at most -pi, then subtracting 2 pi while
// it is at least pi, each step rounded to float (so WrapAngle(pi) is -pi).
// Returns at once for any input: beyond 2^27, where such a loop would never
// end, the exact remainder is used; infinities and NaN give NaN.
float WrapAngle(float angle);

// a - b (as float) brought into [-pi, pi) like WrapAngle, except that a
// difference of exactly -pi stays -pi by the strict test of its first loop.
float AngleDifference(float a, float b);
