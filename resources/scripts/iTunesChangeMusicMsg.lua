--#include answers.lua
--#include trackfields.lua

-- edits a track of the library; "0" when done, the reason otherwise.
function ituneschangemusicmsg(playlist, track, ...)
    local given = table.pack(...)
    return changed(function()
        local it = app("itunes")
        it:modifytrack(it:libraryid(), track, fields(table.unpack(given, 1, given.n)))
    end)
end
