-- Ardour's engine, headless (ardour-lua), renders the test signal through a plug-in: a new
-- session at 48 kHz on the dummy backend, one stereo track with the test signal (a Lua DSP
-- script, test_signal.lua) and then the plug-in, exported as 32-bit float WAV.
--   ardour-lua render.lua -- SESSION_DIR KIND [V0 V1 V2 V3]
-- KIND: lv2 (the LV2 plug-in, V in units), vst (the Linux VST 2 plug-in, V normalized) or none
-- (the signal alone). Writes SESSION_DIR/export.wav; fails with a message otherwise.
local dir, kind = arg[1], arg[2]
local rate, seconds = 48000, 3
io.stdout:setvbuf ("no")
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (create_session (dir, "render", rate), "cannot create a session in " .. dir)
local tracks = Session:new_audio_track (2, 2, nil, 1, "render",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()
local signal = ARDOUR.LuaAPI.new_luaproc (Session, "QM Test Signal")
assert (not signal:isnil (), "the test signal's script is not installed")
track:add_processor_by_index (signal, 0, nil, true)
local plugin
if kind ~= "none" then
	if kind == "lv2" then
		plugin = ARDOUR.LuaAPI.new_plugin (Session, "urn:tindervale:quarnel-maximizer",
			ARDOUR.PluginType.LV2, "")
	else
		plugin = ARDOUR.LuaAPI.new_plugin (Session, "Quarnel Maximizer", ARDOUR.PluginType.LXVST, "")
	end
	assert (not plugin:isnil (), "Ardour found no " .. kind .. " plug-in")
	track:add_processor_by_index (plugin, 1, nil, true)
	for i = 0, 3 do
		assert (ARDOUR.LuaAPI.set_processor_param (plugin, i, tonumber (arg[3 + i])),
			"cannot set parameter " .. i)
	end
end
local export = Session:simple_export ()
export:set_folder (dir)
export:set_range (0, rate * seconds)
assert (export:set_preset ("5b8d7c1e-9f41-4d26-8a0e-1b2c3d4e5f60"), "no float WAV preset")
assert (export:run_export (), "the export failed")
print ("rendered " .. dir)
-- The session owns the tracks: let Lua drop its references to them while it still exists, or
-- its collector destroys them later, reading the freed session (free(): invalid next size).
tracks, track, signal, plugin, export = nil, nil, nil, nil, nil
collectgarbage ()
close_session ()
