-- The signal of the Ardour stage of scripts/test-lv2.sh: a Lua DSP script that Ardour loads from
-- the scripts folder of its configuration.
ardour {
	["type"] = "dsp",
	name = "QM Test Signal",
	category = "Utility",
	license = "MIT",
	author = "Tindervale",
	description = [[A fixed stereo signal for tests: tones with bursts to +6 dBFS, the same in every export of a range.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- A function of the transport's position, so that every export of a range hears the same
-- samples; silence while the transport stands.
function dsp_run (ins, outs, n_samples)
	local l = outs[1]:array ()
	local r = outs[2]:array ()
	local rolling = Session:transport_rolling ()
	local start = Session:transport_sample ()
	for i = 1, n_samples do
		if rolling then
			local t = start + i - 1
			local burst = ((t // 4800) % 5 == 0) and 2.0 or 0.3
			l[i] = burst * math.sin (t * 0.0523)
			r[i] = burst * 0.8 * math.sin (t * 0.0311 + 1.0)
		else
			l[i] = 0
			r[i] = 0
		end
	end
end
