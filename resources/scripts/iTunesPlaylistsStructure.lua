-- the user playlists and folders: rows of name, kind, parent id ("null" at the top), id.
function itunesplaylistsstructure()
    local it = app("itunes")
    local library = it:libraryid()
    local rows = {}
    for _, p in ipairs(it:userplaylists(library)) do
        local kind = string.lower(p.specialkind)
        if kind == "none" or kind == "folder" then
            local parent = p.parentid
            if parent == nil or parent == null or parent == "" then parent = "null" end
            rows[#rows + 1] = {p.name, p.specialkind, parent, p.persistentid}
        end
    end
    return rows
end
