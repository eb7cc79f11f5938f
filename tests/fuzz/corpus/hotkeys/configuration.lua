GameOptions =
{
	{
		setting = "camerazoom",
		value = 2,
	},
}
