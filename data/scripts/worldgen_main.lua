-- The sample game's world generation, run on the "WorldSim" thread in a
-- script state of its own. It lays out the island's areas as Voronoi cells,
-- then a round island from blurred fractal noise on a tile map, softens its
-- shallows and answers one line that describes it, then one "cell" line per
-- area with its outline's corners (x y pairs in world units). GEN_PARAMETERS may carry "size=N" (tiles a side) and
-- "seed=N"; without a seed the island follows the clock (SEED).

local function Parameter(name, default)
    local value = string.match(GEN_PARAMETERS or "", name .. "=(%-?%d+)")
    return value and tonumber(value) or default
end

local size = Parameter("size", 256)
local seed = Parameter("seed", SEED)
math.randomseed(seed)

local LAND, SAND, SHALLOW, DEEP = 7, 4, 55, 57

-- The island's areas: a camp in the middle, paths out to the shores.
local areas = {
    {"Camp", nil}, {"Meadow", "Camp"}, {"Grove", "Camp"}, {"Marsh", "Camp"},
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

WorldSim:SetWorldSize(size, size)
WorldSim:ConvertToTileMap(size)
local offsetX, offsetY = math.random() * 16, math.random() * 16
local noise, w, h = WorldSim:GenerateBlendedNoiseMap(9, 2.0, 6, 0.5, 4.0, offsetX, offsetY)

-- The island: noise above a level that rises toward the map's edge.
local land = 0
for y = 1, h - 1 do
    for x = 1, w - 1 do
        local dx, dy = x / w - 0.5, y / h - 0.5
        local height = noise[y * w + x] - math.sqrt(dx * dx + dy * dy) * 1.2
        local tile = DEEP
        if height > 0.02 then
            tile, land = LAND, land + 1
        elseif height > -0.01 then
            tile, land = SAND, land + 1
        elseif height > -0.08 then
            tile = SHALLOW
        end
        WorldSim:SetTile(x, y, tile, 0)
    end
end
WorldSim:BlendWater(9, 2.0, 0.0, 0.2, 0.6, 1.0, 0.15, 0.35, 0.5, 0.5)

local shallows = 0
for y = 1, h - 1 do
    for x = 1, w - 1 do
        if WorldSim:GetTile(x, y) == SHALLOW then
            shallows = shallows + 1
        end
    end
end
return string.format("island of %d x %d tiles, seed %d: %d land, %d shallow water, %d areas laid out", w, h, seed,
    land, shallows, laidOut) .. "\n" .. table.concat(cells, "\n")
