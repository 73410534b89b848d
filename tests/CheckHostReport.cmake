# Runs tovhost as an integrator would and checks its report.
#   -DHOST=path of tovhost   -DEMULATOR=wine wrapper or empty
#   -DNON_ASCII_TEMP=folder -DWORK_DIR=dir (Windows): only the sample under
#   C:\<folder> as the temporary folder
function(run_host)
  execute_process(COMMAND ${EMULATOR} ${HOST} ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(status "${status}" PARENT_SCOPE)
endfunction()

function(expect actual expected what)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: got '${actual}', expected '${expected}'\n${out}\n${err}")
  endif()
endfunction()

# A temporary folder named outside ASCII (on Windows, in the code page of the
# locale the test runs under): the sample installation lies in it, the report
# is valid UTF-8 JSON and names it. Wine takes TEMP and TMP from its registry,
# so they are set in the command interpreter that starts tovhost.
if(NON_ASCII_TEMP)
  get_filename_component(directory ${HOST} DIRECTORY)
  string(REPLACE "/" "\\" host_native "${HOST}")
  execute_process(
    COMMAND ${EMULATOR} cmd /c "mkdir C:\\${NON_ASCII_TEMP} & set TEMP=C:\\${NON_ASCII_TEMP}&& set TMP=C:\\${NON_ASCII_TEMP}&& Z:${host_native} --sample --json"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  expect("${status}" 0 "exit status with TEMP=C:\\${NON_ASCII_TEMP}")
  file(WRITE ${WORK_DIR}/report.json "${out}")
  execute_process(COMMAND iconv -f UTF-8 -t UTF-8 ${WORK_DIR}/report.json OUTPUT_QUIET RESULT_VARIABLE invalid)
  expect("${invalid}" 0 "the report is valid UTF-8")
  string(JSON root GET "${out}" sampleRoot)
  string(FIND "${root}" "${NON_ASCII_TEMP}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the sample root ${root} does not lie in C:\\${NON_ASCII_TEMP}\n${out}")
  endif()
  string(JSON install GET "${out}" variables 3 after)
  expect("${install}" "${root}\\Inst\\P;${root}\\Ext\\P" "ZELInstallPath under C:\\${NON_ASCII_TEMP}")
  message(STATUS "sample under C:\\${NON_ASCII_TEMP}: ${root}")
  return()
endif()

# A switch that already holds the value the library gives it: the library
# assigns it again (the marker is present), which the report must say.
set(ENV{QUBDebugBreakOff} YES)
run_host(--sample --json)
unset(ENV{QUBDebugBreakOff})
expect("${status}" 0 "exit status")
string(JSON result GET "${out}" result)
expect("${result}" 1 "result")
string(JSON initialized GET "${out}" environmentInitialized)
expect("${initialized}" 1 "environmentInitialized")
string(JSON root GET "${out}" sampleRoot)

string(JSON count LENGTH "${out}" variables)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${out}" variables ${i} name)
  string(JSON after_${name} GET "${out}" variables ${i} after)
  string(JSON change_${name} GET "${out}" variables ${i} change)
endforeach()
expect("${after_ZELInstallPath}" "${root}\\Inst\\P;${root}\\Ext\\P" "ZELInstallPath")
expect("${after_ZELUserSettingPath}"
       "${root}\\Inst\\P\\startup\\UserSettings;${root}\\Ext\\P\\startup\\UserSettings" "ZELUserSettingPath")
expect("${change_ZELDllPath}" "assigned" "ZELDllPath change")
expect("${after_ZELVisNoGraphicalAPI}" "1" "ZELVisNoGraphicalAPI")
expect("${after_KREN_USE_DEFAULT_LCID}" "TRUE" "KREN_USE_DEFAULT_LCID")
expect("${change_TEMP}" "read" "TEMP change")
expect("${change_QUBDebugBreakOff}" "assigned" "QUBDebugBreakOff change (assigned again with its own value)")
expect("${change_ZELDefaultEnvironment}" "removed" "ZELDefaultEnvironment change (removed while undefined)")

string(JSON source GET "${out}" locale source)
expect("${source}" "thread" "locale source")
string(JSON language GET "${out}" locale languageName)
string(JSON observed GET "${out}" systemInit observed)
expect("${observed}" "ON" "system layer observed")
string(JSON calls LENGTH "${out}" systemInit calls)
expect("${calls}" 1 "QUBSystemInit calls")
string(JSON preferred GET "${out}" systemInit calls 0 sys.nls.core.preferredlang)
if(preferred STREQUAL "" OR language STREQUAL "")
  message(FATAL_ERROR "no preferred language reported\n${out}")
endif()
# The preferred language follows from the language name by the runtime's
# rule, written out here: the two Chinese names, any Norwegian, a name that
# holds one of the translated languages as it is, English otherwise.
set(translated Czech Danish Dutch English Finnish French German Icelandic Italian Japanese Korean Polish Portuguese
               Russian Spanish Swedish Thai)
if(language STREQUAL "Chinese (Traditional)")
  set(rule "Traditional_Chinese")
elseif(language STREQUAL "Chinese (Simplified)")
  set(rule "Simplified_Chinese")
elseif(language MATCHES "Norwegian")
  set(rule "Norwegian")
else()
  set(rule "English")
  foreach(name IN LISTS translated)
    string(FIND "${language}" "${name}" at)
    if(at GREATER -1)
      set(rule "${language}")
      break()
    endif()
  endforeach()
endif()
expect("${preferred}" "${rule}" "preferred language for the language name '${language}'")
string(JSON loaded GET "${out}" memoryManager afterLoad)
expect("${loaded}" "start start" "memory manager after load")
string(JSON unloaded GET "${out}" memoryManager afterUnload)
expect("${unloaded}" "start start stop stop" "memory manager after unload")

# Environment only: no system start-up.
run_host(--sample --init-only --json)
expect("${status}" 0 "--init-only exit status")
string(JSON calls LENGTH "${out}" systemInit calls)
expect("${calls}" 0 "--init-only QUBSystemInit calls")

# Usage errors, a library that cannot be loaded, and one without the exports
# (the memory manager's, beside tovhost): one line, status 2.
get_filename_component(directory ${HOST} DIRECTORY)
if(EMULATOR)
  set(other ${directory}/mmgr.dll)
else()
  set(other ${directory}/libmmgr.so)
endif()
foreach(arguments "--bogus" "--library" "--library;nowhere/TOVInitEnv.dll" "--library;${other}")
  run_host(${arguments})
  expect("${status}" 2 "exit status for '${arguments}'")
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines newlines)
  expect("${newlines}" 1 "lines on standard error for '${arguments}'")
endforeach()
message(STATUS "tovhost report checked")
