--#include answers.lua
-- renames a playlist of the library; "0" when done, the reason otherwise.
function ituneschangeplaylistname(playlist, name)
    local it = app("itunes")
    local library = it:libraryid()
    return changed(function() it:renameplaylist(library, playlist, name) end)
end
