-- How integers and floats are written out by print, tostring and concatenation.
local values = {
  0, 1, -1, 7, 100, 1000000, 123456789, 2^31 - 1, 2^31, 2^32, 2^52, 2^53, 2^53 + 2, 2^63, 2^64,
  1e14, 1e15, 1e16, 1e17, 99999999999999, 999999999999999, 9999999999999999,
  0.5, 0.1, 0.25, 1.5, -2.75, 3.14159265358979, 1 / 3, 2 / 3, 1 / 7,
  1e-5, 1e-10, 1.5e-7, 123.456, 1e20, 1.23e21, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
  -0.0, 1 / 0, -1 / 0,
}
for i, v in ipairs(values) do
  print(i, v, tostring(v), "" .. v, string.format("%.14g", v), v == tonumber(tostring(v)))
end
print(tostring(0 / 0) == tostring(0 / 0), 0 / 0 == 0 / 0)
print(10 / 2, 3 * 1.5, 2^2, 7 - 7.0, 1e2, 12e-1, 0x7fffffff, 0x100000000)
print(math.floor(2^40 + 0.5), -2^40, 2^40 / 3)
print(string.rep("9", 20) + 0, tonumber("1" .. string.rep("0", 30)), tonumber("0.000001"), tonumber("1e-7"))
print(tonumber("0x"), tonumber("1e"), tonumber("1.5.2"), tonumber("inf"), tonumber("nan"), tonumber(" 0x1A "))
print(#tostring(12345), tostring(-0.0), tostring(1e300 * 1e300), 1e308 * 10 == math.huge)
for i = -3, 3 do print(i, i / 2, i * 0.1, i % 2) end
local s = 0
for i = 1, 10 do s = s + 0.1 end
print(s, s == 1, string.format("%.17g", s))
for x = 1, 2, 0.25 do print(x) end
for x = 10, 1, -3 do print(x) end
