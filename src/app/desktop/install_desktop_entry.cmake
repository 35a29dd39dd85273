# Run by `cmake --install`: writes the desktop entry with the program's place in this
# installation, quoted as the entry's Exec key wants it.
set(exec "${CMAKE_INSTALL_PREFIX}/Tarnwell")
foreach(ch "\\" "\"" "`" "$")
  string(REPLACE "${ch}" "\\${ch}" exec "${exec}")
endforeach()
# The entry's string escapes come on top of Exec's own quoting.
string(REPLACE "\\" "\\\\" exec "${exec}")
set(TARNWELL_EXEC "\"${exec}\"")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/org.tarnwell.Tarnwell.desktop")
message(STATUS "Installing: ${target}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/org.tarnwell.Tarnwell.desktop.in" "${target}" @ONLY)
