-- Closures, upvalues and recursion.
local function counter()
  local n = 0
  return function() n = n + 1 return n end, function() return n end
end
local inc, get = counter()
inc() inc()
local inc2 = counter()
inc2()
print(get(), inc(), inc2())
-- Each loop iteration has its own local.
local fns = {}
for i = 1, 5 do fns[i] = function() return i * 10 end end
local out = {}
for i = 1, 5 do out[i] = fns[i]() end
print(table.concat(out, " "))
local ws = {}
local j = 0
while j < 3 do
  j = j + 1
  local k = j
  ws[j] = function() k = k + 100 return k end
end
print(ws[1](), ws[1](), ws[2](), ws[3]())
-- Upvalues shared between sibling closures and across levels.
local function outer()
  local x = 1
  local function middle()
    local function inner() x = x * 2 return x end
    return inner
  end
  return middle(), function() return x end
end
local dbl, peek = outer()
dbl() dbl() dbl()
print(peek())
-- Recursion: local functions, mutual recursion, deep recursion, tail calls.
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local isodd
local function iseven(n) if n == 0 then return true end return isodd(n - 1) end
function isodd(n) if n == 0 then return false end return iseven(n - 1) end
print(fib(20), iseven(10), isodd(7))
local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
print(depth(10000))
local function loop(n, acc) if n == 0 then return acc end return loop(n - 1, acc + n) end
print(loop(1000000, 0))
-- Functions as values.
local function compose(f, g) return function(...) return f(g(...)) end end
local add1 = function(v) return v + 1 end
print(compose(add1, math.abs)(-5), compose(tostring, add1)(1) .. "!")
local memo = setmetatable({}, { __mode = "k" })
print(type(memo), select("#", (function() end)()))
-- Environments.
local env = { print = print, tostring = tostring }
local chunk = loadstring("y = 5 return y + (x or 0)")
setfenv(chunk, env)
env.x = 2
print(chunk(), env.y, y)
print(getfenv(1) == _G, getfenv(print) == _G or getfenv(print) == nil)
local f = loadstring("return ...")
print(f(1, 2, 3))
print(loadstring("syntax error here"))
print(loadstring("return 1", "=named")())
