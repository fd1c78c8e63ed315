# What tests and the demo programs share and no product library links: the
# sandboxed machine root of a test, and the main of every test program.
talvane_component(platform_testing DIR testing DEPS platform_files)
