-- the device's playlists as one flat list: name, kind, id of each in turn.
function playlistmsg(device)
    local it = app("itunes")
    local out = {}
    for _, p in ipairs(it:userplaylists(device)) do
        out[#out + 1] = p.name
        out[#out + 1] = p.specialkind
        out[#out + 1] = p.persistentid
    end
    return out
end
