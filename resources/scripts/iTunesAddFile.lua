--#include answers.lua
--#include trackfields.lua

-- adds a file to the library, into the playlist when one is given.
function itunesaddfile(playlist, path, ...)
    local it = app("itunes")
    local library = it:libraryid()
    local changes = fields(...)
    return fileadded(function() return it:addfile(library, playlist, path, changes) end)
end
