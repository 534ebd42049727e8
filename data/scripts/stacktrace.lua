-- The world-generation state's error handler: the message with the call
-- stack of the generation script below it, as the error chunk carries it
-- back to the game.
_TRACEBACK = function(message)
    return debug.traceback(tostring(message), 2)
end
