# zx_install_with_prefix(<template> <destination> <component>)
#
# Installs <template> (a name ending in .in) into <destination> below the prefix, with
# @VAR@ filled in at configure time and @ZX_INSTALL_PREFIX@ at install time: the prefix of
# `cmake --install --prefix`, or /usr inside a Debian package, which is not known before.
function(zx_install_with_prefix template destination component)
  get_filename_component(name ${template} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(ZX_INSTALL_PREFIX "@ZX_INSTALL_PREFIX@")
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/${name}.staged)
  configure_file(${template} ${staged} @ONLY)
  install(CODE "
    file(READ \"${staged}\" text)
    string(REPLACE \"@ZX_INSTALL_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${text}\")
  " COMPONENT ${component})
endfunction()
