# Unity builds of the large layers: several .cpp files compiled as one translation unit, so the headers they share
# (Qt, QCoro, the standard library) are parsed once per group instead of once per file. In a page two thirds of the
# compile is parsing headers; eight pages in one unit cost about a third of the eight apart.
#
# Files of one unit see each other's file-local names (anonymous namespaces, statics, local types), so two files
# that both define a helper `text()` cannot share a unit: the grouping reads the names each file defines at file
# scope (column 0) and never puts two files with a name in common together. A file that defines macros or opens a
# namespace with `using namespace` at file scope would change the files after it, so it is compiled on its own.
#
# Used two ways:
#   include() from CMake, then sefta_unity_groups(<target> <size>) on a target whose sources are known;
#   cmake -DUNITY_GROUPS_FILE=<file> -P unity-groups.cmake: the check (test `unity_groups`) that the groups a build
#   tree was configured with still share no name, for a tree whose sources changed since it was configured.

cmake_policy(SET CMP0007 NEW)

# The names a source defines at file scope, in <out>; <alone> is set when the file must not share a unit.
function(sefta_unity_file_names file out alone)
  file(STRINGS "${file}" lines REGEX "^[A-Za-z#]")
  set(names "")
  set(single FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#(define|undef)[ \t]" OR line MATCHES "^using namespace ")
      set(single TRUE)
    elseif(line MATCHES "^#")
      # other directives (includes, conditions) leave names alone
    elseif(line MATCHES "^(struct|class|union|enum class|enum struct|enum)[ \t]+([A-Z_]+_EXPORT[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)")
      # a type's definition, not a declaration (`class X;`); the name is kept before the next match clears it
      set(type_name "${CMAKE_MATCH_3}")
      if(line MATCHES "{" OR NOT line MATCHES ";[ \t]*(//.*)?$")
        list(APPEND names "${type_name}")
      endif()
    elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) =")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using [A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*);")
      list(APPEND names "${CMAKE_MATCH_1}")   # a name brought in from a namespace counts as the file's own
    elseif(line MATCHES "^Q_DECLARE_METATYPE\\((.*)\\)")
      list(APPEND names "metatype:${CMAKE_MATCH_1}")   # declared twice in one unit is a redefinition
    elseif(line MATCHES "^(namespace|template|public|private|protected|extern \"C\"|Q_[A-Z_]+|QT_[A-Z_]+)")
      # namespace openings, templates' heads, access labels and Qt's macros define nothing here by themselves
    elseif(line MATCHES "^[A-Za-z_][^(=;{]*[ *&]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
      # a free function (a member's definition has `::` before its name and does not match)
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Za-z_][^(=;{]*[ *&]([A-Za-z_][A-Za-z0-9_]*)(\\[[^]]*\\])*[ \t]*(=|{|;)")
      # a variable or constant at file scope
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_ITEM names "")
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
  set(${alone} ${single} PARENT_SCOPE)
endfunction()

# The names of <file> that other files linked into one program may see (external linkage): its file-scope names
# outside its anonymous namespaces (`namespace {` … `} // namespace` at column 0) and not `static`, `const` or
# `constexpr` (which are the file's own). Two files of one program with such a name in common would break the one-
# definition rule, silently where the name is a type or an inline function.
function(sefta_unity_external_names file out)
  file(STRINGS "${file}" lines REGEX "^[A-Za-z#}]")
  set(outside "")
  set(anonymous FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^namespace[ \t]*{")
      set(anonymous TRUE)
    elseif(anonymous AND line MATCHES "^}[ \t]*//[ \t]*(anonymous )?namespace")
      set(anonymous FALSE)
    elseif(NOT anonymous AND NOT line MATCHES "^(static|const|constexpr)[ \t]" AND NOT line MATCHES "^}")
      string(APPEND outside "${line}\n")
    endif()
  endforeach()
  string(MD5 key "${file}")
  set(scratch "${CMAKE_CURRENT_BINARY_DIR}/unity-external-${key}.txt")
  if(CMAKE_SCRIPT_MODE_FILE)
    set(scratch "${UNITY_GROUPS_DIR}/unity-external-${key}.scratch")
  endif()
  file(WRITE "${scratch}" "${outside}")
  sefta_unity_file_names("${scratch}" names alone)
  file(REMOVE "${scratch}")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Puts the target's .cpp files into unity groups of at most <size> files with no file-scope name in common (first
# fit, in the order of the sources, so files of one folder mostly share a unit) and records the groups in
# ${CMAKE_BINARY_DIR}/unity-groups/<target>.txt for the check.
function(sefta_unity_groups target size)
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  set(record "")
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$" OR NOT EXISTS "${src}")
      continue()   # generated sources (resources) are compiled on their own
    endif()
    get_source_file_property(options "${src}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(defines "${src}" TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(options OR defines)
      continue()   # CMake compiles such a file on its own anyway
    endif()
    sefta_unity_file_names("${src}" names alone)
    if(alone)
      set_property(SOURCE "${src}" TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    set(placed -1)
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(g RANGE ${last})
        if(size_${g} GREATER_EQUAL size)
          continue()
        endif()
        set(clash FALSE)
        foreach(n IN LISTS names)
          if(n IN_LIST names_${g})
            set(clash TRUE)
            break()
          endif()
        endforeach()
        if(NOT clash)
          set(placed ${g})
          break()
        endif()
      endforeach()
    endif()
    if(placed EQUAL -1)
      set(placed ${count})
      math(EXPR count "${count} + 1")
      set(size_${placed} 0)
      set(names_${placed} "")
    endif()
    math(EXPR size_${placed} "${size_${placed}} + 1")
    list(APPEND names_${placed} ${names})
    set_property(SOURCE "${src}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${target}_${placed}")
    string(APPEND record "${target}_${placed} ${src}\n")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC's -Wsubobject-linkage speaks of headers: in a unit every source but the first is included like one, and a
  # coroutine's frame holding a type of the file's own anonymous namespace would be reported for every such file.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  file(WRITE "${CMAKE_BINARY_DIR}/unity-groups/${target}.txt" "${record}")
endfunction()

# The check: every group of the recorded files still shares no name (a source edited after the tree was configured
# can bring a clash that the compiler may not report, such as an overload of another file's helper).
if(CMAKE_SCRIPT_MODE_FILE AND UNITY_GROUPS_DIR)
  file(GLOB records "${UNITY_GROUPS_DIR}/*.txt")
  set(failures "")
  foreach(record IN LISTS records)
    file(STRINGS "${record}" rows)
    set(groups "")
    foreach(row IN LISTS rows)
      string(REGEX MATCH "^([^ ]+) (.+)$" _ "${row}")
      set(g ${CMAKE_MATCH_1})
      set(src ${CMAKE_MATCH_2})
      if(NOT EXISTS "${src}")
        continue()
      endif()
      sefta_unity_file_names("${src}" names alone)
      if(alone)
        string(APPEND failures "  ${src}: defines macros or uses a namespace at file scope; reconfigure the tree\n")
      endif()
      foreach(n IN LISTS names)
        if(DEFINED owner_${g}_${n})
          string(APPEND failures "  `${n}` is defined by ${owner_${g}_${n}} and ${src} (unit ${g}); reconfigure the tree\n")
        else()
          set(owner_${g}_${n} "${src}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # Test programs (tests/CMakeLists.txt, "Test groups"): the files linked into one program share no external name.
  file(GLOB programs "${UNITY_GROUPS_DIR}/*.programs")
  foreach(record IN LISTS programs)
    file(STRINGS "${record}" rows)
    foreach(row IN LISTS rows)
      string(REGEX MATCH "^([^ ]+) (.+)$" _ "${row}")
      set(g ${CMAKE_MATCH_1})
      set(src ${CMAKE_MATCH_2})
      if(NOT EXISTS "${src}")
        continue()
      endif()
      sefta_unity_external_names("${src}" names)
      foreach(n IN LISTS names)
        if(DEFINED external_${g}_${n})
          string(APPEND failures "  `${n}` is defined by ${external_${g}_${n}} and ${src} (program ${g}); reconfigure the tree\n")
        else()
          set(external_${g}_${n} "${src}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(failures)
    message(FATAL_ERROR "Files compiled in one unit define the same names:\n${failures}")
  endif()
  message(STATUS "unity groups: no shared names")
endif()
