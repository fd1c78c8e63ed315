pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
talvane_component(platform_files DIR files DEPS platform_metadata platform_system LIBS PkgConfig::BLKID)
