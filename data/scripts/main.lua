-- The sample game's entry script: a small camp of entities that the
-- simulation ticks, a saved visit counter, and a goodbye on the quit message.
local ticks = 0
local frames = 0
local camp, fire, logs = nil, nil, {}
local visits = 0

local function Log(fmt, ...)
    TheSim:LuaPrint(string.format(fmt, ...))
end

function Start()
    print("Wildlorn sample game started")
    camp = TheSim:CreateEntity()
    camp:SetName("camp")
    camp:AddTag("camp")
    fire = TheSim:CreateEntity()
    fire:SetName("campfire")
    fire:AddTag("fire")
    fire:AddTag("warm")
    fire:SetParent(camp)
    for i = 1, 3 do
        local log = TheSim:CreateEntity()
        log:SetName("log " .. i)
        log:AddTag("fuel")
        log:SetParent(fire)
        logs[#logs + 1] = log
    end
    Log("camp %d holds the fire %d with %d logs", camp:GetGUID(), fire:GetGUID(), #logs)

    TheSim:GetPersistentString("sample_visits", function(ok, text)
        visits = (ok and tonumber(text) or 0) + 1
        TheSim:SetPersistentString("sample_visits", tostring(visits), false, function(saved)
            print(string.format("visit %d saved: %s", visits, tostring(saved)))
        end)
    end)
end

function WallUpdate(dt)
    frames = frames + 1
end

function Update(dt)
    ticks = ticks + 1
    if ticks % 30 == 0 then
        print(string.format("tick %d (%d frames)", ticks, frames))
        -- Every second one log burns up; the fire goes out with the last.
        local log = table.remove(logs)
        if log then
            log:Retire()
            Log("a log burns up at tick %d", ticks)
        elseif fire and fire:IsValid() and fire:HasTag("warm") then
            fire:RemoveTag("warm")
            Log("the fire is out at tick %d", ticks)
        end
    end
end

function PostUpdate(dt)
end

function RequestShutdown()
    print(string.format("Quit requested after %d ticks", ticks))
end

-- The engine calls these as things happen and logs every call of one that
-- is not defined; the camp needs none of them, so they do nothing.
function SetInstanceParameters(text) end
function OnRemoveEntity(guid) end
function PushEntityEvent(guid, event, data) end
function OnPhysicsCollision(guid, otherGuid) end
function OnInputText(text) end
function OnGesture(gesture) end
function OnFocusLost() end
function OnFocusGained() end
function ProcessJsonMessage(text) end
