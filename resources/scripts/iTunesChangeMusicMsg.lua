--#include answers.lua
--#include trackfields.lua

-- edits a track of the library; "0" when done, the reason otherwise.
function ituneschangemusicmsg(playlist, track, ...)
    local it = app("itunes")
    local library = it:libraryid()
    local changes = fields(...)
    return changed(function() it:modifytrack(library, track, changes) end)
end
