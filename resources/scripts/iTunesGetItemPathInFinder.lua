-- where the file of a track of the playlist lies; "nil" when the playlist lacks the track.
function itunesgetitempathinfinder(playlist, track)
    local it = app("itunes")
    local library = it:libraryid()
    local ok, tracks = pcall(function() return it:filetracks(library, playlist) end)
    if ok then
        for _, t in ipairs(tracks) do
            if string.upper(t.persistentid) == string.upper(track) then return t.location end
        end
    end
    return "nil"
end
