-- The sample game's world generation, run on the "WorldSim" thread in a
-- script state of its own. It lays out the island's areas as Voronoi cells,
-- paints them into a tile map shaped by blurred fractal noise, walls and
-- joins its landmasses, lays roads and cuts off what the camp's area
-- (START) cannot reach. It answers one line that describes the island, one
-- "cell" line per area with its outline's corners (x y pairs in world
-- units), then "seed n", "start x y", "size w h" and the "tiles" and
-- "navigation" strings the main state loads into its Map, all moved so that
-- START lies in the map's middle. GEN_PARAMETERS may carry
-- "size=N" (tiles a side) and "seed=N"; without a seed the island follows
-- the clock (SEED).

local function Parameter(name, default)
    local value = string.match(GEN_PARAMETERS or "", name .. "=(%-?%d+)")
    return value and tonumber(value) or default
end

local size = Parameter("size", 256)
local seed = Parameter("seed", SEED)
math.randomseed(seed)

local LAND, SAND, SHALLOW, DEEP = 7, 4, 55, 57

-- The island's areas: the camp's (START) in the middle, paths out to the
-- shores.
local areas = {
    {"START", nil}, {"Meadow", "START"}, {"Grove", "START"}, {"Marsh", "START"},
    {"Pines", "Grove"}, {"Rocks", "Grove"}, {"Reeds", "Marsh"}, {"Dunes", "Meadow"},
    {"Beach", "Dunes"}, {"Cove", "Reeds"}, {"Cliffs", "Rocks"}, {"Glade", "Pines"},
}
WorldSim:AddChild("", "Island", LAND, 1, 1, 1, 1)
for i, area in ipairs(areas) do
    WorldSim:AddChild("Island", area[1], LAND, 0.2 + 0.06 * i, 0.8, 0.3, 1)
    if area[2] then
        WorldSim:AddLink(area[1], area[2])
    end
end
WorldSim:SetWorldSize(size, size)
local cells, laidOut = {}, 0
if WorldSim:GenerateVoronoiMap(0, 0, 20) then
    for _, area in ipairs(areas) do
        local xs, ys = WorldSim:GetSitePolygon(area[1])
        local corners = {}
        for k = 1, #xs do
            corners[#corners + 1] = string.format("%.1f %.1f", xs[k], ys[k])
        end
        cells[#cells + 1] = "cell " .. table.concat(corners, " ")
        laidOut = laidOut + 1
    end
end

-- The tile map of the laid-out world (at most size a side): every area's
-- cell painted as land, then shaped into an island by blurred fractal noise
-- that falls toward the map's edge; the space between the areas' discs is
-- sea.
WorldSim:ConvertToTileMap(1, size)
local w, h = WorldSim:GetWorldSize()
local offsetX, offsetY = math.random() * 16, math.random() * 16
local noise = WorldSim:GenerateBlendedNoiseMap(9, 2.0, 6, 0.5, 4.0, offsetX, offsetY)
for y = 1, h - 1 do
    for x = 1, w - 1 do
        local dx, dy = x / w - 0.5, y / h - 0.5
        local height = noise[y * w + x] - math.sqrt(dx * dx + dy * dy) * 0.6
        local tile = DEEP
        if WorldSim:GetTile(x, y) == LAND then
            if height > 0.0 then
                tile = LAND
            elseif height > -0.04 then
                tile = SAND
            else
                tile = SHALLOW
            end
        end
        WorldSim:SetTile(x, y, tile, 0)
    end
end
WorldSim:BlendWater(9, 2.0, 0.0, 0.2, 0.6, 1.0, 0.15, 0.35, 0.5, 0.5)

-- Walls between areas too far apart to share land, the landmasses joined
-- along their links, roads along the links, and land that cannot be reached
-- from the camp's area made impassable.
WorldSim:SeparateIslands()
WorldSim:ForceConnectivity(true, false)
WorldSim:SetRoadParameters(4, 1.0, 1.5, 0.5, 1.0, 0)
WorldSim:DrawRoads(true)
local cutOff = WorldSim:DetectDisconnect()

local land = 0
for y = 1, h - 1 do
    for x = 1, w - 1 do
        if WorldSim:IsLand(WorldSim:GetTile(x, y)) then
            land = land + 1
        end
    end
end

-- The main state's world origin is the middle of its map, where the camp
-- stands: the island is moved so that START's tile lies in the middle of a
-- map of the asked size (the laid-out world may be smaller). Both strings
-- are moved alike, row by row of their decoded cells (two bytes each, after
-- the 9-byte header); what moves off the map is dropped and what comes in
-- from outside is open water.
local BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local digit = {}
for k = 1, 64 do
    digit[BASE64:byte(k)] = k - 1
end
local function Decode(text)
    local out = {}
    for k = 1, #text - 3, 4 do
        local a, b, c, d = text:byte(k, k + 3)
        local n = digit[a] * 262144 + digit[b] * 4096 + (digit[c] or 0) * 64 + (digit[d] or 0)
        local bytes = string.char(math.floor(n / 65536), math.floor(n / 256) % 256, n % 256)
        out[#out + 1] = bytes:sub(1, c == 61 and 1 or d == 61 and 2 or 3) -- "=" pads
    end
    return table.concat(out)
end
local function Encode(bytes)
    local out = {}
    for k = 1, #bytes, 3 do
        local a, b, c = bytes:byte(k, k + 2)
        local n = a * 65536 + (b or 0) * 256 + (c or 0)
        local e = {math.floor(n / 262144), math.floor(n / 4096) % 64, math.floor(n / 64) % 64, n % 64}
        for m = 1, 4 do
            e[m] = (m <= 2 or (m == 3 and b) or c) and BASE64:sub(e[m] + 1, e[m] + 1) or "="
        end
        out[#out + 1] = table.concat(e)
    end
    return table.concat(out)
end
-- Cell (x, y) of the size x size result is cell (x + dx, y + dy) of the
-- text's w x h grid.
local function Moved(text, dx, dy, outside)
    local bytes = Decode(text)
    assert(#bytes == 9 + 2 * w * h, "the encoded map is not the world's size")
    local rows, from, to = {bytes:sub(1, 9)}, math.max(dx, 0), math.min(size + dx, w)
    local before, kept = from - dx, math.max(to - from, 0)
    for y = 0, size - 1 do
        local row = 9 + 2 * w * (y + dy)
        if y + dy < 0 or y + dy >= h or kept == 0 then
            rows[#rows + 1] = outside:rep(size)
        else
            rows[#rows + 1] = outside:rep(before) .. bytes:sub(row + 2 * from + 1, row + 2 * to) ..
                outside:rep(size - before - kept)
        end
    end
    return Encode(table.concat(rows))
end

local tiles, navigation = WorldSim:GetEncodedMap(true)
local siteX, siteY = WorldSim:GetSite("START")
local dx, dy = math.floor(siteX) - math.floor(size / 2), math.floor(siteY) - math.floor(size / 2)
-- Open water in both grids: deep water, and in the navigation grid no site,
-- no landmass, walkable as the generated water is.
tiles, navigation = Moved(tiles, dx, dy, string.char(DEEP, 0)), Moved(navigation, dx, dy, string.char(255, 255))
for k, cell in ipairs(cells) do
    cells[k] = string.gsub(cell, "(%-?[%d.]+) (%-?[%d.]+)", function(x, y)
        return string.format("%.1f %.1f", tonumber(x) - dx, tonumber(y) - dy)
    end)
end
return string.format("island %dx%d: %d land, %d areas laid out, %d cut off", size, size, land, laidOut, cutOff) ..
    "\n" .. table.concat(cells, "\n") ..
    string.format("\nseed %d\nstart %d %d\nsize %d %d\ntiles %s\nnavigation %s", seed, siteX - dx, siteY - dy,
        size, size, tiles, navigation)
