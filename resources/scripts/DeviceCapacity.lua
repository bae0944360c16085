-- total, free, audio and video space of the device in gigabytes.
function getdevicecapacity(device)
    return app("itunes"):capacity(device)
end
