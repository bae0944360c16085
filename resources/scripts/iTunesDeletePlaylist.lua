--#include answers.lua
-- removes a playlist of the library, its tracks staying in the library.
function itunesdeleteplaylist(playlist)
    local it = app("itunes")
    local library = it:libraryid()
    return changed(function() it:removeplaylist(library, playlist) end)
end
