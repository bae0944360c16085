-- the library playlist first, then the category playlists: rows of name, kind, id.
function ituneslibraryplaylists()
    local it = app("itunes")
    local library = it:libraryid()
    local rows = {}
    for _, p in ipairs(it:libraryplaylists(library)) do
        rows[#rows + 1] = {p.name, p.specialkind, p.persistentid}
    end
    for _, p in ipairs(it:userplaylists(library)) do
        local kind = string.lower(p.specialkind)
        if kind ~= "none" and kind ~= "folder" then
            rows[#rows + 1] = {p.name, p.specialkind, p.persistentid}
        end
    end
    return rows
end
