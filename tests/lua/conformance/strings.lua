-- Basic string operations, conversions and escapes.
local s = "Hello, World"
print(#s, s:len(), string.len(""))
print(s:upper(), s:lower(), s:reverse())
print(s:sub(1, 5), s:sub(-5), s:sub(-100, 3), s:sub(8, 7), s:sub(0), s:sub(3, -3))
print(s:byte(1), s:byte(-1), s:byte(1, 3))
print(string.char(72, 105, 33), string.char())
print(("ab"):rep(3), ("x"):rep(0), ("x"):rep(-1))
print(s:find("World"), s:find("o", 6), s:find("xyz"), s:find("", 4), s:find(".", 1, true))
print("a" < "b", "abc" < "abd", "Z" < "a", "" < "a", "abc" == "abc")
print("10" + 5, "3" * "4", 10 .. 20, "0x10" + 0, " 12 " + 1)
print(tonumber("42"), tonumber("  3.5  "), tonumber("1e3"), tonumber("abc"), tonumber(""))
print(tonumber("ff", 16), tonumber("777", 8), tonumber("zz", 36), tonumber("102", 2), tonumber("8", 8))
print(tostring(12), tostring(1.5), tostring(true), tostring(nil))
print("tab\tnew\\line", "quote\"s", 'single\'s', "\65\066\0677", "nul:" .. #"a\0b")
print([[long
string]], [==[with ]] inside]==])
print(string.format("%q", "a\nb\"c\\d\0e\r"))
local parts = {}
for i = 1, 10 do parts[#parts + 1] = tostring(i) end
print(table.concat(parts, ","), table.concat(parts, "", 3, 5), table.concat({}, "x"))
print(type(s), type(s.upper), ("x"):upper())
print(#string.rep("abc", 1000), string.rep("abc", 1000):sub(2998))
