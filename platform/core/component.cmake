talvane_component(platform_core DIR core DEPS platform_base LIBS PkgConfig::ICU THREADED)
