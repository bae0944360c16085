--#include answers.lua
--#include trackfields.lua

-- adds a file to the device, into the playlist when one is given.
function addfile(device, playlist, path, ...)
    local changes = fields(...)
    return fileadded(function() return app("itunes"):addfile(device, playlist, path, changes) end)
end
