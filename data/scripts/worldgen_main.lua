-- The sample game's world generation, run on the "WorldSim" thread in a
-- script state of its own. It lays out the island's areas as Voronoi cells,
-- paints them into a tile map shaped by blurred fractal noise, walls and
-- joins its landmasses, lays roads and cuts off what the camp's area
-- (START) cannot reach. It answers one line that describes the island, one
-- "cell" line per area with its outline's corners (x y pairs in world
-- units), then "seed n", "start x y", "size w h" and the "tiles" and
-- "navigation" strings the main state loads into its Map. GEN_PARAMETERS may carry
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
local tiles, navigation = WorldSim:GetEncodedMap(true)
local startX, startY = WorldSim:GetSite("START")
return string.format("island %dx%d: %d land, %d areas laid out, %d cut off", w, h, land, laidOut, cutOff) ..
    "\n" .. table.concat(cells, "\n") ..
    string.format("\nseed %d\nstart %d %d\nsize %d %d\ntiles %s\nnavigation %s", seed, startX, startY, w, h, tiles,
        navigation)
