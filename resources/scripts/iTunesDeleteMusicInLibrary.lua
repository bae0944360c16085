--#include answers.lua
-- takes a track out of the library altogether.
function itunesdeletemusicinlibrary(track)
    local it = app("itunes")
    local library = it:libraryid()
    return changed(function()
        it:removetrack(library, it:libraryplaylists(library)[1].persistentid, track)
    end)
end
