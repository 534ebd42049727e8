-- Variable arguments, multiple results and select.
local function count(...) return select("#", ...) end
print(count(), count(nil), count(nil, nil), count(1, nil, 3, nil))
local function pass(...) return ... end
print(pass(1, 2, 3))
print(pass())
print((pass(1, 2, 3)))
print(pass(1, 2), pass(3, 4))
print(select(2, "a", "b", "c"), select(-1, "a", "b", "c"))
print(pcall(select, 0, "a"))
local function sum(...)
  local s = 0
  for i = 1, select("#", ...) do s = s + (select(i, ...) or 0) end
  return s
end
print(sum(1, 2, 3, nil, 5), sum())
local function pack(...) return { n = select("#", ...), ... } end
local p = pack(1, nil, 3)
print(p.n, p[1], p[2], p[3])
local function tail(first, ...) return ... end
print(tail(1, 2, 3), tail(1))
-- The implicit `arg` table of vararg functions.
local function old(...) return arg and arg.n, arg and arg[1] end
print(old("x", "y"))
local function both(...) local a, b = ... return a, b, ... end
print(both(1, 2, 3))
local t = { pass(1, 2), pass(3, 4) }
print(#t, t[1], t[2], t[3])
local function many(n) if n == 0 then return end return n, many(n - 1) end
print(count(many(100)), (select(100, many(100))))
print(count(unpack({}, 1, 200)))
print(string.format("%s-%s-%s", pass("a", "b", "c")))
print(math.max(pass(3, 9, 2)), table.concat({ pass("x", "y") }, "+"))
local function adjust() local a, b, c = pass(1) return a, b, c end
print(adjust())
print(pcall(pass, 1, 2))
local ok, big = pcall(function() return count(unpack({}, 1, 1e6)) end)
print(ok, ok and big or (tostring(big):gsub("^.-:%d+: ", "")))
