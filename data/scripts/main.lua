-- The sample game's entry script: a small camp of entities that the
-- simulation ticks, a saved visit counter, and a goodbye on the quit message.
-- The camp is laid out with transforms: the fire at the origin, the logs in
-- a ring around it, three eight-faced characters facing it; and a UI
-- skeleton: a title at the top centre and a status line at the bottom left,
-- both scaled with the window. The camp stands on a generated island: at
-- start the camp asks for it (scripts/worldgen_main.lua, run on a thread of
-- its own while the camp goes on; the status line counts the seconds of the
-- generation, then shows what came back), and once it is back the island
-- becomes the camp's map, its land, shore and sea drawn as the camp's
-- ground, with the camp's 48 x 48 plateau laid over its START area (grass, a
-- dirt clearing, a pond falling over the plateau's rim, the cliffs below the
-- rim, a road from the hut door to the fire), whose walls keep the walkers
-- on it. Until then the camp stands on no ground and the walkers wait. The
-- island's seed is saved, so the next run makes the same island. F5 asks
-- for a new island; the old one stays until the new one is back, which then
-- takes its place under the camp. The characters have capsule bodies and walk
-- by motor velocity along the path finder's routes to goals across the camp
-- (round the pond and the box-shaped log pile); every bump logs a line and
-- sends the walker looking for its way again. Ash is the player: the status
-- line counts the tiles Ash has seen, saved with the visits. F2 takes the
-- view into the hut's room and out again. The action
-- control (Space) feeds the fire; typing renames the camp. The fire smokes and throws sparks, and the
-- characters, the fire and the log pile cast blob shadows. Once the last log
-- has burnt, dusk falls: the ambient light darkens and the fire glows as a
-- flickering light; the walkers watch the light and, when the dark reaches
-- them, walk back to the fire. The fire crackles and every walker's
-- steps are heard.
-- A small video panel in the bottom-right corner plays the camp's clip over
-- and over, and as dusk falls the picture is graded from the day colour cube
-- toward the dusk cube. The top-right panel shows the message of the day's
-- picture instead of the sky when the settings name its address.
-- The characters are animated (idle and walk in eight facings, from
-- data/anim/hero.zip) with their names floating above them; now and then
-- they rest. Ash carries a lantern in the hand, and the character under the
-- mouse lights up, at dusk as by day.
-- F1 toggles the debug drawing: the engine's debug text with the camp's
-- line, a hint, and the bodies.
-- At dusk the fire wakes a spawner stone by the road: creep spreads round
-- it, and by day (the next run) it recedes. By day the tide fills an inlet
-- at the rim; at dusk the camp's flooding turns to flood mode and puddles
-- form on land. A grove of tree tiles casts the moving canopy shade. The
-- creep and the flood are saved with the visits and come back next run.
-- F6 drops a flood puddle by Ash on the camp map's flooding.
-- F9 turns broadcasting on (logging in to the machine's own account the
-- first time) and off; the status line shows its state, and its status and
-- chat lines go to the log. F10 starts and stops a broadcast into the
-- user folder's "broadcasts" folder once it is ready.
local ticks = 0
local frames = 0
local camp, fire, logs = nil, nil, {}
local characters = {}
local walkers = {} -- by GUID: {t = transform, dir = +1 or -1}
local names = {}
local lastBump = {}
local visits = 0
local smoke, sparks = nil, nil
local fireLight, dusk = nil, nil
local emitters = {} -- by walker GUID
local DAY, NIGHT = {0.55, 0.5, 0.45}, {0.01, 0.01, 0.03}
local grading, video = nil, nil
local broadcast = nil

-- Collision groups: characters 1, props 2, the ground 64.
local CHARACTER, PROP, GROUND = 1, 2, 64

local function Log(fmt, ...)
    TheSim:LuaPrint(string.format(fmt, ...))
end

-- A named interface entity anchored on the window (across: 0 centre, 1 left,
-- 2 right; up: 0 middle, 1 top, 2 bottom) at an offset from the anchor point,
-- scaled with the window; the entity and its UI transform.
local function AddAnchored(name, across, up, x, y)
    local e = TheSim:CreateEntity()
    e:SetName(name)
    local ui = e:AddUITransform()
    ui:SetHAnchor(across)
    ui:SetVAnchor(up)
    ui:SetPosition(x, y, 0)
    ui:SetScaleMode(2)
    return e, ui
end

-- The camp's effects: the textures and the particle effect loaded through a
-- prefab, the envelopes and the shadow and splat managers on the camp, grey
-- puffs that grow and fade over the fire and additive sparks (also drawn in
-- the bloom pass) from a child of it.
local function AddCampEffects(shadowCasters)
    TheSim:RegisterPrefab("campfx", {
        {type = "IMAGE", file = "fx/smoke.tex"},
        {type = "IMAGE", file = "fx/spark.tex"},
        {type = "IMAGE", file = "fx/shadow.tex"},
        {type = "SHADER", file = "shaders/particle.vsh"},
    }, {})
    TheSim:LoadPrefabs({"campfx"})
    local envelopes = camp:AddEnvelopeManager()
    envelopes:AddColourEnvelope("smoke colour", {{0, {0.5, 0.45, 0.4, 0}}, {0.2, {0.55, 0.55, 0.55, 0.6}},
        {1, {0.75, 0.75, 0.75, 0}}})
    envelopes:AddVector2Envelope("smoke scale", {{0, {1.5, 1.5}}, {1, {7, 7}}})
    envelopes:AddColourEnvelope("spark colour", {{0, {1, 0.9, 0.6, 1}}, {1, {1, 0.3, 0.1, 0}}})
    camp:AddShadowManager():SetTexture("fx/shadow.tex")
    camp:AddSplatManager()
    for _, e in ipairs(shadowCasters) do
        e:AddDynamicShadow():SetSize(2, 2)
    end

    smoke = fire:AddParticleEmitter()
    smoke:SetMaxNumParticles(128)
    smoke:SetMaxLifetime(4)
    smoke:SetRenderResources("fx/smoke.tex", "shaders/particle.vsh")
    smoke:SetColourEnvelope("smoke colour")
    smoke:SetScaleEnvelope("smoke scale")
    smoke:SetBlendMode(1)
    smoke:SetAcceleration(0, 0.02, 0)
    smoke:SetDragCoefficient(0.02)
    smoke:SetRadius(6)
    local embers = TheSim:CreateEntity()
    embers:SetName("embers")
    embers:SetParent(fire)
    embers:AddTransform():SetPosition(0, 0.3, 0)
    sparks = embers:AddParticleEmitter()
    sparks:SetMaxNumParticles(64)
    sparks:SetRenderResources("fx/spark.tex", "shaders/particle.vsh")
    sparks:SetColourEnvelope("spark colour")
    sparks:SetBlendMode(2)
    sparks:EnableBloomPass(true)
    sparks:SetAcceleration(0, -0.5, 0)
    sparks:SetRadius(4)
    embers:CallPrefabConstructionComplete()
    fire:CallPrefabConstructionComplete()

    -- The firelit ground the shadows fall on: one still particle lying flat
    -- (fixed axes along x and z), drawn on the shadows' layer before them.
    envelopes:AddColourEnvelope("firelight", {{0, {0.6, 0.45, 0.3, 1}}})
    envelopes:AddVector2Envelope("firelight size", {{0, {64, 64}}})
    local ground = TheSim:CreateEntity()
    ground:SetName("firelight")
    ground:SetParent(camp)
    ground:AddTransform()
    local light = ground:AddParticleEmitter()
    light:SetMaxNumParticles(1)
    light:SetMaxLifetime(1e9)
    light:SetRenderResources("fx/smoke.tex", "shaders/particle.vsh")
    light:SetColourEnvelope("firelight")
    light:SetScaleEnvelope("firelight size")
    light:SetSpawnVectors(1, 0, 0, 0, 0, 1)
    light:SetBlendMode(1)
    light:SetLayer(1)
    light:SetRadius(8)
    ground:CallPrefabConstructionComplete()
    light:AddParticle(1e9, 0, 0, 0, 0, 0, 0)
end

-- One tick of the fire: a puff of smoke, and while it burns now and then a spark.
local function TendFire()
    if not smoke then
        return
    end
    local r = math.random
    smoke:AddParticle(3 + r(), r() * 0.4 - 0.2, 0.5, r() * 0.4 - 0.2, r() * 0.02 - 0.01, 0.03, r() * 0.02 - 0.01)
    if fire:HasTag("warm") and r() < 0.3 then
        sparks:AddParticle(0.5 + r() * 0.5, 0, 0, 0, r() * 0.1 - 0.05, 0.1 + r() * 0.05, r() * 0.1 - 0.05)
    end
end

-- The video panel and the colour grading: the clip (tools/sampleclip.py)
-- and the cubes (tools/colourcube.py) are made by the build.
local function AddVideoAndGrading()
    TheSim:RegisterPrefab("grading", {
        {type = "IMAGE", file = "images/cube_day.tex"},
        {type = "IMAGE", file = "images/cube_dusk.tex"},
    }, {})
    TheSim:LoadPrefabs({"grading"})
    grading = camp:AddPostProcessor()
    grading:SetColourCubeData(0, "images/cube_day.tex", "images/cube_dusk.tex")
    grading:SetColourCubeLerp(0, 0)
    local screen = AddAnchored("video panel", 2, 2, -20, 20) -- bottom right
    video = screen:AddVideoWidget()
    video:SetSize(160, 90)
    video:SetHAnchor(2) -- left of the anchor point
    video:SetVAnchor(2) -- above it
    if video:Load("video/camp.ogv") then
        video:Play()
        Log("video panel: playing video/camp.ogv")
    else
        video = nil
    end
end

-- The camp's ground layers: one per tile type (grass, dirt, the pond and
-- the creep, a dark purple), all from the generated mask atlas and its
-- textures (tools/groundgen.py), and the cliffs' layer under the plateau's
-- rim; the grove, the tidal flat and the sea of the inlet reuse those
-- textures.
-- The creep's layer draws the creep's own grid, whose cells are 1 where
-- creep lies, rather than a tile type of the map: the minimap leaves it out.
local GRASS, DIRT, POND, CREEP, RIM = 6, 3, 48, 1, 1
local TREES, FLAT, SEA = 7, 45, 60
local groundLayers = {} -- the layers' handles, for the minimap
local function AddGroundLayers()
    TheSim:RegisterPrefab("ground", {
        {type = "FILE", file = "levels/ground/masks.xml"},
        {type = "FILE", file = "levels/models/waterfalls.bin"},
        {type = "IMAGE", file = "levels/ground/masks.tex"},
        {type = "IMAGE", file = "levels/ground/masks_grass.tex"},
        {type = "IMAGE", file = "levels/ground/masks_dirt.tex"},
        {type = "IMAGE", file = "levels/ground/masks_pond.tex"},
        {type = "IMAGE", file = "levels/ground/masks_cliff.tex"},
        {type = "IMAGE", file = "levels/ground/masks_creep.tex"},
        {type = "IMAGE", file = "levels/ground/noise.tex"},
        {type = "IMAGE", file = "levels/ground/road_solid.tex"},
        {type = "IMAGE", file = "levels/ground/road_fade.tex"},
        {type = "IMAGE", file = "levels/ground/road_detail.tex"},
        {type = "IMAGE", file = "levels/textures/water_fall_mangrove_opaque.tex"},
        {type = "SHADER", file = "shaders/road.vsh"},
        {type = "SHADER", file = "shaders/cloud.vsh"},
    }, {})
    TheSim:LoadPrefabs({"ground"})
    local layers = camp:AddMapLayerManager()
    local handles, names = {}, {}
    for _, layer in ipairs({{"grass", GRASS}, {"dirt", DIRT}, {"pond", POND}, {"creep", CREEP}}) do
        handles[layer[1]] = layers:CreateRenderLayer(layer[2], "levels/ground/masks.xml",
            "levels/ground/masks_" .. layer[1] .. ".tex", "levels/ground/noise.tex")
        names[#names + 1] = string.format("%s %d", layer[1], handles[layer[1]])
        if layer[1] ~= "creep" then
            groundLayers[#groundLayers + 1] = handles[layer[1]]
        end
    end
    Log("ground layers: %s", table.concat(names, ", "))
    handles.cliff = layers:CreateRenderLayer(RIM, "levels/ground/masks.xml", "levels/ground/masks_cliff.tex",
        "levels/ground/noise.tex")
    for _, layer in ipairs({{"trees", TREES, "grass"}, {"flat", FLAT, "dirt"}, {"sea", SEA, "pond"}}) do
        handles[layer[1]] = layers:CreateRenderLayer(layer[2], "levels/ground/masks.xml",
            "levels/ground/masks_" .. layer[3] .. ".tex", "levels/ground/noise.tex")
    end
    return handles
end

-- The interiors: the hut's room (walls and floor from tools/groundgen.py),
-- and the two interior grids placed far from the camp; F2 shows the room.
local HUT_FLOOR = 40
local HUT_CENTRE = {1000, 1000}
local function AddInteriors()
    TheSim:RegisterPrefab("hut", {
        {type = "IMAGE", file = "levels/textures/hut_walls.tex"},
        {type = "IMAGE", file = "levels/textures/hut_floor.tex"},
    }, {})
    TheSim:LoadPrefabs({"hut"})
    local interiors = camp:AddInteriorManager()
    interiors:SetInteriorTile(HUT_FLOOR)
    interiors:SetCurrentCenterPos2d(HUT_CENTRE[1], HUT_CENTRE[2])
    interiors:SetDormantCenterPos2d(HUT_CENTRE[1] + 200, HUT_CENTRE[2])
    local hut = interiors:CreateInterior(40, 20, 30, "levels/textures/hut_walls.tex", "levels/textures/hut_floor.tex")
    Log("hut room: %d", hut)
    return hut
end

-- The camp's 48 x 48 plateau (4 units a tile, the fire on tile (24, 24) at
-- the origin): grass, a dirt clearing round the fire, the hut's dirt floor,
-- and the impassable rim (walled, its cliffs drawn) round the plateau and
-- across the camp's far side as a chasm, into which a pond on the far bank
-- falls; an inlet of the sea cuts the rim on the near side (its mouth the
-- sea, a tidal flat inside), and a grove of trees stands east of the fire.
-- Tile (i, j) is centred on world (4i - 96, 4j - 96); on the island's map it
-- is tile (campPatch + i, campPatch + j).
local MAP_SIZE = 48
local campMap, pathfinder, campPatch = nil, nil, 0
local function CampTileType(i, j)
    if j >= 30 and j <= 33 and i <= 3 then
        return i == 0 and SEA or FLAT
    elseif i >= 26 and i <= 28 and j >= 24 and j <= 26 then
        return TREES
    elseif i == 0 or j == 0 or i == MAP_SIZE - 1 or j == MAP_SIZE - 1 or ((j == 27 or j == 28) and i >= 21 and i <= 33) then
        return RIM
    elseif i >= 26 and i <= 29 and j >= 29 and j <= 31 then
        return POND
    elseif (i - 24) ^ 2 + (j - 24) ^ 2 <= 3 or (i >= 16 and i <= 17 and j >= 25 and j <= 26) then
        return DIRT
    end
    return GRASS
end

-- The camp's map is the generated island (scripts/worldgen_main.lua moves
-- it so that its START area lies in the map's middle, at the origin): the
-- two strings loaded, the island's tile types given the camp's ground (its
-- land grass, its sand dirt, its water the sea) and the plateau laid over
-- START. The island's land and shore lie round the plateau's rim.
local ISLAND_GROUND = {{7, GRASS, "land"}, {4, DIRT, "sand"}, {55, SEA, "water"}, {57, SEA, "water"}}
local function LayIsland(w, h, tiles, navigation)
    campMap:SetFromString(tiles)
    campMap:SetNavFromString(navigation)
    local under = campMap:GetTile(math.floor(w / 2), math.floor(h / 2))
    local kind = under == RIM and "impassable ground" or "other ground"
    for _, ground in ipairs(ISLAND_GROUND) do
        campMap:Replace(ground[1], ground[2])
        kind = under == ground[1] and ground[3] or kind
    end
    campPatch = math.floor(w / 2) - MAP_SIZE / 2
    for j = 0, MAP_SIZE - 1 do
        for i = 0, MAP_SIZE - 1 do
            campMap:SetTile(campPatch + i, campPatch + j, CampTileType(i, j))
        end
    end
    -- The island's land in the 8 tiles round the plateau.
    local land = 0
    for j = campPatch - 8, campPatch + MAP_SIZE + 7 do
        for i = campPatch - 8, campPatch + MAP_SIZE + 7 do
            local t = campMap:GetTile(i, j)
            local inside = i >= campPatch and j >= campPatch and i < campPatch + MAP_SIZE and j < campPatch + MAP_SIZE
            land = land + ((not inside and (t == GRASS or t == DIRT)) and 1 or 0)
        end
    end
    -- The navigation grid's landmass under Ash (127: none, the sea's).
    local x, _, z = Ents[characters[1]:GetGUID()].Transform:GetWorldPosition()
    local landmass = campMap:GetIslandAtPoint(x, 0, z) or 127
    Log("island map: %d x %d tiles, the camp on START (on the island's %s), %d land tiles round the plateau, %s", w,
        h, kind, land, landmass < 127 and "Ash on its landmass " .. landmass or "Ash on none of its landmasses")
end

-- Walled path cells: the pond (walkers go round it), the log pile and the
-- hut but for its door, all in 1-unit cells the path finder keeps clear of.
local HUT_DOOR = {-29.5, 0, 1}
local function WallCells(x0, z0, x1, z1, open)
    for x = x0, x1 do
        for z = z0, z1 do
            if not (open and open(x, z)) then
                pathfinder:AddWall(x + 0.5, 0, z + 0.5)
            end
        end
    end
end
local function AddPathWalls()
    WallCells(6, 18, 21, 29)
    WallCells(-10, -2, -7, 1)
    WallCells(-34, 2, -27, 9, function(x, z) return z == 2 and x >= -30 and x <= -29 end)
end

-- The road from the hut door to the fire, in the road effect.
local function AddRoad(roads)
    roads:BeginRoad()
    for _, p in ipairs({{HUT_DOOR[1], HUT_DOOR[3]}, {-20, 2.5}, {-10, 3.5}, {-2.5, 1.5}}) do
        roads:AddSmoothedControlPoint(p[1], p[2])
    end
    for strip = 0, 3 do
        roads:SetStripEffect(strip, "shaders/road.vsh")
        roads:SetStripWrapMode(strip, 0, 0)
        local shape = strip == 3 and "road_solid" or "road_fade"
        roads:SetStripTextures(strip, "levels/ground/" .. shape .. ".tex", "levels/ground/road_detail.tex",
            "levels/ground/road_detail.tex")
    end
    roads:GenerateVB(4, 1.6, 2.0, 0.6, 0.9, 0, false)
    roads:GenerateQuadTree()
end

-- The spawner stone by the road: asleep by day (no reach, so its creep
-- recedes), it wakes when told "creepactivate" at dusk and creep spreads
-- round it. The camp's creep is drawn in the creep ground layer.
local STONE, STONE_REACH = {-7, 0, 6}, 10
local campCreep, stone = nil, nil
local function AddCreepStone(layers, saved)
    campCreep = camp:AddGroundCreep()
    campCreep:AddRenderLayer(layers.creep)
    campCreep:SetUpdateInterval(0.25)
    if saved and saved ~= "" then
        campCreep:SetFromString(saved)
    end
    local e = TheSim:CreateEntity()
    e:SetName("spawner stone")
    e:SetParent(camp)
    e:AddTransform():SetPosition(STONE[1], STONE[2], STONE[3])
    stone = e:AddGroundCreepEntity()
    names[e:GetGUID()] = "the spawner stone"
end
local function WakeStone()
    if campCreep then
        campCreep:TriggerCreepSpawners(STONE[1], STONE[2], STONE[3])
    end
end

-- The camp's flooding: by day in tide mode (the sea holds the inlet's flat
-- full), at dusk in flood mode, where puddles spring up on land and spread;
-- its water is drawn in the pond's look.
local campFlooding = nil
local function AddCampFlooding(saved)
    campFlooding = camp:AddFlooding()
    campFlooding:AddRenderLayer(Ents[camp:GetGUID()].MapLayerManager:CreateRenderLayer(2, "levels/ground/masks.xml",
        "levels/ground/masks_pond.tex", "levels/ground/noise.tex"))
    campFlooding:SetTargetDepth(3)
    if saved and saved ~= "" then
        campFlooding:SetFromString(saved)
    end
end
local function FloodAtDusk()
    if campFlooding then
        campFlooding:ChangeToFloodMode()
    end
end

-- The grove's tiles cast the canopy's moving shade: crowns of leaves
-- (tools/groundgen.py) that turn and drift slowly over the grove.
local function AddCanopy()
    TheSim:RegisterPrefab("canopy", {{type = "IMAGE", file = "levels/ground/canopy.tex"}}, {})
    TheSim:LoadPrefabs({"canopy"})
    TheSim:SetCanopyTileTypes({TREES})
    TheSim:SetCanopyTexture("levels/ground/canopy.tex")
    TheSim:SetCanopyScale(4)
    TheSim:SetCanopyStrength(0.85)
    TheSim:SetCanopyEnabled(true)
end

-- Builds the camp's map on the camp entity, restoring the visited tiles
-- saved by an earlier run ('0' and '1' per tile, rows in order), and the
-- creep's and the flood's strings.
local function BuildCampMap(layers, hut, grid, visited, creep, flood)
    campMap = camp:AddMap()
    local roads = camp:AddRoadManager()
    pathfinder = camp:AddPathfinder()
    local clouds = camp:AddCloudComponent()
    clouds:SetRegionSize(200, 8)
    clouds:SetCloudSize(40, 6)
    clouds:SetCloudTexture("fx/smoke.tex")
    clouds:SetCloudEffect("shaders/cloud.vsh")
    clouds:SetMultColour(0.8, 0.85, 0.9, 0.35)
    campMap:SetSize(grid.w, grid.h)
    campMap:SetNavSize(grid.w, grid.h)
    LayIsland(grid.w, grid.h, grid.tiles, grid.navigation)
    if visited and #visited == MAP_SIZE * MAP_SIZE then
        for k = 1, #visited do
            if visited:sub(k, k) == "1" then
                campMap:VisitTile(campPatch + (k - 1) % MAP_SIZE, campPatch + math.floor((k - 1) / MAP_SIZE))
            end
        end
    end
    for _, name in ipairs({"grass", "dirt", "pond", "trees", "flat", "sea"}) do
        campMap:AddRenderLayer(layers[name])
    end
    campMap:SetUndergroundRenderLayer(layers.cliff)
    campMap:SetImpassableType(RIM)
    campMap:AddInterior(hut)
    AddRoad(roads)
    -- Physics mode 1: the pond and the rim are walls.
    campMap:Finalize(0, 1)
    campMap:SetInteriorWallsTexture(hut, "levels/textures/hut_walls.tex")
    campMap:SetInteriorFloorTexture(hut, "levels/textures/hut_floor.tex")
    AddPathWalls()
    AddCreepStone(layers, creep)
    AddCampFlooding(flood)
    AddCanopy()
    -- Dusk may have fallen while the island was being made.
    if dusk then
        WakeStone()
        FloodAtDusk()
    end
    Log("camp map: %d x %d, %d walkable tiles, %d seen, %d waterfalls", grid.w, grid.h,
        campMap:GetNumWalkableTiles(), campMap:GetNumVisitedTiles(), campMap:GetNumWaterfalls())
end
-- The plateau's tiles Ash has seen (its walls keep Ash on it).
local function VisitedString()
    local bits = {}
    for j = 0, MAP_SIZE - 1 do
        for i = 0, MAP_SIZE - 1 do
            bits[#bits + 1] = campMap:TileVisited(campPatch + i, campPatch + j) and "1" or "0"
        end
    end
    return table.concat(bits)
end
-- How many of the camp's tile centres have creep and water, for the log.
local function CreepAndWaterTiles()
    local creep, water = 0, 0
    for j = 0, MAP_SIZE - 1 do
        for i = 0, MAP_SIZE - 1 do
            local x, z = 4 * i - 96, 4 * j - 96
            creep = creep + (campCreep:OnCreep(x, 0, z) and 1 or 0)
            water = water + (campFlooding:OnFlood(x, 0, z) and 1 or 0)
        end
    end
    return creep, water
end
-- The creep's and the flood's strings are empty until they have read the
-- map; an empty one would wipe what was saved, so it is not written.
local function SaveVisitedTiles()
    if campMap then
        Log("saving the camp: creep on %d tiles, water on %d", CreepAndWaterTiles())
        TheSim:SetPersistentString("sample_tiles", VisitedString(), false)
        for key, state in pairs({sample_creep = campCreep, sample_flood = campFlooding}) do
            local text = state:GetAsString()
            if text ~= "" then
                TheSim:SetPersistentString(key, text, false)
            end
        end
    end
end
-- The camp's saved state, read at start: the seed of its island (made
-- again from it) and, for that island, the visited tiles, the creep and the
-- flood; done gets the seed.
local saved = {}
local function LoadSavedCamp(done)
    local keys = {"sample_island", "sample_tiles", "sample_creep", "sample_flood"}
    local function Next(k)
        if k > #keys then
            done(tonumber(saved[1]))
            return
        end
        TheSim:GetPersistentString(keys[k], function(ok, text)
            saved[k] = ok and text or nil
            Next(k + 1)
        end)
    end
    Next(1)
end

-- The walkers walk by the path finder: each in turn heads for a goal across
-- the camp and follows the smoothed steps round the pond, the log pile and
-- the hut; a search that fails is logged and the next goal taken. In the
-- dark a walker heads for the fire and stays there.
local GOALS = {
    {"the far side of the pond", 14, 32}, {"the hut door", HUT_DOOR[1], HUT_DOOR[3]},
    {"the log pile", -8, -4}, {"the fire", 0, -1.2},
}
local FIRE_GOAL = 4
local function HeadFor(w, goal)
    local x, _, z = w.t:GetWorldPosition()
    w.goal, w.steps = goal, nil
    if not pathfinder then
        return -- the camp has no map yet: the walker sets off once it has
    end
    w.search = pathfinder:SubmitSearch(x, 0, z, GOALS[goal][2], 0, GOALS[goal][3])
end
local function NextGoal(w)
    if w.dark then
        return FIRE_GOAL
    end
    return (w.goal or w.first) % #GOALS + 1
end
local function PollSearch(w)
    local status = pathfinder:GetSearchStatus(w.search)
    if status == 0 then
        return
    end
    if status == 1 then
        w.steps, w.step = pathfinder:GetSearchResult(w.search).steps, 1
        Log("%s walks to %s in %d steps", w.name, GOALS[w.goal][1], #w.steps)
    else
        Log("%s finds no way to %s", w.name, GOALS[w.goal][1])
    end
    pathfinder:KillSearch(w.search)
    w.search = nil
    if not w.steps then
        HeadFor(w, NextGoal(w) % #GOALS + 1)
    end
end
local function Route(w)
    if not pathfinder or w.stay then
        return
    elseif w.search then
        PollSearch(w)
        return
    elseif not w.steps then
        HeadFor(w, NextGoal(w))
        return
    end
    local p = w.steps[w.step]
    if not p then
        Log("%s reaches %s", w.name, GOALS[w.goal][1])
        w.steps = nil
        w.stay = w.dark and w.goal == FIRE_GOAL
        return
    end
    local x, _, z = w.t:GetWorldPosition()
    local dx, dz = p.x - x, p.z - z
    if dx * dx + dz * dz < 1 then
        w.step = w.step + 1
    else
        w.t:SetRotation(math.deg(math.atan2(-dz, dx)))
    end
end

-- F2 takes the view into the hut's room and back out to the camp.
local campHut, inHut = nil, false
local function CampView()
    TheSim:SetCameraPos(0, 8, -11)
    TheSim:SetCameraDir(0, -0.6, 0.8)
    TheSim:SetCameraUp(0, 0.8, 0.6)
end
local function ToggleHutView()
    if not campMap then
        return
    end
    inHut = not inHut
    campMap:SetInterior(inHut and campHut or -1)
    if inHut then
        -- The room's back wall stands on its -x side: the view looks along -x.
        TheSim:SetCameraPos(HUT_CENTRE[1] + 42, 24, HUT_CENTRE[2])
        TheSim:SetCameraDir(-0.87, -0.49, 0)
        TheSim:SetCameraUp(-0.49, 0.87, 0)
    else
        CampView()
    end
    Log("the view goes %s the hut", inHut and "into" or "out of")
end

-- The minimap (F3): the camp's map from above in the top-left corner,
-- turning with the camera round the "player" walker, the fog lifting where
-- it walks, and icons for the fire, the hut and the walkers; F4 zooms it;
-- inside the hut, the plan of the hut and its store room with the passage
-- between them. It is made once the camp's map is built, on an entity of
-- its own (a new entity's components start with the world as it is then,
-- and the minimap takes the world's map as it starts): until then F3 does
-- nothing but say so.
local minimap, minimapPanel, minimapImage, minimapTexture = nil, nil, nil, -1
local MINIMAP_FARTHEST = 3 -- zoom steps: 1 is the closest view

-- An icon-bearing entity standing at (x, z): the hut has no body of its own.
local function AddMapMarker(name, x, z, icon)
    local e = TheSim:CreateEntity()
    e:SetName(name)
    e:AddTransform():SetPosition(x, 0, z)
    local mark = e:AddMiniMapEntity()
    mark:SetIcon(icon)
    return e, mark
end
local function AddMiniMap()
    local entry = Ents[camp:GetGUID()]
    if minimap or not (entry and entry.Map) then
        return
    end
    TheSim:RegisterPrefab("minimap", {
        {type = "SHADER", file = "shaders/minimap.vsh"},
        {type = "IMAGE", file = "images/visited.tex"},
        {type = "IMAGE", file = "levels/textures/map_interior/frame.tex"},
        {type = "IMAGE", file = "levels/textures/map_interior/passage.tex"},
        {type = "IMAGE", file = "levels/textures/map_interior/passage_blocked.tex"},
        {type = "IMAGE", file = "levels/textures/map_interior/passage_unknown.tex"},
    }, {})
    TheSim:LoadPrefabs({"minimap"})
    local holder = TheSim:CreateEntity()
    holder:SetName("minimap view")
    minimap = holder:AddMiniMap()
    minimap:SetEffects(nil, "shaders/minimap.vsh")
    minimap:AddAtlas("images/ui.xml")
    for _, handle in ipairs(groundLayers) do
        minimap:AddRenderLayer(handle)
    end
    minimap:SetRevealRadiusMultiplier(3)
    characters[1]:AddTag("player")
    for i, c in ipairs(characters) do
        local icon = c:AddMiniMapEntity()
        icon:SetIcon(i == 1 and "yellow" or "sky")
        icon:SetPriority(i == 1 and 2 or 1)
    end
    fire:AddMiniMapEntity():SetIcon("orange")
    AddMapMarker("hut", -30.5, 5.5, "brown") -- the middle of the hut's walls
    minimap:AddInteriorMapRoom("hut", "levels/textures/hut_floor.tex", 40, 30, 1.1, 1.1, true, true)
    minimap:AddInteriorMapRoom("store", "levels/textures/hut_floor.tex", 20, 15, 1.1, 1.1, true, false)
    minimap:ConnectInteriorsNorthToSouth("hut", "store", false, false, false)
    -- The plan is drawn round its symbols: the hearth in the middle of the
    -- hut's room is one. Its icon is off, so the camp's map leaves it out.
    local hearth, hearthMark = AddMapMarker("hearth", HUT_CENTRE[1], HUT_CENTRE[2], "red")
    hearthMark:SetEnabled(false)
    minimap:AddPrefabMapSymbol("hut", hearth:GetGUID())
    minimap:PositionPrefabMapSymbols()
    minimapPanel = AddAnchored("minimap", 1, 1, 20, -20) -- top left
    minimapImage = minimapPanel:AddImageWidget()
    minimapImage:SetHAnchor(1)
    minimapImage:SetVAnchor(1)
    minimapPanel:Hide()
    Log("minimap ready on the camp's map (F3 shows it)")
end
-- The picture is made anew when the window's size changes: the panel follows.
local function UpdateMiniMap()
    local handle = minimap and minimap:GetTextureHandle() or -1
    if handle ~= -1 and handle ~= minimapTexture then
        if minimapTexture == -1 then
            minimap:Zoom(-2) -- the closest view
        end
        minimapTexture = handle
        -- A texture brings its own size: the panel's is set after it.
        minimapImage:SetTextureHandle(handle)
        minimapImage:SetSize(256, 144)
    end
end
local function ToggleMiniMap()
    if not minimap or minimapTexture == -1 then
        Log("no minimap: the camp has no map to show")
        return
    end
    minimap:ToggleVisibility()
    if minimap:IsVisible() then
        minimapPanel:Show()
    else
        minimapPanel:Hide()
    end
    Log("minimap %s", minimap:IsVisible() and "shown" or "hidden")
end
-- F4: one step closer a press; past the closest it goes back out.
local function ZoomMiniMap()
    if not minimap then
        return
    end
    local zoom = minimap:GetZoom()
    minimap:Zoom(zoom > 1 and -1 or MINIMAP_FARTHEST - zoom)
    Log("minimap zoom %d", minimap:GetZoom())
end

local function AddLog(i)
    local log = TheSim:CreateEntity()
    log:SetName("log " .. i)
    log:AddTag("fuel")
    log:SetParent(fire)
    local angle = (i - 1) * 2 * math.pi / 3
    local t = log:AddTransform()
    t:SetPosition(1.5 * math.cos(angle), 0, 1.5 * math.sin(angle))
    t:SetRotation(math.deg(angle) + 90)
    logs[#logs + 1] = log
end

-- The interface's texts: two font aliases named through a font manager, the
-- camp's title at the top, a live counter of visits and ticks on the status
-- line, and a field under the title that renames the camp as the player
-- types (Backspace, Delete, the arrows, Home and End edit; Ctrl+U clears,
-- Ctrl+V pastes).
local campTitle, counter, nameField, nameText = nil, nil, nil, nil
local function AddInterfaceTexts(title, status)
    local fonts = camp:AddFontManager()
    fonts:RegisterFont("fonts/sans.zip", "title")
    fonts:RegisterFont("fonts/sans.zip", "body")
    campTitle = title:AddTextWidget()
    campTitle:SetFont("title")
    campTitle:SetSize(40)
    campTitle:SetString(camp:GetName())
    -- A text is drawn centred on its entity: the line's region starts at its left edge.
    counter = status:AddTextWidget()
    counter:SetFont("body")
    counter:SetSize(20)
    counter:SetRegionSize(760, 24)
    counter:SetHAnchor(1) -- left within the region
    local field = AddAnchored("name field", 0, 1, 0, -90) -- top centre
    local text = field:AddTextWidget()
    text:SetFont("body")
    text:SetSize(22)
    text:SetRegionSize(320, 28)
    text:SetColour(1, 0.85, 0.6, 1)
    text:SetString(camp:GetName())
    nameText = text
    nameField = field:AddTextEditWidget()
    nameField:SetAllowClipboardPaste(true)
end

-- The name field types the window's text (any layout, composed characters
-- too); keys only edit it (arrows, Backspace, Ctrl shortcuts). The camp and
-- its title take the name.
local KEY_BACKSPACE, KEY_ENTER, KEY_ESCAPE, KEY_SPACE, KEY_DELETE = 8, 13, 27, 32, 127
local KEY_RIGHT, KEY_LEFT, KEY_HOME, KEY_END = 275, 276, 278, 279
local KEY_CTRL, KEY_SHIFT = 401, 402
local function RenameCamp()
    local name = nameField:GetString()
    if name ~= camp:GetName() then
        camp:SetName(name)
        campTitle:SetString(name)
        Log("the camp is now called '%s'", name)
    end
end
local function EditCampName(key)
    nameField:OnKeyDown(key)
    RenameCamp()
end
local function TypeCampName(text)
    nameField:OnTextInput(text)
    RenameCamp()
end

-- The characters' looks: an animation, a label and, for Ash, a lantern
-- following the hand. Each plays walk or idle once; on "animover" the next
-- is queued by whether the walker moved since. Every walker rests for two
-- seconds in eight.
local looks = {} -- by walker GUID: {anim, moving, speed, body, x, z}
local hovered = nil
local function AddLooks(c, name, body, speed)
    local anim = c:AddAnimState()
    anim:SetBank("hero")
    anim:SetBuild("hero")
    anim:SetScale(2.5, 2.5)
    anim:PlayAnimation("walk")
    local label = c:AddLabel()
    label:SetFont("stint-small")
    label:SetFontSize(22)
    label:SetPos(0, 2.6, 0)
    label:SetText(name)
    label:Enable(true)
    local x, _, z = Ents[c:GetGUID()].Transform:GetWorldPosition()
    looks[c:GetGUID()] = {anim = anim, moving = true, speed = speed, body = body, x = x, z = z}
    if name == "Ash" then
        local lantern = TheSim:CreateEntity()
        lantern:SetName("lantern")
        lantern:AddTransform()
        local la = lantern:AddAnimState()
        la:SetBank("hero")
        la:SetBuild("hero")
        la:SetScale(2.5, 2.5)
        la:PlayAnimation("lantern", true)
        lantern:AddFollower():FollowSymbol(c:GetGUID(), "hand", 0, 0, 0)
        local glow = lantern:AddLight()
        glow:SetColour(1, 0.8, 0.4)
        glow:SetRadius(1.5)
        glow:SetIntensity(0.6)
        glow:Enable(true)
    end
end

local function StrideOrRest()
    for guid, l in pairs(looks) do
        local resting = (ticks + guid * 37) % 240 < 60
        l.body:SetMotorVel((resting or not walkers[guid].steps) and 0 or l.speed, 0, 0)
        local x, _, z = walkers[guid].t:GetWorldPosition()
        l.moving = (x - l.x) ^ 2 + (z - l.z) ^ 2 > 0.0004
        l.x, l.z = x, z
    end
end

function OnMouseMove(x, y)
    -- The pick answers the entity's Ents entry.
    local e, guid = TheSim:GetEntityAtScreenPoint(x, y), nil
    for g in pairs(looks) do
        if e and Ents[g] == e then
            guid = g
        end
    end
    if guid ~= hovered then
        -- The added colour is lit like the rest of the character, so in the
        -- dark it would add nothing: the highlight also lights the
        -- character, whatever the light around it.
        if hovered then
            looks[hovered].anim:SetAddColour(0, 0, 0, 0)
            looks[hovered].anim:SetLightOverride(0)
        end
        if guid then
            looks[guid].anim:SetAddColour(0.35, 0.3, 0.1, 0)
            looks[guid].anim:SetLightOverride(0.8)
            Log("%s is under the mouse", names[guid])
        end
        hovered = guid
    end
end

-- World generation: one island at a time; the callback gets the text the
-- generation returned, or an error chunk that returns the message (run
-- with no globals, so it cannot touch the camp's).
local island = {asked = nil, text = nil, cells = nil}

-- The island's area cells as outlines on its ground (shown with F1's debug
-- drawing): the generation's units are tiles, its START in the middle.
local function ShowIslandCells(lines)
    local w, h = string.match(lines, "\nsize (%d+) (%d+)")
    local middleX, middleZ = math.floor((tonumber(w) or 0) / 2), math.floor((tonumber(h) or 0) / 2)
    if not island.cells then
        local entity = TheSim:CreateEntity()
        entity:SetName("island cells")
        island.cells = entity:AddDebugRender()
    end
    local render = island.cells
    render:Flush()
    render:SetRenderLoop(true)
    for line in string.gmatch(lines, "cell ([^\n]*)") do
        local v = {}
        for n in string.gmatch(line, "%S+") do
            v[#v + 1] = tonumber(n)
        end
        for k = 1, #v - 1, 2 do
            local j = k + 2 <= #v and k + 2 or 1
            render:Line(4 * (v[k] - middleX), 4 * (v[k + 1] - middleZ), 4 * (v[j] - middleX), 4 * (v[j + 1] - middleZ),
                0.3, 1, 0.4, 1)
        end
    end
end

-- A new island on the camp's map: the walkers go back to their places
-- round the fire, the minimap's ground is drawn again and the flood starts
-- over from the new island's water (in the mode of the time of day). The
-- creep stays: it lies on the plateau, the same on every island.
local function MoveCampToIsland(grid)
    local mapW, mapH = campMap:GetSize()
    if mapW ~= grid.w or mapH ~= grid.h then
        Log("the new island is %d x %d, the camp's map %d x %d: the camp stays", grid.w, grid.h, mapW, mapH)
        return false
    end
    campMap:ResetVisited()
    LayIsland(grid.w, grid.h, grid.tiles, grid.navigation)
    campMap:Finalize(0, 1)
    for _, layer in ipairs(minimap and {GRASS, DIRT, POND, CREEP} or {}) do
        minimap:RebuildLayer(layer, 0, 0)
    end
    local mode = dusk and 0 or 1 -- flood, tide
    campFlooding:SetModeData(mode, 1 - mode)
    for guid, w in pairs(walkers) do
        if w.search then
            pathfinder:KillSearch(w.search)
        end
        w.search, w.steps, w.stay = nil, nil, false
        looks[guid].body:Teleport(w.home[1], 0, w.home[2])
    end
    Log("the camp moves to the new island: the walkers are back round the fire")
    return true
end

-- The island that came back becomes the camp's map: the first one the camp
-- is built on, with what was saved for that island; a later one (F5) takes
-- its place. Its seed is saved, so that the next run makes the same island.
local campLayers = nil
local function PutCampOnIsland(text)
    local seed = tonumber(string.match(text, "\nseed (%-?%d+)"))
    local w, h = string.match(text, "\nsize (%d+) (%d+)")
    local tiles = string.match(text, "\ntiles (%S+)")
    local navigation = string.match(text, "\nnavigation (%S+)")
    if not (seed and w and tiles and navigation) then
        return
    end
    local grid = {w = tonumber(w), h = tonumber(h), tiles = tiles, navigation = navigation}
    if not campMap then
        local same = tonumber(saved[1]) == seed
        BuildCampMap(campLayers, campHut, grid, same and saved[2], same and saved[3], same and saved[4])
        AddMiniMap()
    elseif not MoveCampToIsland(grid) then
        return
    end
    TheSim:SetPersistentString("sample_island", tostring(seed), false)
end

-- Without a seed the generation picks one and answers it.
local function AskForIsland(seed)
    if island.asked then
        return
    end
    island.asked = walltime()
    TheSim:GenerateNewWorld(seed and "size=256 seed=" .. seed or "size=256", "", function(text)
        island.asked = nil
        if string.sub(text, 1, 8) == "error = " then
            local chunk = loadstring(text)
            local ok, message = false, text
            if chunk then
                ok, message = pcall(setfenv(chunk, {}))
            end
            text = "no island: " .. string.match(tostring(message), "[^\n]*")
        end
        island.text = string.match(text, "[^\n]*")
        ShowIslandCells(text)
        PutCampOnIsland(text)
        Log("world generation: %s", island.text)
    end)
end

local function IslandStatus()
    if island.asked then
        return string.format("generating the island... %d s", walltime() - island.asked)
    end
    return island.text
end

-- The message of the day: when the settings name its picture's address
-- ("MISC", "MOTD_URL" in settings.ini), the picture downloaded from there
-- replaces the sky in the top-right panel, and a newer one replaces it in
-- turn; the panel keeps the sky while none has come.
local function ShowNewsPicture(image)
    local url = TheSim:GetSetting("MISC", "MOTD_URL")
    if not url or url == "" then
        return
    end
    TheSim:GetMOTDImage(url, false, url, function(ok)
        image:SetTexture("images/motd.xml", "motd")
        image:SetSize(200, 110)
        Log("news picture from %s: %s", url, ok and "new" or "the one kept from before")
    end)
end

function Start()
    print("Wildlorn sample game started")
    -- The debug texts' two fonts, both the sample font.
    TheSim:RegisterPrefab("debugfonts", {{type = "FONT", file = "fonts/sans.zip"}}, {})
    TheSim:LoadPrefabs({"debugfonts"})
    TheSim:LoadFont("fonts/sans.zip", "stint-small")
    TheSim:LoadFont("fonts/sans.zip", "stint-ucr")
    TheSim:RegisterPrefab("hero", {{type = "ANIM", file = "anim/hero.zip"}}, {})
    TheSim:LoadPrefabs({"hero"})
    camp = TheSim:CreateEntity()
    camp:SetName("Ember Hollow")
    camp:AddTag("camp")
    fire = TheSim:CreateEntity()
    fire:SetName("campfire")
    fire:AddTag("fire")
    fire:AddTag("warm")
    fire:SetParent(camp)
    camp:AddTransform()
    fire:AddTransform()
    TheSim:SetAmbientColour(DAY[1], DAY[2], DAY[3])
    fireLight = fire:AddLight()
    fireLight:SetColour(1, 0.6, 0.2)
    fireLight:SetRadius(2)
    fireLight:SetIntensity(0.5)
    fireLight:Enable(true)
    fire:AddSoundEmitter():PlaySound("sample/fire_crackle", "crackle", 0.7)
    TheSim:SetReverbPreset("camp")
    for i = 1, 3 do
        AddLog(i)
    end
    Log("camp %d holds the fire %d with %d logs", camp:GetGUID(), fire:GetGUID(), #logs)
    -- The platform keeps the award: the game service logs it the first time only.
    if TheGameService then
        TheGameService:RegisterAchievement("First fire", "FIRST_FIRE", 1)
    end
    local fp = fire:AddPhysics()
    fp:SetCylinder(1.5, 1)
    fp:SetCollisionGroup(PROP)
    fp:CollidesWith(CHARACTER)
    local pile = TheSim:CreateEntity()
    pile:SetName("log pile")
    pile:SetParent(camp)
    pile:AddTransform():SetPosition(-8, 0, 0)
    local pp = pile:AddPhysics()
    pp:SetRectangle(1, 1.5, 1.5)
    pp:SetCollisionGroup(PROP)
    pp:CollidesWith(CHARACTER)
    names[pile:GetGUID()] = "the log pile"
    names[fire:GetGUID()] = "the fire"
    for i, name in ipairs({"Ash", "Birch", "Cedar"}) do
        local c = TheSim:CreateEntity()
        c:SetName(name)
        c:SetParent(camp)
        local t = c:AddTransform()
        t:SetEightFaced()
        local angle = (i - 1) * 2 * math.pi / 3 + math.pi / 6
        local x, z = 8 * math.cos(angle), 8 * math.sin(angle)
        t:SetPosition(x, 0, z)
        -- Heading 0 looks along +x and turning takes +x towards -z, so the
        -- heading that looks from (x, z) at the origin is atan2(z, -x).
        t:SetRotation(math.deg(math.atan2(z, -x)))
        characters[#characters + 1] = c
        local p = c:AddPhysics()
        p:SetMass(1)
        p:SetCapsule(0.5, 1)
        p:CollidesWith(CHARACTER + PROP + GROUND)
        p:SetMotorVel(2 + i * 0.5, 0, 0)
        walkers[c:GetGUID()] = {t = t, name = name, first = i, home = {x, z}}
        if i == 1 then
            c:AddTag("player")
        end
        c:AddLightWatcher()
        emitters[c:GetGUID()] = c:AddSoundEmitter()
        names[c:GetGUID()] = name
        AddLooks(c, name, p, 2 + i * 0.5)
        local wx, wy, wz = t:GetWorldPosition()
        Log("%s stands at (%.1f, %.1f, %.1f) facing the fire: heading %.0f, facing %d", name, wx, wy, wz,
            t:GetRotation(), t:GetFacing())
    end

    local title, ui = AddAnchored("title", 0, 1, 0, -40) -- top centre
    -- The status line sits above the corner where the engine's build text goes.
    -- Its 760-wide region is centred on the anchor, so the line starts 20 in.
    local status = AddAnchored("status line", 1, 2, 400, 84) -- bottom left
    AddInterfaceTexts(title, status)
    broadcast = camp:AddBroadcastingOptions()
    -- The camera looks down on the camp, so the shadows on the ground show.
    -- Its up is square to its direction: a view whose up leans along the
    -- direction would shear the characters, who face the view, toward the
    -- screen's edges.
    CampView()
    AddCampEffects({fire, pile, characters[1], characters[2], characters[3]})

    Log("UI: title anchored top-centre, status line bottom-left, scale %.2f", ui:GetScale())

    -- A panel from the sample atlas in the top-right corner, its top-right
    -- edge on the anchor point, scaled with the window.
    TheSim:RegisterPrefab("hud", {{type = "ATLAS", file = "images/ui.xml"}}, {})
    TheSim:LoadPrefabs({"hud"})
    local panel = AddAnchored("panel", 2, 1, -20, -20) -- top right
    local image = panel:AddImageWidget()
    image:SetTexture("images/ui.xml", "sky")
    image:SetSize(200, 110)
    image:SetHAnchor(2)
    image:SetVAnchor(1)
    image:SetTint(1, 1, 1, 0.85)
    ShowNewsPicture(image)
    AddVideoAndGrading()
    campHut = AddInteriors()
    campLayers = AddGroundLayers()

    TheSim:GetPersistentString("sample_visits", function(ok, text)
        visits = (ok and tonumber(text) or 0) + 1
        TheSim:SetPersistentString("sample_visits", tostring(visits), false, function(saved)
            print(string.format("visit %d saved: %s", visits, tostring(saved)))
        end)
    end)
    -- The camp is built on its island once the island comes back.
    LoadSavedCamp(AskForIsland)
end

-- The name field has the keyboard while the camp is being renamed: a
-- printable key other than Space, or an editing key, starts the renaming
-- (and is its first key); Enter or Escape ends it. A key the field takes is
-- its own and no control: while renaming, Space types a space and the Enter
-- that ends the renaming feeds no fire. A control comes before its key in
-- the same input update, so a control's log waits for the keys of that
-- update and goes on the fire once they are through.
local renaming, feedWaiting = false, false
local function FeedTheFire()
    if not feedWaiting then
        return
    end
    feedWaiting = false
    AddLog(#logs + 1)
    fire:AddTag("warm")
    Log("a log is put on the fire at tick %d", ticks)
end
function WallUpdate(dt)
    FeedTheFire()
    frames = frames + 1
    TheSim:DebugStringScreen("F1 toggles the debug drawing", 20, 140, 16)
end

function GetDebugString()
    local warm = fire and fire:IsValid() and fire:HasTag("warm")
    return string.format("camp: %d logs, the fire is %s", #logs, warm and "burning" or "out")
end

-- F6 drops a flood puddle by the player (by the fire when there is none) on
-- the camp map's flooding, once the flooding has read the map. Without a map
-- F6 does nothing.
local KEY_F6 = 287
local puddleWanted = false
local function AskForPuddle()
    puddleWanted = campFlooding ~= nil
    if not puddleWanted then
        Log("F6: there is no world map, so no puddle")
    end
end
local function DropPuddle()
    local flooding = puddleWanted and campFlooding
    -- The flooding's string stays empty until it has read the map.
    if not flooding or flooding:GetAsString() == "" then
        return
    end
    puddleWanted = false
    -- The player's entry in Ents, or the fire's.
    local by = TheSim:FindFirstEntityWithTag("player") or Ents[fire:GetGUID()]
    local x, _, z = by.Transform:GetWorldPosition()
    -- The four flood cells of one map tile, unblocked first: tide mode
    -- keeps dry land blocked.
    for _, d in ipairs({{0, 0}, {2, 0}, {0, 2}, {2, 2}}) do
        flooding:SetIsPositionBlocked(x + 3 + d[1], 0, z + 3 + d[2], false, false)
        flooding:SetPositionPuddleSource(x + 3 + d[1], 0, z + 3 + d[2])
    end
    Log("F6: a puddle at (%.0f, %.0f), flooded %s", x + 3, z + 3, tostring(flooding:OnFlood(x + 3, 0, z + 3)))
end

-- Broadcasting's state on the status line once it has been turned on.
local function BroadcastStatus()
    if not broadcast or not broadcast:IsInitialized() then
        return ""
    end
    return ", broadcast: " .. broadcast:GetStreamingStateString()
end

local lastBroadcastStatus = ""
function Update(dt)
    FeedTheFire()
    DropPuddle()
    UpdateMiniMap()
    TheSim:UpdateCanopyRenderer(dt)
    ticks = ticks + 1
    local broadcastStatus = BroadcastStatus()
    if broadcastStatus ~= lastBroadcastStatus then
        lastBroadcastStatus = broadcastStatus
        Log("broadcasting state%s", broadcastStatus)
    end
    local seen = string.format("%d tiles seen, ", campMap and campMap:GetNumVisitedTiles() or 0)
    counter:SetString(seen .. (IslandStatus() or string.format("visit %d, tick %d", visits, ticks)) .. broadcastStatus)
    StrideOrRest()
    TendFire()
    for guid, w in pairs(walkers) do
        Route(w)
        if (ticks + guid) % 12 == 0 then
            emitters[guid]:PlaySound("sample/footstep", nil, 0.5)
        end
    end
    -- The fire flickers; after the last log, the ambient fades to night.
    fireLight:SetIntensity(0.5 + (math.random() - 0.5) * 0.08)
    if dusk then
        local k = math.min((ticks - dusk) / 150, 1)
        TheSim:SetAmbientColour(DAY[1] + (NIGHT[1] - DAY[1]) * k, DAY[2] + (NIGHT[2] - DAY[2]) * k,
            DAY[3] + (NIGHT[3] - DAY[3]) * k)
        grading:SetColourCubeLerp(0, k)
    end
    -- The clip loops: Play after its end loads it again (a clip gone since
    -- stops the panel rather than retrying every tick).
    if video and video:IsDone() then
        video:Play()
        if video:IsDone() then
            video = nil
        end
    end
    if ticks % 300 == 0 then
        SaveVisitedTiles()
    end
    if ticks % 30 == 0 then
        print(string.format("tick %d (%d frames)", ticks, frames))
        local facings = {}
        for _, c in ipairs(characters) do
            local t = Ents[c:GetGUID()].Transform
            facings[#facings + 1] = string.format("%s heading %.0f facing %d", c:GetName(), t:GetRotation(), t:GetFacing())
        end
        Log("facings: %s", table.concat(facings, ", "))
        -- Every second one log burns up; dusk falls after the last.
        local log = table.remove(logs)
        if log then
            log:Retire()
            Log("a log burns up at tick %d", ticks)
            if TheGameService then
                TheGameService:AwardAchievement("First fire")
            end
            if #logs == 0 then
                fire:RemoveTag("warm")
                Log("the fire goes out at tick %d", ticks)
            end
        elseif not dusk then
            dusk = ticks
            Log("dusk falls at tick %d: the fire glows at %.2f", ticks, TheSim:GetLightAtPoint(0, 0, 0))
            WakeStone()
            FloodAtDusk()
        end
    end
end

function PostUpdate(dt)
end

-- The walkers' light watchers: in the dark, a walker heads for the fire.
-- A walker's animation that ends queues the next one.
function PushEntityEvent(guid, event, data)
    local w = walkers[guid]
    local l = looks[guid]
    if event == "animover" and l then
        local nextAnim = l.moving and "walk" or "idle"
        if not l.anim:IsCurrentAnimation(nextAnim) then
            Log("%s %s at tick %d", names[guid], l.moving and "walks on" or "stops to rest", ticks)
        end
        l.anim:PushAnimation(nextAnim, false)
    elseif event == "enterdark" and w then
        w.dark = true
        HeadFor(w, FIRE_GOAL)
        Log("%s: it is dark here, back to the fire", names[guid])
    elseif event == "enterlight" and w then
        Log("%s stands in the firelight", names[guid])
    elseif event == "creepactivate" and stone then
        stone:SetRadius(STONE_REACH)
        Log("the fire wakes the spawner stone: creep spreads round it")
    end
end

-- Reported for every touching point of every step: a pair counts as a new
-- bump once it has been apart for a second.
function OnPhysicsCollision(guid, otherGuid)
    local key = math.min(guid, otherGuid) .. ":" .. math.max(guid, otherGuid)
    local last = lastBump[key]
    lastBump[key] = ticks
    if last and ticks - last < 30 then
        return
    end
    if not walkers[guid] then
        guid, otherGuid = otherGuid, guid
    end
    Log("%s bumps into %s at tick %d", names[guid] or guid, names[otherGuid] or otherGuid, ticks)
    -- A walker that bumps into the fire has reached it; one knocked off
    -- its route otherwise looks for the way again.
    for _, g in ipairs({guid, otherGuid}) do
        local w = walkers[g]
        if w and w.steps and w.goal == FIRE_GOAL and (guid == fire:GetGUID() or otherGuid == fire:GetGUID()) then
            w.steps, w.stay = nil, w.dark
        elseif w and w.steps and pathfinder then
            HeadFor(w, w.goal)
        end
    end
end

-- Input: the game's controls as they change; the action control (4, Space
-- on the keyboard) puts another log on the fire and lights it again, and so
-- does the accept control (29: Enter, or A on a game pad).
local CONTROL_ACTION = 4
local CONTROL_ACCEPT = 29
function OnControl(control, down, value)
    if (control == CONTROL_ACTION or control == CONTROL_ACCEPT) and down and fire then
        feedWaiting = true
    end
end
function OnPosition(x, y) end
local KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F9, KEY_F10 = 282, 283, 284, 285, 286, 290, 291
local function StartsRenaming(key)
    return (key > KEY_SPACE and key < KEY_DELETE) or key == KEY_BACKSPACE or key == KEY_DELETE or
        key == KEY_RIGHT or key == KEY_LEFT or key == KEY_HOME or key == KEY_END
end
local function SetRenaming(on)
    renaming = on
    nameText:ShowEditCursor(on)
    Log("the name field %s the keyboard", on and "takes" or "gives back")
end
function OnInputKey(key, down)
    if down and nameField then
        -- Space and Enter are the keys behind the feeding controls.
        if renaming and (key == KEY_SPACE or key == KEY_ENTER) then
            feedWaiting = false
        end
        if renaming and (key == KEY_ENTER or key == KEY_ESCAPE) then
            SetRenaming(false)
        elseif renaming and key ~= KEY_F1 and key ~= KEY_F2 and key ~= KEY_F3 and key ~= KEY_F4 and key ~= KEY_F5 and key ~= KEY_F6 and key ~= KEY_F9 and key ~= KEY_F10 and key ~= KEY_CTRL and key ~= KEY_SHIFT then
            EditCampName(key)
        elseif not renaming and StartsRenaming(key) then
            SetRenaming(true)
            EditCampName(key)
        end
    end
    if key == KEY_F1 and down then
        local on = not TheSim:GetDebugRenderEnabled()
        TheSim:SetDebugRenderEnabled(on)
        TheSim:SetDebugPhysicsRenderEnabled(on)
        Log("debug drawing %s", on and "on" or "off")
    elseif key == KEY_F9 and down and broadcast then
        local on = not broadcast:GetBroadcastingEnabled()
        broadcast:SetBroadcastingEnabled(on)
        -- The machine's own account needs no password.
        if on and not broadcast:IsPastInitializedState() then
            broadcast:Login(broadcast:GetUserName(), "")
        end
        Log("broadcasting %s", on and "on" or "off")
    elseif key == KEY_F2 and down then
        ToggleHutView()
    elseif key == KEY_F3 and down then
        ToggleMiniMap()
    elseif key == KEY_F4 and down then
        ZoomMiniMap()
    elseif key == KEY_F5 and down then
        AskForIsland()
    elseif key == KEY_F6 and down then
        AskForPuddle()
    elseif key == KEY_F10 and down and broadcast then
        broadcast:ToggleStreaming()
    end
end
-- The broadcasting manager's status lines (from SYSTEM) and the stream's chat.
function OnMessageReceived(sender, text)
    Log("broadcast %s: %s", sender, text)
end
function OnMouseButton(button, down, x, y) end
function OnControlMapped(device, control, input, changed) end

function RequestShutdown()
    SaveVisitedTiles()
    -- The canopy holds a reference on its texture until it is cleared.
    TheSim:SetCanopyTexture("")
    print(string.format("Quit requested after %d ticks", ticks))
end

-- The engine calls these as things happen and logs every call of one that
-- is not defined; the camp needs none of them, so they do nothing.
function SetInstanceParameters(text) end
function OnRemoveEntity(guid) end
-- Typed text goes to the name field. The text of a key arrives before the
-- key itself, so a character other than a blank starts the renaming here.
function OnInputText(text)
    if not nameField or (not renaming and text == " ") then
        return
    end
    if not renaming then
        SetRenaming(true)
    end
    TypeCampName(text)
end
function OnGesture(gesture) end
function OnFocusLost() end
function OnFocusGained() end
function ProcessJsonMessage(text) end
