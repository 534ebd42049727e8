-- The sample game's entry script. The engine runs it once the script host is
-- in place; until then the engine only runs its paced loop.
function Start()
    print("Wildlorn sample game started")
end
