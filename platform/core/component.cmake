talvane_component(platform_core DIR core DEPS platform_base PRIVATE_LIBS PkgConfig::ICU TEST_LIBS PkgConfig::ICU)
