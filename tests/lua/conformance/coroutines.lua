-- Coroutines: resume and yield, status, wrap, errors.
local co = coroutine.create(function(a, b)
  print("start", a, b)
  local c = coroutine.yield(a + b)
  print("got", c)
  local d, e = coroutine.yield(c * 2)
  print("got", d, e)
  return "end", 99
end)
print(coroutine.status(co))
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, "x", "y"))
print(coroutine.status(co))
print(coroutine.resume(co))
-- Generators.
local function range(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local acc = {}
for i in range(5) do acc[#acc + 1] = i end
print(table.concat(acc, ","))
local function permgen(a, n)
  n = n or #a
  if n <= 1 then coroutine.yield(a) else
    for i = 1, n do
      a[n], a[i] = a[i], a[n]
      permgen(a, n - 1)
      a[n], a[i] = a[i], a[n]
    end
  end
end
local perms = {}
for p in coroutine.wrap(function() permgen({ "a", "b", "c" }) end) do perms[#perms + 1] = table.concat(p) end
print(#perms, table.concat(perms, " "))
-- Errors inside coroutines.
local bad = coroutine.create(function() local x = nil; return x.field end)
print(coroutine.resume(bad))
print(coroutine.status(bad))
local bad2 = coroutine.create(function() error({ code = 7 }) end)
local ok, e = coroutine.resume(bad2)
print(ok, type(e), e.code)
print(pcall(coroutine.wrap(function() error("wrapped failure") end)))
print(coroutine.resume(coroutine.create(function() coroutine.yield() end)))
-- Yields that 5.1 refuses and other misuse.
print(pcall(coroutine.yield, 1))
local inpcall = coroutine.create(function() return pcall(coroutine.yield, 1) end)
print(coroutine.resume(inpcall))
print(coroutine.resume(inpcall, "back"))
local viameta = coroutine.create(function()
  local t = setmetatable({}, { __index = function() return coroutine.yield("meta") end })
  return t.k
end)
print(coroutine.resume(viameta))
print(coroutine.running())
local self
self = coroutine.create(function() print(coroutine.running() == self, coroutine.status(self)) end)
coroutine.resume(self)
print(pcall(coroutine.resume, 5))
-- Many small coroutines, each run to completion.
local total = 0
for i = 1, 2000 do
  local c = coroutine.wrap(function(n) local m = coroutine.yield(n + 1) return m * 2 end)
  total = total + c(i) + c(i)
end
print(total)
