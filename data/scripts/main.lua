-- The sample game's entry script: a small camp of entities that the
-- simulation ticks, a saved visit counter, and a goodbye on the quit message.
-- The camp is laid out with transforms: the fire at the origin, the logs in
-- a ring around it, three eight-faced characters facing it; and a UI
-- skeleton: a title at the top centre and a status line at the bottom left,
-- both scaled with the window. The characters have capsule bodies and walk
-- round the fire by motor velocity; a box-shaped log pile stands on their
-- path, and every bump turns the walkers round and logs a line. The action
-- control (Space) feeds the fire; typing renames the camp. The fire smokes and throws sparks, and the
-- characters, the fire and the log pile cast blob shadows. Once the last log
-- has burnt, dusk falls: the ambient light darkens and the fire glows as a
-- flickering light; the walkers watch the light and, when the dark reaches
-- them, walk back into the firelight. The fire crackles and every walker's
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
-- At start the camp asks for an island (scripts/worldgen_main.lua, run on a
-- thread of its own while the camp goes on): the status line counts the
-- seconds of the generation, then shows what came back. F5 asks again.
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
-- the creep), all from the generated mask atlas and its textures
-- (tools/groundgen.py). Nothing draws them yet; their handles are logged.
local GRASS, DIRT, POND, CREEP = 6, 3, 48, 9
local function AddGroundLayers()
    TheSim:RegisterPrefab("ground", {
        {type = "FILE", file = "levels/ground/masks.xml"},
        {type = "IMAGE", file = "levels/ground/masks.tex"},
        {type = "IMAGE", file = "levels/ground/noise.tex"},
    }, {})
    TheSim:LoadPrefabs({"ground"})
    local layers = camp:AddMapLayerManager()
    local handles = {}
    for _, layer in ipairs({{"grass", GRASS}, {"dirt", DIRT}, {"pond", POND}, {"creep", CREEP}}) do
        handles[#handles + 1] = string.format("%s %d", layer[1], layers:CreateRenderLayer(layer[2],
            "levels/ground/masks.xml", "levels/ground/masks.tex", "levels/ground/noise.tex"))
    end
    Log("ground layers: %s", table.concat(handles, ", "))
end

-- The interiors: the hut's room (walls and floor from tools/groundgen.py),
-- and the two interior grids placed far from the camp. Nothing draws the
-- room yet; its handle is logged.
local HUT_FLOOR = 40
local function AddInteriors()
    TheSim:RegisterPrefab("hut", {
        {type = "IMAGE", file = "levels/textures/hut_walls.tex"},
        {type = "IMAGE", file = "levels/textures/hut_floor.tex"},
    }, {})
    TheSim:LoadPrefabs({"hut"})
    local interiors = camp:AddInteriorManager()
    interiors:SetInteriorTile(HUT_FLOOR)
    interiors:SetCurrentCenterPos2d(6000, 6000)
    interiors:SetDormantCenterPos2d(6200, 6000)
    local hut = interiors:CreateInterior(40, 20, 30, "levels/textures/hut_walls.tex", "levels/textures/hut_floor.tex")
    Log("hut room: %d", hut)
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
        l.body:SetMotorVel(resting and 0 or l.speed, 0, 0)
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

-- The island's area cells as outlines on the camp's ground (shown with F1's
-- debug drawing): world units of the generation, a tenth to a camp unit,
-- centred on the fire.
local function ShowIslandCells(lines)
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
            render:Line((v[k] - 128) * 0.1, (v[k + 1] - 128) * 0.1, (v[j] - 128) * 0.1, (v[j + 1] - 128) * 0.1,
                0.3, 1, 0.4, 1)
        end
    end
end

local function AskForIsland()
    if island.asked then
        return
    end
    island.asked = walltime()
    TheSim:GenerateNewWorld("size=256", "", function(text)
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
        Log("world generation: %s", island.text)
    end)
end

local function IslandStatus()
    if island.asked then
        return string.format("generating the island… %d s", walltime() - island.asked)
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
        walkers[c:GetGUID()] = {t = t, dir = (i == 2) and -1 or 1, ring = 8}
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
    local status = AddAnchored("status line", 1, 2, 200, 84) -- bottom left
    AddInterfaceTexts(title, status)
    broadcast = camp:AddBroadcastingOptions()
    -- The camera looks down on the camp, so the shadows on the ground show.
    -- Its up is square to its direction: a view whose up leans along the
    -- direction would shear the characters, who face the view, toward the
    -- screen's edges.
    TheSim:SetCameraPos(0, 6, -9)
    TheSim:SetCameraDir(0, -0.6, 0.8)
    TheSim:SetCameraUp(0, 0.8, 0.6)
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
    AddGroundLayers()
    AddInteriors()

    TheSim:GetPersistentString("sample_visits", function(ok, text)
        visits = (ok and tonumber(text) or 0) + 1
        TheSim:SetPersistentString("sample_visits", tostring(visits), false, function(saved)
            print(string.format("visit %d saved: %s", visits, tostring(saved)))
        end)
    end)
    AskForIsland()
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

-- Heads a walker along its ring round the fire (steering back onto it when
-- pushed off); its motor carries it forward.
local function Steer(w)
    local x, _, z = w.t:GetWorldPosition()
    local r = math.max(math.sqrt(x * x + z * z), 0.1)
    local pull = (w.ring - r) * 0.5
    local dx, dz = -z / r * w.dir + x / r * pull, x / r * w.dir + z / r * pull
    w.t:SetRotation(math.deg(math.atan2(-dz, dx)))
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
    ticks = ticks + 1
    local broadcastStatus = BroadcastStatus()
    if broadcastStatus ~= lastBroadcastStatus then
        lastBroadcastStatus = broadcastStatus
        Log("broadcasting state%s", broadcastStatus)
    end
    counter:SetString((IslandStatus() or string.format("visit %d, tick %d", visits, ticks)) .. broadcastStatus)
    StrideOrRest()
    TendFire()
    for guid, w in pairs(walkers) do
        Steer(w)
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
        w.ring = 3
        Log("%s: it is dark here, back to the fire", names[guid])
    elseif event == "enterlight" and w then
        Log("%s stands in the firelight", names[guid])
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
    for _, g in ipairs({guid, otherGuid}) do
        if walkers[g] then
            walkers[g].dir = -walkers[g].dir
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
local KEY_F1, KEY_F5, KEY_F9, KEY_F10 = 282, 286, 290, 291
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
        elseif renaming and key ~= KEY_F1 and key ~= KEY_F5 and key ~= KEY_F9 and key ~= KEY_F10 and key ~= KEY_CTRL and key ~= KEY_SHIFT then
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
    elseif key == KEY_F5 and down then
        AskForIsland()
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
