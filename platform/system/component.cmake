talvane_component(platform_system DIR system DEPS platform_core LIBS Threads::Threads)
