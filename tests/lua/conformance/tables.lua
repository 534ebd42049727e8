-- Table construction, length, the table library and unpack.
local t = { 10, 20, 30, x = 1, ["y z"] = 2, [1.5] = 3 }
print(#t, t[1], t.x, t["y z"], t[1.5], t[4])
table.insert(t, 40)
table.insert(t, 1, 5)
print(#t, table.concat(t, " "))
print(table.remove(t), table.remove(t, 1), #t, table.concat(t, " "))
print(table.remove({}), #t)
print(table.maxn({ 1, 2, [10] = 3, [5.5] = 4 }), table.getn({ 1, 2, 3 }))
local function f() return 1, 2, 3 end
local a = { f() }
local b = { f(), f() }
local c = { (f()) }
print(#a, #b, #c, table.concat(b, ","))
print(unpack({ 1, 2, 3 }))
print(unpack({ 1, 2, 3 }, 2))
print(unpack({ 1, 2, 3 }, 2, 5))
print(select("#", unpack({}, 1, 3)))
-- Nested tables and references.
local grid = {}
for i = 1, 3 do
  grid[i] = {}
  for j = 1, 3 do grid[i][j] = i * j end
end
for i = 1, 3 do print(table.concat(grid[i], " ")) end
local alias = grid[2]
alias[2] = "changed"
print(grid[2][2], rawequal(alias, grid[2]), alias == grid[3])
-- Keys of every kind; printed in a fixed order since traversal order is not
-- part of the language.
local keys = {}
local mixed = { [true] = "T", [false] = "F", [1] = "one", ["1"] = "string one", [2^53] = "big" }
for k, v in pairs(mixed) do keys[#keys + 1] = type(k) .. ":" .. tostring(k) .. "=" .. v end
table.sort(keys)
print(table.concat(keys, " | "))
local n = 0
for i, v in ipairs({ 1, 2, nil, 4 }) do n = n + 1 end
print(n)
-- Growing and shrinking.
local big = {}
for i = 1, 10000 do big[i] = i end
for i = 10000, 5001, -1 do big[i] = nil end
print(#big, big[5000], next({}), type(next))
local count = 0
for k in pairs(big) do count = count + 1 end
print(count)
print(rawget(t, 1), rawlen == nil, rawset(t, "r", 1) == t, t.r)
