-- Key bindings for Dawn of War II - Retribution
-- (written by the game) --
bindings =
{
	-- System Commands --
	screenshot = "PrintScreen",
	--------------------------------
	-- Common --
	select_all = "Control+A", -- every unit on screen
	  camera_up = "Up",
	-- a=b --
	-- Space Marine Commanders --
	sm_orbital_strike = "O",
	-- Ork Boyz --
	ork_waaagh = "W",
	-- IG Commanders --
	ig_barrage = "B",
	-- Observer mode --
	obs_toggle = "Tab",
	grid_keys = {
		-- Row one --
		slot_1 = "Q",
		extra = {
			slot_x = "Z",
		},
		slot_2 = "E",
	},
	after_grid = "R",
	-- SP specific --
	campaign_wargear = "G",
	-- Wargear --
	campaign_drop = "D",
	-- Buildings --
	build_hq = "H",
	-- Plain Old Letters --
	letter_a = "A",
	9bad = "X",
	broken = "Y,
	-- commented = "Q",
}
