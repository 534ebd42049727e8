-- table.sort with the default order, custom comparators and its errors.
local function show(t) return table.concat(t, " ") end
local nums = { 5, 3, 8, 1, 9, 2, 7, 4, 6, 0 }
table.sort(nums)
print(show(nums))
table.sort(nums, function(a, b) return a > b end)
print(show(nums))
local words = { "pear", "Apple", "banana", "apple", "Cherry", "date", "" }
table.sort(words)
print(show(words))
table.sort(words, function(a, b) return a:lower() < b:lower() or (a:lower() == b:lower() and a < b) end)
print(show(words))
local recs = {}
for i = 1, 20 do recs[i] = { id = i, score = (i * 7) % 11 } end
table.sort(recs, function(a, b)
  if a.score ~= b.score then return a.score > b.score end
  return a.id < b.id
end)
local out = {}
for i, r in ipairs(recs) do out[i] = r.id .. ":" .. r.score end
print(show(out))
-- A larger pseudo-random array (a fixed generator, not math.random).
local seed = 12345
local function lcg() seed = (seed * 1103515245 + 12345) % 2147483648 return seed end
local big = {}
for i = 1, 5000 do big[i] = lcg() % 100000 end
table.sort(big)
local sorted = true
for i = 2, #big do if big[i - 1] > big[i] then sorted = false end end
print(sorted, big[1], big[2500], big[5000])
local floats = { 3.5, -1.25, 1e10, -1e10, 0, 2^-10, 1 / 3 }
table.sort(floats)
print(show(floats))
local same = { 4, 4, 4, 4, 4 }
table.sort(same)
print(show(same))
local one, empty = { 1 }, {}
table.sort(one) table.sort(empty)
print(show(one), #empty)
print(pcall(table.sort, { 3, "a", 1 }))
print(pcall(table.sort, { {}, {} }))
print((pcall(table.sort, { 1, 2, 3, 4, 5 }, function() return true end)))
local objs = {}
local mt = { __lt = function(a, b) return a.v < b.v end }
for i = 1, 10 do objs[i] = setmetatable({ v = (i * 3) % 10 }, mt) end
table.sort(objs)
local vs = {}
for i = 1, 10 do vs[i] = objs[i].v end
print(show(vs))
