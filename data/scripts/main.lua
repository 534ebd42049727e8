-- The sample game's entry script.
local ticks = 0
local frames = 0

function Start()
    print("Wildlorn sample game started")
end

function WallUpdate(dt)
    frames = frames + 1
end

function Update(dt)
    ticks = ticks + 1
    if ticks % 30 == 0 then
        print(string.format("tick %d (%d frames)", ticks, frames))
    end
end

function PostUpdate(dt)
end

function RequestShutdown()
    print(string.format("Quit requested after %d ticks", ticks))
end
