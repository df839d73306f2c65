# run_example.cmake - runs an example job in a work folder of the build tree and checks its POF
# with the independent toolpath checker.
#   cmake -DHOST=qdmill -DCHECK=pofcheck -DJOB=examples/rough-sphere -DDATA=data-folder
#         -DPART=sphere_on_plate.stl -DWORK=folder "-DCHECK_ARGS=--tool|flat:5" -P run_example.cmake
# Optional:
#   -DSOURCE=job.pcf   the job's parameter source (default job.pcf). A ".CFG" source is run as
#                      -Sname.CFG and its POF is the file its "*APT" line names; any other source
#                      is run as -Sstem and its POF is the standard output.
#   -DTWIN=job.pcf     a second source of the same job: both run, and their layer-31 lines (the
#                      moves) must be equal; the checker reads the POF of SOURCE.
#   -DLEVELS=n         the host's summary line must count n levels.
#   -DDOC_SUMMARY=page the page must quote the host's summary line of the run, up to its times
#                      (white space within it as the page wraps it).
#   -DBREAK=ON         instead of the checker: runs with "--break-after N" for N = 1 and half the
#                      moves of the full run; each must exit with 3, say "sigstat(100," and stop
#                      before the full run's last move.
#   -DSTATUS=1 -DMESSAGE=regex  instead of the checker: the run must exit with 1, its POF say
#                      "sigstat(0,1)" and hold a layer-0 line that matches the regex.
#   -DCHECK_FAILS=regex the checker must refuse the POF (exit code 1) with output that matches.
#   -DRUN_FROM=folder  SOURCE's run is not made again: its POF is the one an earlier test's run of
#                      the same source on the same part left in its work folder (a CTest fixture
#                      of this test; that test judged its exit code and summary). Not with LEVELS
#                      or STATUS, which need the run's own output.
#   -DTWIN_FROM=folder likewise for TWIN's run.
# The source's part ("polySource" or "*APPROX") is pointed at DATA/PART; without that file the
# test is skipped. The job's boundary files (*.bnd) go into the work folder with it. Every run
# must exit with 0 and its POF say "sigstat(0,0)" and "cycleEnd".
if(NOT EXISTS "${DATA}/${PART}")
  message("SKIPPED: ${DATA}/${PART} is not there")
  return()
endif()
if(NOT SOURCE)
  set(SOURCE job.pcf)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB boundaries "${JOB}/*.bnd")
file(COPY "${JOB}/qdRpx5.def" ${boundaries} DESTINATION "${WORK}")

# Copies the source `name` into the work folder with its part pointed at DATA/PART; sets
# `<name>_args` to the host's -S argument and `<name>_pof` to where the POF will be.
function(prepare_source name)
  file(READ "${JOB}/${name}" text)
  if(name MATCHES "\\.CFG$")
    string(REGEX REPLACE "(^|\n)\\*APPROX[ \t]+[^\n]*" "\\1*APPROX ${DATA}/${PART}" text "${text}")
    if(NOT text MATCHES "(^|\n)\\*APT[ \t]+([^ \t\n#]+)")
      message(FATAL_ERROR "${name} names no POF file (*APT)")
    endif()
    set(${name}_pof "${WORK}/${CMAKE_MATCH_2}" PARENT_SCOPE)
    file(REMOVE "${WORK}/${CMAKE_MATCH_2}")
    set(${name}_args "-S${name}" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "polySource[ \t]*:=[^\n]*" "polySource := ${DATA}/${PART}" text "${text}")
    string(REGEX REPLACE "\\.[^.]*$" "" stem "${name}")
    set(${name}_pof "${WORK}/${stem}.pof" PARENT_SCOPE)
    set(${name}_args "-S${stem}" PARENT_SCOPE)
  endif()
  file(WRITE "${WORK}/${name}" "${text}")
endfunction()

# Runs the host on the source `name` with the extra options in ARGN; sets `rc`, `err` and `pof`
# (the POF text) in the caller.
function(run_source name)
  if(name MATCHES "\\.CFG$")
    file(REMOVE "${${name}_pof}")
    execute_process(COMMAND "${HOST}" ${ARGN} ${${name}_args} WORKING_DIRECTORY "${WORK}"
                    OUTPUT_QUIET ERROR_VARIABLE e RESULT_VARIABLE r)
  else()
    execute_process(COMMAND "${HOST}" ${ARGN} ${${name}_args} WORKING_DIRECTORY "${WORK}"
                    OUTPUT_FILE "${${name}_pof}" ERROR_VARIABLE e RESULT_VARIABLE r)
  endif()
  set(p "")
  if(EXISTS "${${name}_pof}")
    file(READ "${${name}_pof}" p)
  endif()
  set(rc "${r}" PARENT_SCOPE)
  set(err "${e}" PARENT_SCOPE)
  set(pof "${p}" PARENT_SCOPE)
endfunction()

# Copies the POF that the source `name` left in the work folder `folder` of an earlier test to
# where its own run would write it, and sets `pof` to its text; `rc` and `err` as of a run that
# ended well (that test judged them).
macro(read_earlier_run name folder)
  string(REPLACE "${WORK}" "${folder}" earlier "${${name}_pof}")
  if(NOT EXISTS "${earlier}")
    message(FATAL_ERROR "${earlier} is not there: the test whose work folder is ${folder} runs "
                        "${name} first (ctest runs it with this one)")
  endif()
  file(COPY_FILE "${earlier}" "${${name}_pof}")
  file(READ "${${name}_pof}" pof)
  set(rc 0)
  set(err "")
endmacro()

# Fails unless the last run_source ended well.
macro(expect_complete_run name)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qdmill ${${name}_args} exited with ${rc}:\n${err}")
  endif()
  if(NOT pof MATCHES "\n0: sigstat\\(0,0\\)\n")
    message(FATAL_ERROR "the POF of ${name} does not say sigstat(0,0)")
  endif()
  if(NOT pof MATCHES "\n0: cycleEnd\\(")
    message(FATAL_ERROR "the POF of ${name} has no cycleEnd")
  endif()
endmacro()

# Sets `out` to the layer-31 lines of the POF text `text`, one per list item.
function(move_lines text out)
  string(REGEX MATCHALL "(^|\n)31: [^\n]*" lines "${text}")
  list(TRANSFORM lines STRIP)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

if(RUN_FROM AND (STATUS OR LEVELS))
  message(FATAL_ERROR "RUN_FROM reads no exit code or summary: not with STATUS or LEVELS")
endif()
prepare_source(${SOURCE})
if(RUN_FROM)
  read_earlier_run(${SOURCE} "${RUN_FROM}")
else()
  run_source(${SOURCE})
endif()
if(STATUS)
  if(NOT rc EQUAL STATUS)
    message(FATAL_ERROR "qdmill ${${SOURCE}_args} exited with ${rc}, not ${STATUS}:\n${err}")
  endif()
  if(NOT pof MATCHES "\n0: sigstat\\(0,${STATUS}\\)\n")
    message(FATAL_ERROR "the POF of ${SOURCE} does not say sigstat(0,${STATUS})")
  endif()
  string(REGEX MATCHALL "(^|\n)0: [^\n]*" records "${pof}")
  set(found "")
  foreach(record ${records})
    string(STRIP "${record}" record)
    if(record MATCHES "${MESSAGE}")
      set(found "${record}")
      break()
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "the POF of ${SOURCE} has no layer-0 line matching '${MESSAGE}':\n${err}")
  endif()
  message("exit code ${rc}, status ${STATUS}, ${found}")
  return()
endif()
expect_complete_run(${SOURCE})
if(LEVELS AND NOT err MATCHES "(^|\n)qdmill: done: ${LEVELS} levels,")
  message(FATAL_ERROR "the host's summary does not count ${LEVELS} levels:\n${err}")
endif()
if(DOC_SUMMARY)
  # The page quotes the summary line of this run: up to its times, the same words.
  if(NOT err MATCHES "(^|\n)(qdmill: done: [^\n]*); time ")
    message(FATAL_ERROR "no summary line of a finished run:\n${err}")
  endif()
  set(line "${CMAKE_MATCH_2}")
  file(READ "${DOC_SUMMARY}" doc)
  string(REGEX REPLACE "[ \t\r\n]+" " " doc "${doc}")
  string(FIND "${doc}" "${line};" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DOC_SUMMARY} does not quote the summary of this run:\n${line}")
  endif()
endif()
move_lines("${pof}" moves)
list(LENGTH moves count)
if(count LESS 100)
  message(FATAL_ERROR "${SOURCE} gave only ${count} layer-31 lines")
endif()

if(TWIN)
  set(first_pof "${pof}")
  prepare_source(${TWIN})
  if(TWIN_FROM)
    read_earlier_run(${TWIN} "${TWIN_FROM}")
  else()
    run_source(${TWIN})
  endif()
  expect_complete_run(${TWIN})
  move_lines("${pof}" twin_moves)
  if(NOT moves STREQUAL twin_moves)
    list(LENGTH twin_moves twin_count)
    set(i 0)
    while(i LESS count AND i LESS twin_count)
      list(GET moves ${i} a)
      list(GET twin_moves ${i} b)
      if(NOT a STREQUAL b)
        break()
      endif()
      math(EXPR i "${i} + 1")
    endwhile()
    if(NOT i LESS count)
      set(a "(no more lines)")
    endif()
    if(NOT i LESS twin_count)
      set(b "(no more lines)")
    endif()
    message(FATAL_ERROR "${SOURCE} (${count} layer-31 lines) and ${TWIN} (${twin_count}) differ "
                        "from line ${i} on:\n  ${SOURCE}: ${a}\n  ${TWIN}: ${b}")
  endif()
  message("${SOURCE} and ${TWIN}: the same ${count} layer-31 lines")
  set(pof "${first_pof}")
endif()

if(BREAK)
  math(EXPR half "${count} / 2")
  foreach(n 1 ${half})
    run_source(${SOURCE} --break-after ${n})
    if(NOT rc EQUAL 3)
      message(FATAL_ERROR "--break-after ${n}: exit code ${rc}, not 3:\n${err}")
    endif()
    if(NOT pof MATCHES "\n0: sigstat\\(100,")
      message(FATAL_ERROR "--break-after ${n}: the POF does not say sigstat(100,...)")
    endif()
    move_lines("${pof}" broken)
    list(LENGTH broken broken_count)
    if(NOT broken_count LESS count)
      message(FATAL_ERROR "--break-after ${n}: ${broken_count} layer-31 lines, not fewer than "
                          "the full run's ${count}")
    endif()
    message("--break-after ${n}: exit code 3, status 100, ${broken_count} of ${count} lines")
  endforeach()
  return()
endif()

string(REPLACE "|" ";" args "${CHECK_ARGS}")
execute_process(COMMAND "${CHECK}" ${args} "${${SOURCE}_pof}" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(CHECK_FAILS)
  if(NOT rc EQUAL 1 OR NOT out MATCHES "${CHECK_FAILS}")
    message(FATAL_ERROR "the toolpath checker did not refuse ${${SOURCE}_pof} with "
                        "'${CHECK_FAILS}' (exit code ${rc})")
  endif()
  return()
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the toolpath checker refused ${${SOURCE}_pof}")
endif()
