-- mpv's counting script for the live-matrix benchmark: once a second it prints
-- "COUNTS <seconds> <shown> <dropped> <shown>": mpv's clock, the video pictures it has shown so far
-- (one "tick" after each picture it displays) and those it dropped, in the decoder or in the output.
local shown = 0
mp.register_event("tick", function()
    shown = shown + 1
end)
mp.add_periodic_timer(1, function()
    local dropped = (mp.get_property_number("frame-drop-count") or 0)
        + (mp.get_property_number("decoder-frame-drop-count") or 0)
    io.stdout:write(string.format("COUNTS %.3f %d %d %d\n", mp.get_time(), shown, dropped, shown))
    io.stdout:flush()
end)
