--#include answers.lua
-- makes a playlist in the library; its id answers as both the file and the category id.
function itunesaddplaylist(name)
    local it = app("itunes")
    local library = it:libraryid()
    return added(function() return it:addplaylist(library, name) end)
end
