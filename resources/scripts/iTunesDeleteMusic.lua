--#include answers.lua
-- takes a track out of a playlist of the library; out of a category, out of the library.
function itunesdeletemusic(playlist, track)
    local it = app("itunes")
    local library = it:libraryid()
    return changed(function() it:removetrack(library, playlist, track) end)
end
