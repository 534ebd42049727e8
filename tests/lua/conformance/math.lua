-- The math library and arithmetic on numbers.
print(math.floor(3.7), math.floor(-3.7), math.ceil(3.2), math.ceil(-3.2))
print(math.abs(-4), math.max(1, 9, 3), math.min(4, -2, 8), math.max(5))
print(math.fmod(7, 3), math.fmod(-7, 3), 7 % 3, -7 % 3, 7 % -3, 5.5 % 2)
print(math.modf(3.75), math.modf(-3.75))
print(math.sqrt(16), math.pow(2, 10), 2 ^ 0.5, math.exp(0), math.log(1), math.log10(1000))
print(math.pi, math.huge, -math.huge, math.rad(180), math.deg(math.pi))
print(math.sin(0), math.cos(0), math.tan(0), math.floor(math.sin(math.pi / 2) * 1e9 + 0.5))
print(math.asin(1), math.acos(1), math.atan(1), math.atan2(1, -1), math.sinh(0), math.cosh(0), math.tanh(0))
print(math.frexp(8), math.ldexp(0.5, 4))
print(7 / 2, -7 / 2, 1 / 0, -1 / 0, 0 / 0 ~= 0 / 0)
print(2 ^ 53, 2 ^ 53 + 1, 2 ^ 63, -2 ^ 63, 2 ^ -1074)
print(10 == 10.0, 1 < 2, -0 == 0, 3 % math.huge, -3 % math.huge)
print(tostring(1e15), tostring(1e16), tostring(123456789012345), tostring(1234567890123456))
print(0.1, 1 / 3, 2 / 3, 0.1 + 0.2, 100, -100, 1e100, 1e-100, 5e-324, 1.7976931348623157e308)
print(3.0, -0.0, 1e300 * 1e10, 255, 0xff, 0XA, 1e2, .5, 3., 2^24)
print(math.floor(-0.0), 1 / math.floor(-0.5), 8 % 3.5, 2^31, 2^32 + 1)
-- Random numbers: only their range is checked, the sequence belongs to the C library.
math.randomseed(7)
local inrange = true
for i = 1, 1000 do
  local r, k, m = math.random(), math.random(6), math.random(-3, 3)
  if r < 0 or r >= 1 or k < 1 or k > 6 or k % 1 ~= 0 or m < -3 or m > 3 then inrange = false end
end
print(inrange)
print(pcall(math.random, 0), pcall(math.random, 3, 1))
-- Integer sums and products stay exact up to 2^53.
local sum, fact = 0, 1
for i = 1, 100000 do sum = sum + i end
for i = 1, 18 do fact = fact * i end
print(sum, fact, string.format("%.0f", fact))
