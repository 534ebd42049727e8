-- Patterns: find, match, gmatch and gsub.
print(("hello world"):find("o w"), ("hello"):find("l+"), ("hello"):find("x*"), ("a.b"):find(".", 1, true))
print(("hello world from lua"):match("(%w+) (%w+)"))
print(("key = value"):match("^(%w+)%s*=%s*(%w+)$"))
print(("  trim me  "):match("^%s*(.-)%s*$") .. "|")
print(("2024-01-15"):match("(%d+)-(%d+)-(%d+)"))
print(("abc"):match("()b()"), ("abc"):match(".-"), ("abc"):match(".*"), ("abc"):match("x"))
print(("[tag] text"):match("%[(.-)%]"), ("f(a(b)c)d"):match("%b()"), ("THE (quick) fox"):find("%f[%a]%a+%f[%A]"))
print(("aaa"):match("a-b"), ("aaab"):match("a-b"), ("ab"):match("a?b"), ("b"):match("a?b"))
print(("x=1, y=22, z=333"):gsub("%d+", "#"))
print(("hello world"):gsub("o", "0", 1))
print(("hello"):gsub("", "-"))
print(("abc"):gsub("%w", "%0%0"), ("abc"):gsub("(%w)", "<%1>"))
print(("hello world"):gsub("(%w+) (%w+)", "%2 %1"))
print(("$name is $age"):gsub("%$(%w+)", { name = "Ann", age = 30 }))
print(("$name is $unknown"):gsub("%$(%w+)", { name = "Ann" }))
print(("1 2 3"):gsub("%d", function(d) return d * 2 end))
print(("a b c"):gsub("%w", function(c) if c == "b" then return false end return c:upper() end))
print(("x"):gsub(".", "%%"), pcall(string.gsub, "x", ".", "%2"))
local words = {}
for w in ("the quick brown fox"):gmatch("%a+") do words[#words + 1] = w end
print(#words, table.concat(words, "|"))
local kv = {}
for k, v in ("a=1,b=2,c=3"):gmatch("(%w+)=(%w+)") do kv[#kv + 1] = k .. v end
print(table.concat(kv, " "))
for pos in ("abcabc"):gmatch("()b") do print(pos) end
print(("%d"):gsub("%%d", "num"), ("a+b"):gsub("%+", " plus "))
local classes = { "%a", "%d", "%l", "%u", "%s", "%w", "%x", "%p", "%c", "%A", "%D", "[%a_][%w_]*", "[^%s]+", "[a-c]+", "[%]]" }
local subject = "Abc_12 xYz\t0xFF!?]\1"
for _, c in ipairs(classes) do
  local n = select(2, subject:gsub(c, ""))
  print(c, n)
end
print(pcall(string.find, "x", "[a"))
print(pcall(string.find, "x", "(()"))
print(pcall(string.find, "x", "%"))
print(pcall(string.match, "x", "%1"))
print(("hello.world"):find("%."), ("a\0b"):find("\0", 1, true), ("a\0b"):match("%z"))
print(string.rep("ab", 3):gsub("ab", "%0-", 2))
print(("CamelCaseString"):gsub("(%u)", " %1"):sub(2))
print(("one;two;;three"):gsub(";;", ";nil;"))
local n = 0
for a, b in string.gmatch("k1=v1 k2=v2", "(%w+)=(%w+)") do n = n + #a + #b end
print(n)
