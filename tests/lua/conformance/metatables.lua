-- Metatables and metamethods.
local V = {}
V.__index = V
local function vec(x, y) return setmetatable({ x = x, y = y }, V) end
V.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
V.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
V.__mul = function(a, b)
  if type(a) == "number" then return vec(a * b.x, a * b.y) end
  if type(b) == "number" then return vec(a.x * b, a.y * b) end
  return a.x * b.x + a.y * b.y
end
V.__div = function(a, b) return vec(a.x / b, a.y / b) end
V.__mod = function(a, b) return vec(a.x % b, a.y % b) end
V.__pow = function(a, b) return vec(a.x ^ b, a.y ^ b) end
V.__unm = function(a) return vec(-a.x, -a.y) end
V.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V.__lt = function(a, b) return a.x < b.x end
V.__le = function(a, b) return a.x <= b.x end
V.__concat = function(a, b)
  local function s(v) return type(v) == "table" and v:str() or tostring(v) end
  return s(a) .. s(b)
end
V.__tostring = function(a) return "vec(" .. a.x .. "," .. a.y .. ")" end
V.__call = function(self, k) return self[k] end
function V:str() return "<" .. self.x .. " " .. self.y .. ">" end
local a, b = vec(1, 2), vec(3, 4)
print(tostring(a + b), tostring(a - b), a * b, tostring(2 * a), tostring(a * 3))
print(tostring(b / 2), tostring(b % 2), tostring(a ^ 2), tostring(-a))
print(a == vec(1, 2), a ~= b, a < b, a <= b, a > b, a >= b)
print(a .. b, a .. "!", "!" .. b, 1 .. a)
print(a("x"), a("y"), a.str ~= nil, rawget(a, "str"))
-- __index and __newindex as functions and tables, chained.
local log = {}
local base = { greet = function() return "hi" end }
local mid = setmetatable({ level = "mid" }, { __index = base })
local obj = setmetatable({}, {
  __index = mid,
  __newindex = function(t, k, v) log[#log + 1] = k; rawset(t, k, v) end,
})
obj.a = 1
obj.a = 2
obj.b = 3
print(obj.greet(), obj.level, obj.missing, table.concat(log, ","), obj.a)
local proxy = setmetatable({}, { __index = function(t, k) return k .. "?" end })
print(proxy.foo, proxy[1])
local store = {}
local ro = setmetatable({}, { __index = store, __newindex = store })
ro.v = 5
print(rawget(ro, "v"), store.v, ro.v)
-- Protected metatables and their errors.
local locked = setmetatable({}, { __metatable = "locked" })
print(getmetatable(locked), pcall(setmetatable, locked, {}))
print(getmetatable("abc").__index == string, ("x"):rep(2))
-- __eq only between two tables with the same metamethod; __lt across types fails.
local e1 = setmetatable({}, { __eq = function() return true end })
local e2 = setmetatable({}, { __eq = function() return true end })
print(e1 == e2, e1 == {}, e1 == 1)
print(pcall(function() return a < 1 end))
print(pcall(function() return {} < {} end))
print(pcall(function() return {} + 1 end))
print(pcall(function() return #setmetatable({}, { __len = function() return 9 end }) end))
-- Inheritance.
local Animal = {}
Animal.__index = Animal
function Animal.new(name) return setmetatable({ name = name }, Animal) end
function Animal:speak() return self.name .. " makes a sound" end
local Dog = setmetatable({}, { __index = Animal })
Dog.__index = Dog
function Dog.new(name) local d = Animal.new(name) return setmetatable(d, Dog) end
function Dog:speak() return self.name .. " barks; " .. Animal.speak(self) end
print(Dog.new("Rex"):speak(), Animal.new("Cat"):speak())
print(getmetatable(Dog.new("x")) == Dog, rawequal(Dog, Animal))
