talvane_component(platform_metadata DIR metadata DEPS platform_core LIBS ${ACL_LIBRARY})
